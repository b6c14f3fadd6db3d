#!/bin/sh
# Checks every binary of the build against the identity it was meant to be
# signed with: the test publisher's binaries verify under the test root with
# the accepted signer name; unsigned fixtures carry no signature.
list="$1"
pki="$2"
failed=0
checked=0
while IFS='|' read -r identity file; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  out=$(osslsigncode verify -in "$file" -CAfile "$pki/root.pem" 2>&1)
  case "$identity" in
    publisher)
      if ! echo "$out" | grep -q '^Succeeded' || ! echo "$out" | grep -q 'CN=ZYR Test Publisher'; then
        echo "NOT SIGNED by the test publisher: $file"; failed=$((failed + 1))
      fi ;;
    none)
      if echo "$out" | grep -q '^Succeeded'; then
        echo "unexpectedly signed: $file"; failed=$((failed + 1))
      fi ;;
    *)
      if ! echo "$out" | grep -q 'Signer'; then
        echo "no signature ($identity expected): $file"; failed=$((failed + 1))
      fi ;;
  esac
done < "$list"
echo "$checked binaries checked, $failed wrong"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
