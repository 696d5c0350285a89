#!/usr/bin/env bash
# Makes this build tree's online service certificates once: an authority that signs the
# service and the shared anonymous client, the service's certificate for its name and
# 127.0.0.1 (key and all in $2, outside the installation root), and in the client's folder
# $1 "Default.p12", "dhparam1024.pem" and "SSLClient.cfg" (mode 0600, never logged).
# The authority joins "CA_CertList.pem" again whenever the cipher keys' script rewrote it.
set -euo pipefail
auth=$1
service=$2
name=online.zvx.test
mkdir -p "$auth" "$service"
umask 077
cfg=$auth/SSLClient.cfg
list=$auth/CA_CertList.pem

if ! { [ -s "$cfg" ] && [ -s "$auth/Default.p12" ] && [ -s "$auth/dhparam1024.pem" ] && [ -s "$service/ca.pem" ]; }; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 3650 \
    -subj "/CN=ZVX Online Authority" 2>/dev/null
  issue() {   # stem, common name, extension
    openssl req -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "/CN=$2" 2>/dev/null
    printf '%s\n' "$3" > "$work/$1.ext"
    openssl x509 -req -in "$work/$1.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
      -out "$work/$1.pem" -days 3650 -extfile "$work/$1.ext" 2>/dev/null
  }
  issue service "$name" "subjectAltName=DNS:$name,IP:127.0.0.1"
  issue client "ZVX Anonymous Client" "extendedKeyUsage=clientAuth"
  phrase=$(openssl rand -hex 20)
  openssl pkcs12 -export -in "$work/client.pem" -inkey "$work/client.key" -passout fd:3 \
    -out "$auth/Default.p12.tmp" 3<<<"$phrase"
  openssl dhparam -out "$auth/dhparam1024.pem.tmp" 1024 2>/dev/null
  for f in ca.pem ca.key service.pem service.key; do
    cp "$work/$f" "$service/$f"
  done
  printf 'P12_PASSPHRASE=%s\nSERVICE_HOST=%s\n' "$phrase" "$name" > "$cfg.tmp"
  chmod 600 "$cfg.tmp" "$auth/Default.p12.tmp"
  mv "$auth/Default.p12.tmp" "$auth/Default.p12"
  mv "$auth/dhparam1024.pem.tmp" "$auth/dhparam1024.pem"
  mv "$cfg.tmp" "$cfg"
fi

# The authority's first line of base64 is enough to know it is in the list.
mark=$(sed -n 2p "$service/ca.pem")
if ! { [ -s "$list" ] && grep -qF -- "$mark" "$list"; }; then
  cat "$service/ca.pem" >> "$list"
fi
