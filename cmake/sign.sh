#!/bin/sh
# sign.sh CHAIN KEY DESCRIPTION FILE: Authenticode-signs FILE in place.
set -eu
tmp="$4.signing"
osslsigncode sign -certs "$1" -key "$2" -n "$3" -h sha256 -in "$4" -out "$tmp" >/dev/null
mv -f "$tmp" "$4"
