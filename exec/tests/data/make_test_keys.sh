#!/usr/bin/env bash
# Throw-away keys for the cipher tests, made fresh into the folder given: a certificate
# authority, a second one that the tests do not trust, two 1024-bit key pairs signed by the
# first, the first private key under a pass phrase, the second pair as PKCS #12, and the
# settings file with both pass phrases. Nothing of this is kept.
set -euo pipefail
d=$1
mkdir -p "$d"
cd "$d"
umask 077
pem=Test1234
p12=0123456789abcdef0123456789abcdef01234567
q() { openssl "$@" 2>/dev/null; }
q req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out CA_CertList.pem -days 2 -subj "/CN=Test CA"
q req -x509 -newkey rsa:1024 -nodes -keyout rogue.key -out rogue_ca.pem -days 2 -subj "/CN=Rogue CA"
for n in 1 2; do
  q req -newkey rsa:1024 -nodes -keyout k$n.key -out k$n.csr -subj "/CN=Test key $n"
  q x509 -req -in k$n.csr -CA CA_CertList.pem -CAkey ca.key -CAcreateserial -out k$n.pem -days 2
done
q x509 -req -in k1.csr -CA rogue_ca.pem -CAkey rogue.key -CAcreateserial -out rogue_cert.pem -days 2
cp k1.pem ExecCrypto_cert.pem
q pkey -in k1.key -pubout -out k1_pub.pem
q pkey -in k1.key -aes256 -passout pass:$pem -out ExecCrypto_key.pem
q pkcs12 -export -in k2.pem -inkey k2.key -passout pass:$p12 -out ExecCrypto_RW.p12
printf 'PEM_PASSPHRASE=%s\nP12_PASSPHRASE=%s\n' "$pem" "$p12" > ExecCrypto.cfg
chmod 600 ExecCrypto.cfg
