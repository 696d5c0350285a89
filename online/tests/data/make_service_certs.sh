#!/usr/bin/env bash
# A loopback test service's certificates in folder $1: its authority (which also signs the
# clients), the service's own for its name and 127.0.0.1, one for another name, one for
# another address, one naming 127.0.0.1 only as its common name, one from another
# authority, one that has expired and one not valid yet, and the client side's "Auth"
# folder with "Default.p12" and its settings file. The pass phrases are made here and live only in files of mode 0600.
set -euo pipefail
out=$1
name=service.zvx.test
mkdir -p "$out/auth" "$out/users"
umask 077
cd "$out"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

authority() {   # file stem, common name
  openssl req -x509 "${ec[@]}" -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" 2>/dev/null
}
issue() {       # file stem, common name, authority stem, extensions
  openssl req "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf '%s\n' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -out "$1.pem" -days 30 \
    -extfile "$1.ext" 2>/dev/null
}

dated() {       # file stem, first valid moment, last valid moment (YYYYMMDDHHMMSSZ)
  openssl req "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$name" 2>/dev/null
  mkdir -p cadb
  : > cadb/index.txt
  printf '1000\n' > cadb/serial
  cat > cadb/ca.cnf <<CONFIG
[ca]
default_ca = dated
[dated]
database = cadb/index.txt
new_certs_dir = cadb
serial = cadb/serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[service]
subjectAltName = DNS:$name,IP:127.0.0.1
CONFIG
  openssl ca -batch -notext -config cadb/ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" \
    -startdate "$2" -enddate "$3" -extensions service 2>/dev/null
}

authority ca "ZVX Test Service Authority"
authority otherca "ZVX Other Authority"
issue service "$name" ca "subjectAltName=DNS:$name,IP:127.0.0.1"
issue othername other.zvx.test ca "subjectAltName=DNS:other.zvx.test"
issue otherip "$name" ca "subjectAltName=DNS:$name,IP:127.0.0.2"
issue cnip 127.0.0.1 ca "basicConstraints=CA:FALSE"
dated expired 20200101000000Z 20200201000000Z
dated notyet 20900101000000Z 20910101000000Z
issue foreign "$name" otherca "subjectAltName=DNS:$name,IP:127.0.0.1"
issue client "ZVX Anonymous Client" ca "extendedKeyUsage=clientAuth"
issue user "racer" ca "extendedKeyUsage=clientAuth"

default_phrase=$(openssl rand -hex 20)
token=$(openssl rand -hex 12)
openssl pkcs12 -export -in client.pem -inkey client.key -passout fd:3 -out auth/Default.p12 3<<<"$default_phrase"
openssl pkcs12 -export -in user.pem -inkey user.key -passout fd:3 -out users/racer.p12 3<<<"$token"
cp ca.pem auth/CA_CertList.pem
printf 'unused by the client: its key exchange is ECDHE\n' > auth/dhparam1024.pem
printf 'P12_PASSPHRASE=%s\nSERVICE_HOST=%s\n' "$default_phrase" "$name" > auth/SSLClient.cfg
printf '%s' "$token" > token.txt
printf '%s' "$default_phrase" > default_phrase.txt
rm -rf ./*.csr ./*.ext ./*.srl cadb
