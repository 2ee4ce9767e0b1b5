#!/usr/bin/env bash
# Lays out what a PC-98 user takes home, from the built program and the texts in docs/manual:
#   RELEASE/TOKIPOP.EXE  the program
#   RELEASE/TOKIPOP.DOC  the manual, Shift-JIS with CR LF
#   RELEASE/HOLIDAY.TBL  the sample holiday table, Shift-JIS with CR LF
#   RELEASE/TOKIPOP.HDM  a PC-98 2HD floppy image (1,232 sectors of 1,024 bytes) holding the three
#   RELEASE/TOKIPOP.ZIP  the three in a ZIP
# and copies the three files to DRIVE, the folder the machine shows as drive A: by default.
# usage: mkrelease.sh PROGRAM MANUAL_FOLDER RELEASE DRIVE
set -euo pipefail
program=$1 manual=$2 release=$3 drive=$4
mkdir -p "$release" "$drive"

# UTF-8 with LF as written in the repository -> Shift-JIS (CP932) with CR LF, as DOS reads text.
dosText() {
  iconv -f UTF-8 -t CP932 "$1" | sed 's/$/\r/' >"$2.tmp"
  mv "$2.tmp" "$2"
}
cp "$program" "$release/TOKIPOP.EXE"
dosText "$manual/TOKIPOP.DOC.txt" "$release/TOKIPOP.DOC"
dosText "$manual/HOLIDAY.TBL.txt" "$release/HOLIDAY.TBL"
files=("$release/TOKIPOP.EXE" "$release/TOKIPOP.DOC" "$release/HOLIDAY.TBL")

# The floppy as PC-98 MS-DOS formats a 2HD disk: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes a track;
# FAT12, 1 reserved sector, 2 FATs of 2 sectors, 192 root entries (6 sectors), 1 sector a cluster, media
# FEh. The size is given in sectors (-T): given as cylinders, mformat counts the tracks in 512-byte
# sectors and writes a disk of twice the size into the parameter block.
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
image=$release/TOKIPOP.HDM
rm -f "$image.tmp"
truncate -s 1261568 "$image.tmp"
mformat -i "$image.tmp" -T 1232 -h 2 -s 8 -S 3 -c 1 -R 1 -L 2 -r 6 -m 0xFE -N 20270101 -v TOKIPOP ::
mcopy -i "$image.tmp" -m "${files[@]}" ::
mv "$image.tmp" "$image"

rm -f "$release/TOKIPOP.ZIP"
zip -q -X -j "$release/TOKIPOP.ZIP" "${files[@]}"

cp "${files[@]}" "$drive/"
