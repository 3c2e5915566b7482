#!/usr/bin/env bash
# Makes the development test root and a loopback server certificate signed by it. Only the
# development build trusts this root; a release build trusts the built-in roots alone.
set -euo pipefail
dir=${1:-dev/certs}
mkdir -p "$dir"
cd "$dir"
[ -f test-root.pem ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Corvanta development test root" \
  -keyout test-root.key -out test-root.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:*.localhost,DNS:*.u1.localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA test-root.pem -CAkey test-root.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext test-root.srl
