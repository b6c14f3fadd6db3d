#!/bin/sh
# Makes a throwaway code-signing PKI for test builds:
#   root        trusted test root (installed into the test prefix)
#   publisher   code-signing certificate under root, the accepted signer
#   foreign     code-signing certificate under root, a name that is not accepted
#   untrusted   code-signing certificate under a root that is never installed
# Nothing here is ever committed; the build folder holds it.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
[ -f done ] && exit 0

days=3650
cat > ca.ext <<'X'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
X
cat > leaf.ext <<'X'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X

make_root() { # name cn
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days $days \
    -subj "/O=ZYR Test/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_leaf() { # name cn issuer
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/O=ZYR Test/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
    -out "$1.pem" -days $days -extfile leaf.ext 2>/dev/null
  cat "$1.pem" "$3.pem" > "$1-chain.pem"
}

make_root root "ZYR Test Root CA"
make_root untrusted-root "ZYR Untrusted Root CA"
make_leaf publisher "ZYR Test Publisher" root
make_leaf foreign "ZYR Foreign Publisher" root
make_leaf untrusted "ZYR Test Publisher" untrusted-root
openssl x509 -in root.pem -outform DER -out root.cer
openssl x509 -in root.cer -inform DER -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' > root.sha1
openssl x509 -in foreign.pem -noout -serial | sed 's/.*=//' > foreign.serial
rm -f ./*.csr
touch done
