#!/usr/bin/env bash
# Checks the Debian package that scripts/package made: lintian finds no error; it holds
# what a Linux desktop and xscreensaver look for; installed with apt (in a root of its own,
# package_root.sh) its command runs, and an installed copy run as root writes its log into
# root's data location, not beside itself; purged with apt, it leaves nothing behind.
# Exit code 77: nothing to check (no package, no lintian, not root).
# Usage: check_package.sh PACKAGE_DIRECTORY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/package_root.sh"

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}
shopt -s nullglob
packages=("$1"/skyvane_*.deb)
[ ${#packages[@]} -eq 1 ] || skip "no package in $1 (scripts/package makes it; scripts/test does so)"
package=${packages[0]}
command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
[ "$(id -u)" = 0 ] || skip "installing the package in a root of its own takes root"
refused=$(private_mounts_refused)
[ -z "$refused" ] || skip "$refused"

if [ -z "${SKYVANE_IN_NAMESPACE:-}" ]; then
    echo "lintian $(basename "$package"):"
    # lintian leaves files in its temporary directory: one of the build tree's, removed after.
    lintianTemporary=$(mktemp -d "$1/lintian.XXXXXX")
    lintianStatus=0
    findings=$(TMPDIR=$lintianTemporary lintian --fail-on error --display-info "$package" 2>&1) ||
        lintianStatus=$?
    rm -rf "$lintianTemporary"
    grep -v 'running with root privileges' <<<"$findings" | sed 's/^/  /' || true
    [ "$lintianStatus" = 0 ] || fail "lintian reports errors"
    echo "  (end of lintian's output)"

    contents=$(dpkg-deb --contents "$package" | awk '{ print $NF }' | sed 's|^\./|/|')
    for path in /usr/libexec/xscreensaver/Skyvane /usr/bin/skyvane \
        /usr/share/xscreensaver/config/skyvane.xml /usr/share/man/man6/skyvane.6.gz \
        /usr/share/applications/skyvane.desktop /usr/share/doc/skyvane/copyright \
        /usr/share/doc/skyvane/changelog.gz /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/skyvane.png; do
        grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
    done
    xmllint --noout "$(dirname "${BASH_SOURCE[0]}")/../../res/skyvane.xml" ||
        fail "the xscreensaver config file is not well-formed XML"
    echo "ok: lintian finds no error; program, command, config, manual page, menu entry, icons, copyright"
fi

enter_mount_namespace "$@"
make_package_root "$1/roots"
log=$(mktemp)
install_in_package_root "$package" "$log" || {
    cat "$log"
    fail "apt could not install the package"
}
in_package_root dpkg-query -W -f='${Status}\n' skyvane | grep -qx 'install ok installed' ||
    fail "dpkg does not list skyvane as installed"
in_package_root sh -c 'command -v skyvane' | grep -qx /usr/bin/skyvane ||
    fail "the command skyvane is not found on the PATH"

# OpenGL made too old for the clouds: the program writes its log and runs on until SIGTERM.
# The command execs the program, so that the signal reaches it.
install -d -m 0700 "$PACKAGE_ROOT/tmp/runtime"
chroot "$PACKAGE_ROOT" env DISPLAY="$DISPLAY" MESA_GL_VERSION_OVERRIDE=1.5 HOME=/root \
    XDG_RUNTIME_DIR=/tmp/runtime skyvane --root >"$log" 2>&1 &
program=$!
dataLog=$PACKAGE_ROOT/root/.local/share/Skyvane/Skyvane.log
for attempt in $(seq 300); do
    [ -s "$dataLog" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$program" 2>/dev/null || true
status=0
wait "$program" || status=$?
[ -s "$dataLog" ] || {
    cat "$log"
    fail "the installed program wrote no log to /root/.local/share/Skyvane/Skyvane.log"
}
[ "$status" = 0 ] || {
    cat "$log"
    fail "the installed program ended with exit code $status"
}
[ ! -e "$PACKAGE_ROOT/usr/libexec/xscreensaver/Skyvane.log" ] ||
    fail "the installed program wrote its log beside itself"
grep -q 'OpenGL 2.0' "$dataLog" || fail "the log does not say what OpenGL lacks"
echo "ok: installed with apt; run as root, it writes its log to ~/.local/share/Skyvane"

DEBIAN_FRONTEND=noninteractive in_package_root apt-get purge -y -q skyvane >"$log" 2>&1 || {
    cat "$log"
    fail "apt could not purge the package"
}
rm -f "$log"

# What the overlay's upper layer still holds is what install and purge changed. Package
# state, logs and caches of apt and dpkg change by design; root's home holds the log the
# run above wrote. A file rewritten as it was is no change, nor is a cache of the desktop's
# that a trigger rebuilt without the package in it.
left=()
while IFS= read -r -d '' entry; do
    path=${entry#"$PACKAGE_ROOT_CHANGES"}
    case $path in
    /var/lib/dpkg | /var/lib/dpkg/* | /var/lib/apt | /var/lib/apt/* | /var/log | /var/log/* | \
        /var/cache/apt | /var/cache/apt/* | /var/cache/debconf | /var/cache/debconf/* | \
        /var/cache/man | /var/cache/man/* | /var/cache/ldconfig | /var/cache/ldconfig/* | \
        /etc/ld.so.cache | /root | /root/*) continue ;;
    esac
    if [ -d "$entry" ] && [ -d "$path" ]; then continue; fi
    if [ -f "$entry" ] && [ -f "$path" ] && cmp -s "$entry" "$path"; then continue; fi
    case $path in
    */icon-theme.cache | /usr/share/applications/mimeinfo.cache)
        grep -qi skyvane "$entry" || continue
        ;;
    esac
    left+=("$path")
done < <(find "$PACKAGE_ROOT_CHANGES" -mindepth 1 -print0)
[ ${#left[@]} -eq 0 ] || fail "install and purge left behind or changed: ${left[*]}"
echo "ok: purged with apt, nothing of it is left"
