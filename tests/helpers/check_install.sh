#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a Linux desktop finds there:
# the program, the icon in each size of the hicolor theme and the menu entry.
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
[ -x "$prefix/bin/Skyvane" ] || fail "bin/Skyvane is missing"
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/skyvane.png
    [ -f "$icon" ] || fail "no $size icon"
    [ "$(/usr/bin/identify -format '%wx%h %[channels]' "$icon")" = "${size}x${size} srgba" ] ||
        fail "$icon is not a ${size}x${size} image with transparency"
done
entry=$prefix/share/applications/skyvane.desktop
desktop-file-validate "$entry" || fail "the menu entry does not validate"
grep -qx 'Exec=Skyvane /c' "$entry" || fail "the menu entry does not open the settings"
grep -qx 'Icon=skyvane' "$entry" || fail "the menu entry does not name the icon"
echo "ok: program, six icons and a valid menu entry installed"
