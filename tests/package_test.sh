#!/usr/bin/env bash
# The Debian packages that scripts/package.sh builds (it builds them here when build-deb/ holds
# none of this version): what they hold, and the program unpacked from them running headless
# and in its window, which must compute what the build's own program does. Starts its own Xvfb
# when there is no display.
# Arguments: the source folder, the build's triemu, the version, a program to run.
set -euo pipefail
src=$1 triemu=$2 version=$3 program=$4
arch=$(dpkg --print-architecture)
deb=$src/build-deb/triemu_${version}_$arch.deb
core_deb=$src/build-deb/libretro-triemu_${version}_$arch.deb
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ ! -f "$deb" ] || [ ! -f "$core_deb" ]; then
    bash "$src/scripts/package.sh" >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "package.sh"; }
fi

# ---- what the packages hold ----
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$core_deb" "$root"
id=io.github.triemu.triemu
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in usr/games/triemu "$lib/triemu/libtriemu_qt.so" usr/share/man/man6/triemu.6.gz \
         usr/share/applications/$id.desktop usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/mime/packages/triemu-soundlog.xml usr/share/metainfo/$id.metainfo.xml \
         usr/share/doc/triemu/copyright usr/share/doc/triemu/changelog.gz \
         "$lib/libretro/triemu_libretro.so" usr/share/libretro/info/triemu_libretro.info \
         usr/share/doc/libretro-triemu/copyright usr/share/doc/libretro-triemu/changelog.gz; do
    [ -f "$root/$f" ] || fail "not in the packages: $f"
done
for f in usr/games/triemu "$lib/triemu/libtriemu_qt.so" "$lib/libretro/triemu_libretro.so"; do
    if readelf -S "$root/$f" | grep -q '\.symtab\|\.debug_'; then fail "not stripped: $f"; fi
done
grep -qx 'License: Expat' "$root/usr/share/doc/triemu/copyright" || fail "copyright names no licence"
[ "$(zcat "$root/usr/share/doc/triemu/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
    fail "the changelog is not at $version"
grep -qx 'license = "MIT"' "$root/usr/share/libretro/info/triemu_libretro.info" || fail "the .info names no licence"
# the dependencies dpkg-shlibdeps found: Qt and SDL for the window, none of them for the core
depends=$(dpkg-deb -f "$deb" Depends)
core_depends=$(dpkg-deb -f "$core_deb" Depends)
for p in libqt6widgets6 libsdl2-2.0-0 libpng16-16 libzstd1 libstdc++6 libzip4; do
    grep -q "$p" <<<"$depends" || fail "triemu does not depend on $p: $depends"
done
for p in libpng16-16 libzip4; do
    grep -q "$p" <<<"$core_depends" || fail "libretro-triemu does not depend on $p: $core_depends"
done
if grep -q 'qt6\|sdl2' <<<"$core_depends"; then fail "libretro-triemu depends on the window's libraries"; fi

# ---- the unpacked program, headless: the same picture and RAM as the build's ----
cp "$program" "$work/game.pce"
"$root/usr/games/triemu" --headless --frames 120 --screenshot "$work/p.png" --dump-ram "$work/p.bin" \
    "$work/game.pce" >/dev/null || fail "the packaged program's headless run"
"$triemu" --headless --frames 120 --screenshot "$work/b.png" --dump-ram "$work/b.bin" \
    "$work/game.pce" >/dev/null || fail "the build's headless run"
cmp -s "$work/p.png" "$work/b.png" || fail "the packaged program draws another picture"
cmp -s "$work/p.bin" "$work/b.bin" || fail "the packaged program ends with other RAM"

# ---- and in its window, with the window module from the package ----
. "$src/tests/window/display.sh"
printf '20 0x80\n60 0x01\n90 0 Q\n' >"$work/quit.txt"
LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld "$root/usr/games/triemu" --input "$work/quit.txt" \
    --dump-ram "$work/w.bin" "$work/game.pce" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt"; fail "the packaged program's window run"; }
grep -qh "file=$root/$lib/triemu/libtriemu_qt.so " "$work"/ld.* || fail "the window module was not the package's"
"$triemu" --headless --input "$work/quit.txt" --dump-ram "$work/h.bin" "$work/game.pce" >/dev/null ||
    fail "the scripted headless run"
cmp -s "$work/w.bin" "$work/h.bin" || fail "the window run ends with other RAM than headless"
echo "packages: ok ($(basename "$deb"), $(basename "$core_deb"))"
