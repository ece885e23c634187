#!/usr/bin/env bash
# Installs the package with apt in a root of its own (package_root.sh) and runs a command
# there as root; when the command ends, or this script is ended, everything it left
# running goes, and with it the root. Exit code 3: the install failed.
# Usage: run_in_package_root.sh PACKAGE COMMAND [ARGUMENTS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/package_root.sh"
enter_mount_namespace "$@"
package=$(realpath "$1")
shift
make_package_root "$(dirname "$package")/roots"
trap 'exit 143' TERM
log=$(mktemp)
install_in_package_root "$package" "$log" || {
    cat "$log" >&2
    rm -f "$log"
    exit 3
}
rm -f "$log"
# In the background, so that a TERM to this script ends it at once.
in_package_root "$@" &
status=0
wait $! || status=$?
exit "$status"
