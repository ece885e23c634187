# Shared by the project's scripts: packages, build and a private X server.
# shellcheck shell=bash

SKYVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SKYVANE_BUILD=${SKYVANE_BUILD:-$SKYVANE_ROOT/build}

# The toolkit's Wayland platform and its layer-shell plugin come with the build: one
# executable serves X11 and Wayland sessions.
BUILD_PACKAGES=(cmake make g++ qtbase5-dev libgl-dev libgl1-mesa-dri pkg-config libxcb1-dev
    libxcb-xtest0-dev libxcb-dpms0-dev libxcb-screensaver0-dev libxcb-sync-dev libx11-dev libqt5x11extras5-dev libwayland-dev libdbus-1-dev
    liblayershellqtinterface-dev qtwayland5 layer-shell-qt wayland-protocols plasma-wayland-protocols)
DISPLAY_PACKAGES=(xvfb x11-utils xdotool imagemagick fonts-dejavu-core)
# The cross compiler is the one scripts/windows uses too, so that a machine has one, not two.
TEST_PACKAGES=(xserver-xorg-core xserver-xorg-video-dummy libxcb-xfixes0-dev locales xscreensaver
    g++-mingw-w64-x86-64-posix libxcb-randr0-dev libxcb-xinput-dev icoutils wine wine64
    desktop-file-utils x11-xserver-utils lintian libxml2-utils man-db sway swayidle grim wtype weston
    dbus-daemon python3-dbusmock mutter gsettings-desktop-schemas libglib2.0-bin gnome-shell kwin-wayland)

# Making the Debian package (scripts/package); the tests check it with lintian.
PACKAGE_PACKAGES=(dpkg-dev)

# Cross-building for Windows (scripts/windows) and running the result under wine.
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev perl
    python3 nsis wine wine64 xvfb icoutils)

# The static Qt for Windows lives outside the repository, keyed by version and configure
# line: a change to either builds it anew.
QT_WINDOWS_VERSION=5.15.8
QT_WINDOWS_CONFIGURE=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -static -static-runtime -release -opensource -confirm-license -opengl desktop -no-angle
    -nomake examples -nomake tests -no-dbus -no-icu -no-openssl -no-zstd -no-freetype -no-harfbuzz
    -no-direct2d -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -no-feature-network -no-feature-sql
    -no-feature-xml -no-feature-concurrent -no-feature-printer -no-feature-vulkan
    -no-feature-tabletevent)
QT_WINDOWS_KEY="$QT_WINDOWS_VERSION posix-threads ${QT_WINDOWS_CONFIGURE[*]}"
QT_WINDOWS_PREFIX=${SKYVANE_QT_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/skyvane/qt-$QT_WINDOWS_VERSION-mingw64-static}

WINDOWS_BUILD=${SKYVANE_WINDOWS_BUILD:-$SKYVANE_ROOT/build-windows}

# Whether scripts/windows has built the static Qt for Windows, which the Windows build needs.
have_qt_windows() {
    [ "$(cat "$QT_WINDOWS_PREFIX/skyvane-qt.key" 2>/dev/null)" = "$QT_WINDOWS_KEY" ]
}

# Cross-builds the project against the cached Qt into WINDOWS_BUILD: a stripped
# Skyvane.scr that needs no DLL beside it, the programs the wine tests run, and the
# installer. Incremental: a minute from scratch, seconds after a small change.
build_windows_skyvane() {
    mkdir -p "$WINDOWS_BUILD"
    if [ ! -f "$WINDOWS_BUILD/CMakeCache.txt" ]; then
        say "configuring the Windows build in $WINDOWS_BUILD"
        cmake -S "$SKYVANE_ROOT" -B "$WINDOWS_BUILD" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$SKYVANE_ROOT/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_PREFIX_PATH="$QT_WINDOWS_PREFIX" >"$WINDOWS_BUILD/configure.log" 2>&1 || {
            rm -f "$WINDOWS_BUILD/CMakeCache.txt"
            die "cmake could not configure the Windows build; see $WINDOWS_BUILD/configure.log"
        }
        grep -o 'Skyvane.scr links without[^:]*' "$WINDOWS_BUILD/configure.log" |
            sed 's/^/warning: /' | while read -r line; do say "$line"; done
    fi
    say "building Skyvane.scr in $WINDOWS_BUILD"
    cmake --build "$WINDOWS_BUILD" -j"$(nproc)" >"$WINDOWS_BUILD/build.log" 2>&1 || {
        grep -E -m 20 'error|Error' "$WINDOWS_BUILD/build.log" >&2
        die "the Windows build failed; see $WINDOWS_BUILD/build.log"
    }
    x86_64-w64-mingw32-strip "$WINDOWS_BUILD/Skyvane.scr"
    say "building the installer"
    makensis -V2 -DSCR="$WINDOWS_BUILD/Skyvane.scr" -DICON="$SKYVANE_ROOT/res/Skyvane.ico" \
        -DOUTFILE="$WINDOWS_BUILD/Skyvane-Setup.exe" "$SKYVANE_ROOT/installer/Skyvane.nsi" \
        >"$WINDOWS_BUILD/installer.log" 2>&1 || die "makensis failed; see $WINDOWS_BUILD/installer.log"
}

# Qt and the program must share one thread model; the posix one gives std::thread and
# std::mutex. Qt's build calls the unsuffixed compiler names, so shims in DIR point them there.
mingw_posix_shims() {
    local dir=$1 tool
    mkdir -p "$dir"
    for tool in gcc g++; do
        ln -sf "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$dir/x86_64-w64-mingw32-$tool"
    done
}

say() { printf 'skyvane: %s\n' "$*" >&2; }
die() {
    say "error: $*"
    exit 1
}

# The packages of those given that are not installed, one line.
missing_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    echo "${missing[*]}"
}

# Installs only what is missing, so a prepared machine never touches the network.
ensure_packages() {
    local missing
    read -r -a missing <<<"$(missing_packages "$@")"
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" = 0 ] || die "missing packages: ${missing[*]} (install them with apt-get as root)"
    say "installing ${missing[*]} (with what they need; a first run takes minutes)"
    local log
    log=$(mktemp)
    # apt's own lines go to the log; a line every 25 packages set up shows that it goes on.
    if ! { DEBIAN_FRONTEND=noninteractive apt-get update -q -o DPkg::Lock::Timeout=600 &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 \
            "${missing[@]}"; } 2>&1 | tee "$log" |
        awk '/^Setting up / && ++done % 25 == 0 { printf "skyvane:   %d packages set up\n", done > "/dev/stderr" }
             END { if (done) printf "skyvane: %d packages set up\n", done > "/dev/stderr" }'; then
        tail -n 20 "$log" >&2
        die "apt-get could not install: ${missing[*]}"
    fi
    rm -f "$log"
}

# Checks, never installs: for runs inside the test suite, which must leave the machine's
# packages as they are.
require_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] || die "missing packages: $missing (scripts/test installs them)"
}

# Generates a system locale such as de_DE.UTF-8 unless the machine has it already.
ensure_locale() {
    local name=$1
    local normalised=${name%%.*}.$(printf '%s' "${name#*.}" | tr -d '-' | tr '[:upper:]' '[:lower:]')
    locale -a 2>/dev/null | grep -qx "$normalised" && return 0
    [ "$(id -u)" = 0 ] || die "missing locale $name (generate it with localedef as root)"
    say "generating the locale $name"
    localedef -i "${name%%.*}" -f "${name#*.}" "$name" ||
        die "localedef could not generate $name"
}

# Configures (again, so that tests whose packages came since are picked up), then builds
# incrementally; extra arguments name the targets.
build_skyvane() {
    [ -f "$SKYVANE_BUILD/CMakeCache.txt" ] || say "configuring a Release build in $SKYVANE_BUILD"
    mkdir -p "$SKYVANE_BUILD"
    cmake -S "$SKYVANE_ROOT" -B "$SKYVANE_BUILD" -DCMAKE_BUILD_TYPE=Release >"$SKYVANE_BUILD/configure.log" 2>&1 || {
        tail -n 20 "$SKYVANE_BUILD/configure.log" >&2
        die "cmake could not configure the build; see $SKYVANE_BUILD/configure.log"
    }
    local targets=()
    local target
    for target in "$@"; do targets+=(--target "$target"); done
    say "building in $SKYVANE_BUILD (the whole log in $SKYVANE_BUILD/build.log)"
    # A first build takes many minutes on a small machine: a line for every tenth of it.
    local status=0
    cmake --build "$SKYVANE_BUILD" -j"$(nproc)" "${targets[@]}" 2>&1 |
        tee "$SKYVANE_BUILD/build.log" |
        awk 'match($0, /^\[ *[0-9]+%\]/) {
                 percent = substr($0, RSTART + 1, RLENGTH - 3) + 0
                 if (percent >= shown + 10) {
                     shown = percent - percent % 10
                     printf "skyvane: built %d%%\n", shown > "/dev/stderr"
                     fflush("/dev/stderr")
                 }
             }' || status=$?
    # Every script runs with pipefail: the status is the build's.
    [ "$status" -eq 0 ] || {
        grep -E -m 20 'error|Error' "$SKYVANE_BUILD/build.log" >&2
        die "the build failed; see $SKYVANE_BUILD/build.log"
    }
}

# One EXIT trap for every script: each piece registers what undoes it, and all of it
# runs, last registered first, however the script ends.
CLEANUPS=()
register_cleanup() {
    local command
    printf -v command '%q ' "$@"
    CLEANUPS=("$command" "${CLEANUPS[@]}")
    trap run_cleanups EXIT
}
run_cleanups() {
    local command
    for command in "${CLEANUPS[@]}"; do eval "$command" || true; done
    CLEANUPS=()
}

# A scratch directory for this script, removed however it ends, in $SCRATCH.
make_scratch() {
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/skyvane.XXXXXX")
    register_cleanup rm -rf "$SCRATCH"
}

# Ends a process this script started, if it still runs, and reaps it.
end_process() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Waits up to 60 s until WINDOW (an X window id, or "root") shows a picture whose mean
# brightness is above MIN_MEAN, and saves that picture to FILE. With REGION (e.g.
# "20x20+0+0"), only the window's centre of that size counts. Fails at once when the
# process PID has ended.
# Usage: wait_for_picture PID WINDOW FILE MIN_MEAN [REGION]
wait_for_picture() {
    local pid=$1 window=$2 file=$3 minimum=$4 region=${5:-} attempt mean
    local crop=()
    [ -z "$region" ] || crop=(-gravity center -crop "$region" +repage)
    for attempt in $(seq 120); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || return 1
        /usr/bin/import -display "$DISPLAY" -window "$window" "$file" 2>/dev/null || continue
        mean=$(/usr/bin/convert "$file" "${crop[@]}" -format '%[fx:mean]' info:)
        awk -v mean="$mean" -v minimum="$minimum" 'BEGIN { exit !(mean > minimum) }' && return 0
    done
    return 1
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY. Without a runtime
# directory of the session's, the programs on it get one that goes with the script, instead
# of the toolkit's fallback in /tmp, which nobody removes. The server is stopped however the
# script ends, also when it never answered.
# Usage: start_xvfb WIDTHxHEIGHTxDEPTH
start_xvfb() {
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/skyvane-runtime.XXXXXX")
        export XDG_RUNTIME_DIR
        register_cleanup rm -rf "$XDG_RUNTIME_DIR"
    fi
    if [ -z "${XVFB_CLEANUP_REGISTERED:-}" ]; then
        XVFB_CLEANUP_REGISTERED=yes
        register_cleanup stop_xvfb
    fi
    local numberFile
    numberFile=$(mktemp)
    register_cleanup rm -f "$numberFile"
    Xvfb -displayfd 3 -screen 0 "$1" -noreset -nolisten tcp 3>"$numberFile" 2>/dev/null &
    XVFB_PID=$!
    local attempt
    for attempt in $(seq 100); do
        if [ -s "$numberFile" ]; then
            export DISPLAY=":$(head -n 1 "$numberFile")"
            rm -f "$numberFile"
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numberFile"
    die "Xvfb did not start"
}

stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] || return 0
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
}

# For scripts that render the saver's frames: the packages, skyvane-render, a scratch
# directory and a private Xvfb.
prepare_rendering() {
    ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}"
    build_skyvane skyvane-render
    make_scratch
    start_xvfb 320x180x24
}

# Renders the saver's frame at animation time TIME for a view of SIZE (WxH) into FILE.
# Usage: render_frame TIME SIZE FILE
render_frame() {
    QT_QPA_PLATFORM=xcb "$SKYVANE_BUILD/tools/skyvane-render" --time "$1" --size "$2" \
        --out "$3" 2>"$SCRATCH/errors" || {
        cat "$SCRATCH/errors" >&2
        die "skyvane-render could not render iTime $1"
    }
}

# Writes images as a PNG without time stamps and text chunks, so that the same frames
# give the same file. Debian's ImageMagick by its full path: another convert may come
# first on PATH.
# Usage: save_png CONVERT-ARGUMENTS... FILE
save_png() {
    local file=${*: -1}
    mkdir -p "$(dirname "$file")"
    /usr/bin/convert "${@:1:$#-1}" -depth 8 -strip -define png:exclude-chunks=date,time "$file"
    say "wrote $file"
}

# Starts a headless sway (pixman renderer: no GPU, no display) with one output of each size
# given (WxH), side by side, in the scratch directory, stopped however the script ends. sway
# refuses to run as root: as root it runs as a user id of the script's own, which no account
# has, so nothing is left behind. Sets WAYLAND_CLIENT, the command prefix for a program in
# that session as the session alone decides (no X display, no platform forced).
# Usage: start_headless_sway SIZE...
start_headless_sway() {
    local owner asOwner=() x=0 index=0 size config=$SCRATCH/sway.conf
    owner=$(id -u)
    if [ "$owner" = 0 ]; then
        owner=$((61000 + $$ % 1000))
        while getent passwd "$owner" >/dev/null; do owner=$((owner + 1)); done
        asOwner=(setpriv --reuid="$owner" --regid="$owner" --clear-groups --pdeathsig=TERM)
    fi
    chmod 755 "$SCRATCH"
    mkdir -m 700 "$SCRATCH/compositor" "$SCRATCH/client"
    chown "$owner:$owner" "$SCRATCH/compositor"
    echo "xwayland disable" >"$config"
    for size in "$@"; do
        index=$((index + 1))
        echo "output HEADLESS-$index resolution $size position $x 0" >>"$config"
        x=$((x + ${size%x*}))
    done
    env -i PATH="$PATH" HOME="$SCRATCH" XDG_RUNTIME_DIR="$SCRATCH/compositor" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_HEADLESS_OUTPUTS=$# "${asOwner[@]}" sway -c "$config" >"$SCRATCH/sway.log" 2>&1 &
    register_cleanup end_process "$!"
    local socket=$SCRATCH/compositor/wayland-1 attempt
    for attempt in $(seq 100); do
        [ -S "$socket" ] && break
        sleep 0.1
    done
    [ -S "$socket" ] || die "sway did not start; see $SCRATCH/sway.log"
    WAYLAND_CLIENT=(env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket"
        XDG_RUNTIME_DIR="$SCRATCH/client" XDG_CONFIG_HOME="$SCRATCH/config")
}
