#!/usr/bin/env bash
# Makes this build tree's cipher keys once: a certificate authority, the two key pairs the
# enciphered files use, and the settings file holding their pass phrases (mode 0600).
# Nothing here is committed or logged; a build tree keeps its keys until it is removed.
set -euo pipefail
auth=$1
cfg=$auth/ExecCrypto.cfg
[ -s "$cfg" ] && [ -s "$auth/ExecCrypto_RW.p12" ] && exit 0
mkdir -p "$auth"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pem_phrase=$(openssl rand -base64 48 | tr -dc 'A-Za-z0-9')
pem_phrase=${pem_phrase:0:8}
p12_phrase=$(openssl rand -hex 20)

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
  -days 3650 -subj "/CN=ZVX Exec Authority" 2>/dev/null
for n in 1 2; do
  openssl req -newkey rsa:2048 -nodes -keyout "$work/k$n.key" -out "$work/k$n.csr" \
    -subj "/CN=ZVX Exec Crypto $n" 2>/dev/null
  openssl x509 -req -in "$work/k$n.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -out "$work/k$n.pem" -days 3650 2>/dev/null
done

cp "$work/ca.pem" "$auth/CA_CertList.pem"
cp "$work/k1.pem" "$auth/ExecCrypto_cert.pem"
openssl pkey -in "$work/k1.key" -aes256 -passout "fd:3" -out "$auth/ExecCrypto_key.pem" 3<<<"$pem_phrase"
openssl pkcs12 -export -in "$work/k2.pem" -inkey "$work/k2.key" -passout "fd:3" \
  -out "$auth/ExecCrypto_RW.p12" 3<<<"$p12_phrase"
printf 'PEM_PASSPHRASE=%s\nP12_PASSPHRASE=%s\n' "$pem_phrase" "$p12_phrase" > "$cfg.tmp"
chmod 600 "$cfg.tmp"
mv "$cfg.tmp" "$cfg"
