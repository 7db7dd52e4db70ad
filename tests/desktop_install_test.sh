#!/usr/bin/env bash
# `cmake --install` puts the launcher, the icon, the sound-log MIME type, the store listing and
# the manual page in place, and with that MIME type a sound log is ours, by its tag, while a
# Sun audio file of the same name stays audio/basic.
# Arguments: the build folder, the cmake program.
set -euo pipefail
build=$1
cmake=${2:-cmake}
for tool in xdg-mime gio update-mime-database appstreamcli groff; do
    if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/usr" >/dev/null
share=$tmp/usr/share
id=io.github.triemu.triemu
for f in applications/$id.desktop icons/hicolor/scalable/apps/$id.svg \
         mime/packages/triemu-soundlog.xml metainfo/$id.metainfo.xml man/man6/triemu.6; do
    [ -f "$share/$f" ] || { echo "not installed: $f"; exit 1; }
done
# the names from before the reverse-DNS id are gone
for f in applications/triemu.desktop icons/hicolor/scalable/apps/triemu.svg metainfo/triemu.metainfo.xml; do
    [ ! -e "$share/$f" ] || { echo "old name installed: $f"; exit 1; }
done
grep -q '^MimeType=.*application/x-triemu-soundlog;' "$share/applications/$id.desktop"
grep -qx "Icon=$id" "$share/applications/$id.desktop"
# the MIT licence, named in the listing and in the libretro core's .info
src=$(dirname "$0")/..
[ "$(head -n 1 "$src/LICENSE")" = "MIT License" ]
grep -q '<project_license>MIT</project_license>' "$share/metainfo/$id.metainfo.xml"
if [ -f "$build/triemu_libretro.info" ]; then grep -qx 'license = "MIT"' "$build/triemu_libretro.info"; fi

# the listing passes with no error and no warning (any of them makes the status nonzero), and
# the installed tree too: the launcher and icon it names are there under its id
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
appstreamcli validate-tree --no-net "$tmp/usr"
# the description names the three machines and the libretro core
description=$(sed -n '/<description>/,/<\/description>/p' "$share/metainfo/$id.metainfo.xml")
for word in PC-Engine FAMICOM GAMEBOY libretro; do
    grep -q "$word" <<<"$description" || { echo "description lacks $word"; exit 1; }
done
# the manual page renders without a warning
warnings=$(groff -man -Tutf8 -ww -z "$share/man/man6/triemu.6" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

# a private data folder that knows our type, as `xdg-mime install` would make it
export XDG_DATA_HOME=$tmp/data XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME/mime/packages"
cp "$share/mime/packages/triemu-soundlog.xml" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime"
printf 'KOVA Sound File \001\000\000\000' > "$tmp/tune.snd"
printf '.snd\000\000\000\030\000\000\000\010' > "$tmp/sun.snd"
log=$(xdg-mime query filetype "$tmp/tune.snd")
sun=$(xdg-mime query filetype "$tmp/sun.snd")
echo "tune.snd: $log; sun.snd: $sun"
[ "$log" = application/x-triemu-soundlog ] && [ "$sun" = audio/basic ]
