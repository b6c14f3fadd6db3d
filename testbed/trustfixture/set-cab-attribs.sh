#!/bin/sh
# set-cab-attribs.sh CABINET VALUE: sets the attribute bits (decimal, below
# 256) of the cabinet's first member. gcab writes no reserve area and no
# checksums, so the member table starts at the offset the header names.
set -eu
files=$(od -An -tu4 -j16 -N4 "$1" | tr -d ' ')
printf "$(printf '\\%03o' "$2")" | dd of="$1" bs=1 seek=$((files + 14)) conv=notrunc 2>/dev/null
