#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a Linux desktop finds there:
# the program where Debian's xscreensaver looks for its hacks, the command that starts it
# from a shell, the icon in each size of the hicolor theme, the menu entry, the manual page
# and the description for xscreensaver's settings program.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
# The install records its files in the build's manifest, which belongs to the developer's
# own installs: it is put back as it was.
manifest=$build/install_manifest.txt
saved=$prefix.manifest
if [ -f "$manifest" ]; then cp -p "$manifest" "$saved"; fi
restore() {
    if [ -f "$saved" ]; then mv -f "$saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$prefix"
}
trap restore EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "FAIL: $*"
    exit 1
}
[ -x "$prefix/libexec/xscreensaver/Skyvane" ] || fail "libexec/xscreensaver/Skyvane is missing"
# The command starts the installed program: a preview without a handle ends with code 2.
status=0
"$prefix/bin/skyvane" /p 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "bin/skyvane /p ended with code $status, not 2"
man --warnings -l "$prefix/share/man/man6/skyvane.6" 2>&1 >/dev/null | grep . && fail "the manual page has faults"
[ -f "$prefix/share/xscreensaver/config/skyvane.xml" ] || fail "the xscreensaver config file is missing"
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/skyvane.png
    [ -f "$icon" ] || fail "no $size icon"
    [ "$(/usr/bin/identify -format '%wx%h %[channels]' "$icon")" = "${size}x${size} srgba" ] ||
        fail "$icon is not a ${size}x${size} image with transparency"
done
entry=$prefix/share/applications/skyvane.desktop
desktop-file-validate "$entry" || fail "the menu entry does not validate"
grep -qx 'Exec=skyvane /c' "$entry" || fail "the menu entry does not open the settings"
grep -qx 'Icon=skyvane' "$entry" || fail "the menu entry does not name the icon"
echo "ok: program, command, six icons, a valid menu entry, manual page and xscreensaver config installed"
