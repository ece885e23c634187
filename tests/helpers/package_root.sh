# A copy of this machine's root file system that goes when the script ends, to install
# the package in with apt as a user would: an overlay over / in a mount namespace of the
# script's own, its changes held in memory. Nothing done in it reaches the machine, and
# its upper layer shows exactly what was changed. Needs root.
# shellcheck shell=bash

# Why mounts of a namespace of its own are refused here (in a container or chroot, where /
# is no mount point, even root may be refused them); nothing where they are not.
private_mounts_refused() {
    local answer
    answer=$(unshare --mount --propagation private true 2>&1) && return 0
    echo "mounts of a namespace of its own are refused here (a container or chroot?): $answer"
}

# Re-runs the calling script in a mount namespace of its own, unless it already runs in one.
enter_mount_namespace() {
    [ -n "${SKYVANE_IN_NAMESPACE:-}" ] && return 0
    SKYVANE_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
}

# Makes the root in a new directory under PARENT, which is empty again once the namespace
# ends. Sets PACKAGE_ROOT (the merged root to chroot into) and PACKAGE_ROOT_CHANGES (the
# upper layer). Usage: make_package_root PARENT
make_package_root() {
    local parent base
    parent=$(realpath -m "$1")
    mkdir -p "$parent"
    base=$(mktemp -d "$parent/root.XXXXXX")
    # When the script ends, so do the processes it left in the root, and the root with its
    # mounts; the empty directory goes too.
    trap "end_root_processes; cd /; umount -R -l '$base' 2>/dev/null; rmdir '$base'" EXIT
    mount -t tmpfs tmpfs "$base"
    mkdir "$base/changes" "$base/work" "$base/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$base/changes,workdir=$base/work" "$base/root"
    PACKAGE_ROOT=$base/root
    PACKAGE_ROOT_CHANGES=$base/changes
    mount -t proc proc "$PACKAGE_ROOT/proc"
    mount --rbind /dev "$PACKAGE_ROOT/dev"
    mount --rbind /sys "$PACKAGE_ROOT/sys"
    mount -t tmpfs tmpfs "$PACKAGE_ROOT/tmp"
    mount -t tmpfs tmpfs "$PACKAGE_ROOT/run"
    chmod 1777 "$PACKAGE_ROOT/tmp"
    # The X servers' sockets, for programs in the root to show windows on the tests' servers.
    if [ -d /tmp/.X11-unix ]; then
        mkdir "$PACKAGE_ROOT/tmp/.X11-unix"
        mount --bind /tmp/.X11-unix "$PACKAGE_ROOT/tmp/.X11-unix"
    fi
}

# Every process left in this namespace but the script: what a command run in the root
# started in the background and left running.
end_root_processes() {
    local own entry pid
    own=$(readlink /proc/$$/ns/mnt)
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [ "$pid" != $$ ] && [ "$(readlink "$entry/ns/mnt" 2>/dev/null)" = "$own" ] &&
            kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

# Runs a command as root inside the root.
in_package_root() { chroot "$PACKAGE_ROOT" "$@"; }

# apt install ./PACKAGE inside the root, as a user installs it; apt's output goes to LOG.
# Where the machine has every dependency already, apt fetches nothing.
# Usage: install_in_package_root PACKAGE LOG
install_in_package_root() {
    cp "$1" "$PACKAGE_ROOT/tmp/"
    DEBIAN_FRONTEND=noninteractive in_package_root apt-get install -y -q \
        "/tmp/$(basename "$1")" >"$2" 2>&1
}
