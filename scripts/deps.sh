# Sourced by run.sh and test.sh: installs the Debian packages that are missing (as root),
# or prints the exact apt-get line and stops (as any other user).
TRIEMU_BUILD_PACKAGES="build-essential cmake ninja-build pkg-config libpng-dev libzstd-dev libzip-dev liblua5.4-dev cc65 sdcc qt6-base-dev libxcb-shm0-dev libxcb-render0-dev libsdl2-dev fonts-noto-cjk"
# scripts/package.sh: libretro.h for the core, Debian's packaging tools
TRIEMU_PACKAGE_PACKAGES="retroarch-dev dpkg-dev binutils lintian"
TRIEMU_TEST_PACKAGES="clang libclang-rt-dev libgtest-dev libx11-dev xvfb xauth xdotool x11-utils imagemagick sox xdg-utils libglib2.0-bin shared-mime-info appstream groff-base retroarch retroarch-dev dbus-daemon openbox chromium"
# the web page (scripts/web.sh): Debian's emscripten, with the acorn its optimiser loads
TRIEMU_WEB_PACKAGES="cmake ninja-build emscripten node-acorn retroarch-dev"

triemu_need_packages() {
    local missing="" p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}
