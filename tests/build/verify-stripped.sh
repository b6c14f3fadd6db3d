#!/bin/sh
# Checks every deliverable: no debug sections in the shipped file, a debug
# link naming its debug file, and that file beside it holding the debug
# sections (so a debugger still finds the symbols).
list="$1"
objcopy="$2"
objdump=$(echo "$objcopy" | sed 's/objcopy$/objdump/')
scratch=$(mktemp)
trap 'rm -f "$scratch" "$scratch.copy"' EXIT
failed=0
checked=0
total=0
while read -r file; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  total=$((total + $(stat -c %s "$file")))
  sections=$("$objdump" -h "$file")
  if echo "$sections" | grep -q ' \.debug_'; then
    echo "debug sections left in: $file"; failed=$((failed + 1))
  fi
  # The link is the file name, NUL padding and a CRC: take the name.
  "$objcopy" --dump-section .gnu_debuglink="$scratch" "$file" "$scratch.copy" 2>/dev/null
  link=$(tr '\000' '\n' < "$scratch" | head -n 1)
  if [ "$link" != "$(basename "$file").debug" ]; then
    echo "no debug link to $(basename "$file").debug in: $file"; failed=$((failed + 1))
  elif ! "$objdump" -h "$file.debug" | grep -q ' \.debug_info'; then
    echo "debug file without debug information: $file.debug"; failed=$((failed + 1))
  fi
done < "$list"
echo "$checked deliverables checked, $failed wrong, $total bytes together"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
