#!/usr/bin/env bash
# Makes the seed corpora of the fuzz harnesses: fuzz-seeds.sh <folder>. Each harness gets a folder
# of starting inputs from the shipped data files, the shared corpus (../shared/corpus beside the
# source tree, or DRIFTWALL_CORPUS) and a few small files written here in the shapes the tests use.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$1"
corpus="${DRIFTWALL_CORPUS:-$here/../shared/corpus}"
rm -rf "$out"
for h in registry profile textcodec imagelist language bmp jpeg unpack themecfg drops links builder commands; do
    mkdir -p "$out/$h"
done

# Registry hives: the shipped registrations, a hive of every value kind, and its UTF-16 export.
cp "$here/data/components.reg" "$out/registry/"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Quorvane\Driftwall\Options]' '"state"=dword:00000001' \
    '"cIList"="/home/u/Driftwall/imgLists/abstract.lst"' '"quoted"="a \"b\" c\\d"' \
    '"bin"=hex:01,02,03,\' '  04,05' '"text"=hex(1):61,00,62,00,00,00' '"expand"=hex(2):25,00,00,00' \
    '@="default"' '"gone"=-' '[-HKEY_CURRENT_USER\Software\Old]' \
    '[HKEY_CURRENT_USER\Software\Other\Deep]' '"x"=dword:0000002a' >"$out/registry/values.reg"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$out/registry/values.reg"; } >"$out/registry/utf16.reg"

# INI profiles and language files: the shipped ones, and a theme.cfg of each form.
cp "$here/data/links.ini" "$out/profile/"
for f in "$here"/data/Languages/*.lng; do
    cp "$f" "$out/profile/"
    cp "$f" "$out/language/"
    cp "$f" "$out/textcodec/"
done
printf '%s\r\n' '[Name]' 'ThemeName=Dunes' '[Style]' 'index=3' '[Files]' 'FlashMovie=dunes.swf' \
    'css=\css.css' 'startup=\index.htm' >"$out/themecfg/new.cfg"
printf '%s\r\n' '[Name]' 'ThemeName="Old sea"' '[Files]' 'FlashMovie=Fish.SWF' 'startup=\..\velliq.htm' \
    >"$out/themecfg/old.cfg"
printf '\xef\xbb\xbf[Name]\r\nThemeName=Fran\xe7ais \x80\r\n' >"$out/themecfg/ansi.cfg"
cp "$out"/themecfg/*.cfg "$out/profile/"
printf 'plain ascii' >"$out/textcodec/ascii.txt"
printf 'Fran\xc3\xa7ais \xe2\x82\xac' >"$out/textcodec/utf8.txt"
printf 'Fran\xe7ais \x80 \x81' >"$out/textcodec/cp1252.txt"

# Image lists: the lines the program writes, and the breaks it reads.
printf '/home/u/pics/a.jpg?640*480\r\n/home/u/pics/b.BMP?1*1\r\n' >"$out/imagelist/plain.lst"
printf 'a?1*1\nb?2*2\rc?3*3\r\n\r\nno size\n/p/caf\xe9.jpg?4*4' >"$out/imagelist/mixed.lst"

# Pictures and packages from the shared corpus.
if [ -d "$corpus" ]; then
    find "$corpus/bmp" -name '*.bmp' -exec cp {} "$out/bmp/" \;
    cp "$corpus"/jpeg/*.jpg "$out/jpeg/"
    cp "$corpus"/zip/*.zip "$out/unpack/"
else
    echo "No shared corpus at $corpus: pictures and packages start from the files made here only." >&2
fi
# A JPEG large enough for the wallpaper's decode in bands.
convert -size 1280x800 gradient:'#204080-#f0c040' -quality 60 "$out/jpeg/bands.jpg"
# A package as the program writes it, one with folders, and one that climbs out.
ziptool -n "$out/unpack/theme.vlq" add theme.cfg "$(cat "$out/themecfg/new.cfg")" \
    add index.htm '<html><body>x</body></html>' add css.css 'body{}' >/dev/null
ziptool -n "$out/unpack/folders.vlq" add_dir media/ add media/a.swf 'FWS' add 'Media\b.jpg' 'x' >/dev/null
ziptool -n "$out/unpack/climb.vlq" add '../../outside.txt' 'x' >/dev/null

# Drops as file managers send them, links.ini as shipped, the builder's three texts, command lines.
printf 'file:///home/u/a.lst\r\n# comment\r\nfile://localhost/p/caf%%E9.jpg\r\nhttp://x/y\r\n' >"$out/drops/nautilus.txt"
printf 'file:///p/my%%20list%%23%%3F.lst\nfile:/p/b.lst\nfile:///p/a%%00b.jpg\n' >"$out/drops/escaped.txt"
cp "$here/data/links.ini" "$out/links/"
printf 'Sea\0Ann\0Waves\nand fish' >"$out/builder/plain.txt"
printf ' Sea \0"Ann"\0Waves\n[Files]\nstartup=x' >"$out/builder/structure.txt"
for w in status next pause resume toggle show quit; do printf '%s\n' "$w" >"$out/commands/$w.txt"; done
printf 'status' >"$out/commands/unended.txt"
