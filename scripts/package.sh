#!/usr/bin/env bash
# Builds the Debian packages into build-deb/: triemu_<version>_amd64.deb (the program, its
# window module, the manual page, launcher, icon, MIME type and AppStream listing) and
# libretro-triemu_<version>_amd64.deb (the libretro core and its .info), then checks both with
# lintian, which must report no error and no warning. Installs what is missing, as run.sh does.
# The build is Debian's own: its compiler and linker flags (dpkg-buildflags), stripped
# binaries, dependencies found by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES $TRIEMU_PACKAGE_PACKAGES

version=$(sed -n 's/^project(triemu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
if [ "$version" != "$changelog_version" ]; then
    echo "package.sh: packaging/debian/changelog is at $changelog_version, the program at $version" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
maintainer=$(dpkg-parsechangelog -l packaging/debian/changelog -S Maintainer)
out=$PWD/build-deb
build=$out/build
# the trees of the packages, where dpkg-shlibdeps looks for them: work/debian/<package>
work=$out/work
rm -rf "$work"
mkdir -p "$build" "$work"

# Debian's flags (hardening included); the file prefix map keeps the checkout's path out of
# the binaries
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# a game, so in /usr/games, as Debian puts them
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_BINDIR=games \
    -DTRIEMU_TESTS=OFF -DTRIEMU_QT=ON -DTRIEMU_LIBRETRO=ON "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --target triemu triemu_qt_module triemu_libretro
[ -f "$build/triemu_libretro.so" ] || { echo "package.sh: the libretro core was not built" >&2; exit 1; }

# dpkg-shlibdeps reads the source package's control file from the folder it runs in
mkdir -p "$work/debian"
printf 'Source: triemu\n\nPackage: triemu\nArchitecture: any\n\nPackage: libretro-triemu\nArchitecture: any\n' \
    >"$work/debian/control"

# stage <package> <cmake install component>: installs, strips, compresses and adds the
# documents Debian asks for
stage() {
    local pkg=$1 component=$2 root=$work/debian/$1
    DESTDIR=$root cmake --install "$build" --component "$component" >/dev/null
    find "$root" -type f -name '*.so' -exec chmod 0644 {} +
    find "$root" -type f \( -name '*.so' -o -perm -u+x \) -print0 | while IFS= read -r -d '' f; do
        if [[ $f == *.so ]]; then
            strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f"
        else
            strip --remove-section=.comment --remove-section=.note "$f"
        fi
    done
    find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} + 2>/dev/null || true
    local doc=$root/usr/share/doc/$pkg
    install -d "$doc"
    install -m 0644 packaging/debian/copyright "$doc/copyright"
    gzip -9nc packaging/debian/changelog >"$doc/changelog.gz"
    chmod 0644 "$doc/changelog.gz"
    find "$root" -type d -exec chmod 0755 {} +
}

# control <package> [fields...]: DEBIAN/control, with the dependencies of its binaries, and
# DEBIAN/md5sums
control() {
    local pkg=$1 root=$work/debian/$1 depends
    shift
    local objects=()
    while IFS= read -r -d '' f; do objects+=("$f"); done < <(cd "$work" &&
        find "debian/$pkg" -type f \( -name '*.so' -o -perm -u+x \) -print0)
    # dpkg-shlibdeps knows the package's tree by its DEBIAN folder
    install -d "$root/DEBIAN"
    # the window module binds to the core in the program, whose symbols it finds at run time
    depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=0 "${objects[@]/#/-e}" | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || { echo "package.sh: no dependencies found for $pkg" >&2; exit 1; }
    # libzip is loaded when a zip is opened, which dpkg-shlibdeps cannot see
    depends="$depends, libzip4"
    {
        echo "Package: $pkg"
        echo "Source: triemu"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)"
        echo "Depends: $depends"
        for field in "$@"; do echo "$field"; done
    } >"$root/DEBIAN/control"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
}

stage triemu Unspecified
control triemu "Section: games" "Priority: optional" "Suggests: libretro-triemu" \
    "Description: emulator of the PC-Engine, the FAMICOM and the GAMEBOY" \
    " triemu plays PC-Engine HuCard images, FAMICOM (iNES) images with mappers 0 to 4" \
    " and GAMEBOY cartridges with MBC1 or MBC2 banking in one window, at 1x, 2x, 3x" \
    " or full screen, with 16-bit stereo sound paced to real time, the keyboard and" \
    " a joystick." \
    " ." \
    " It keeps whole-machine state files, battery RAM and logs of the sound chip" \
    " that play back without the game; it pauses, steps, rewinds, takes screenshots," \
    " and records input that replays headless to the same frames." \
    " ." \
    " The same emulation for RetroArch is in the package libretro-triemu."
stage libretro-triemu libretro
control libretro-triemu "Section: games" "Priority: optional" "Enhances: retroarch" \
    "Description: PC-Engine, FAMICOM and GAMEBOY emulation for libretro frontends" \
    " The libretro core of triemu, for RetroArch and other libretro frontends: the" \
    " PC-Engine (HuCard images), the FAMICOM (iNES images with mappers 0 to 4) and" \
    " the GAMEBOY (MBC1 and MBC2 cartridges), with save states, rewind, battery RAM" \
    " and core options for the PC-Engine CPU speed and the sound channels. It also" \
    " plays triemu's own sound logs." \
    " ." \
    " RetroArch offers it under Load Core, with the information file that tells it" \
    " what the core can do."

debs=()
for pkg in triemu libretro-triemu; do
    deb=$out/${pkg}_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$work/debian/$pkg" "$deb" >/dev/null
    debs+=("$deb")
    echo "built $deb"
done
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"
echo "lintian: no errors, no warnings"
