; The Windows installer: Skyvane.scr into the system folder, where the screensaver
; settings list savers, optionally made the current screensaver, with an uninstaller in
; the installed-programs list. Built by scripts/windows:
;   makensis -DSCR=path\to\Skyvane.scr -DICON=path\to\Skyvane.ico -DOUTFILE=Setup.exe Skyvane.nsi
; Silent mode (/S) installs with the page's defaults: it makes Skyvane the current
; screensaver. The uninstaller's /S removes everything the installer wrote.

Unicode true
; 64-bit stubs: $SYSDIR is the 64-bit system folder, and no registry view is redirected.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane"
!define DESKTOP_KEY "Control Panel\Desktop"
; SystemParametersInfo's SPI_SETSCREENSAVEACTIVE, stored and announced to running programs.
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_UPDATE_AND_SEND 3

Name "Skyvane"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Skyvane"
ShowInstDetails show

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Skyvane screensaver" SectionSaver
    SectionIn RO
    SetOutPath "$SYSDIR"
    File "/oname=Skyvane.scr" "${SCR}"
    ; The uninstaller lives beside nothing else of the system's, in a folder of its own.
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    SetRegView 64
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Skyvane screensaver"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\Skyvane.scr"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The uninstaller leaves the user's screensaver setting as it found it: the two values that
; change are kept beside the uninstaller's own entry, and a value that was not there is
; not written there either.
!macro KeepDesktopValue NAME
    ClearErrors
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "${NAME}"
    IfErrors +2
        WriteRegStr HKLM "${UNINSTALL_KEY}" "Previous ${NAME}" $0
!macroend

Section "Make it the current screensaver" SectionCurrent
    ; Installed again over itself: what the first install found is kept already.
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    StrCmp $0 "$SYSDIR\Skyvane.scr" chosen
        !insertmacro KeepDesktopValue "SCRNSAVE.EXE"
        !insertmacro KeepDesktopValue "ScreenSaveActive"
    chosen:
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\Skyvane.scr"
    System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_UPDATE_AND_SEND})'
SectionEnd

; Puts a value of the user's screensaver setting back as the installer found it.
!macro RestoreDesktopValue NAME
    ClearErrors
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Previous ${NAME}"
    IfErrors +3
        WriteRegStr HKCU "${DESKTOP_KEY}" "${NAME}" $1
        Goto +2
        DeleteRegValue HKCU "${DESKTOP_KEY}" "${NAME}"
!macroend

Section "Uninstall"
    Delete "$SYSDIR\Skyvane.scr"
    ; The saver's log, written beside it when the system folder is writable.
    Delete "$SYSDIR\Skyvane.log"
    ; Only a choice that still names this saver is undone; another saver chosen since stays,
    ; and so does whether savers run at all.
    SetRegView 64
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    StrCmp $0 "$SYSDIR\Skyvane.scr" 0 keptChoice
        !insertmacro RestoreDesktopValue "SCRNSAVE.EXE"
        ; Running programs learn of the switch as they learnt of the installer's; the
        ; value is then set as it was, or removed where there was none.
        ClearErrors
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Previous ScreenSaveActive"
        IfErrors 0 +2
            StrCpy $1 0
        System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i $1, p 0, i ${SPIF_UPDATE_AND_SEND})'
        !insertmacro RestoreDesktopValue "ScreenSaveActive"
    keptChoice:
    ; The uninstalling user's stored choice of one flight across all screens.
    DeleteRegKey HKCU "Software\Skyvane"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
