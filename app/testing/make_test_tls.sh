#!/bin/sh
# Makes the fake HTTPS servers' certificates at build time: a throwaway CA ("Kestro Test CA") and
# the 127.0.0.1/localhost server certificate it signed, with EC P-256 keys, into <folder>:
# ca.pem, server.pem, server.key. Made here, by the build, so that no test process starts openssl
# itself. Where openssl is missing or fails, <folder>/error says why (the tests that need TLS then
# report it) and the build goes on.
#
#   make_test_tls.sh <folder>
set -u
out="$1"
mkdir -p "$out"
rm -f "$out/error" "$out/ca.pem" "$out/server.pem" "$out/server.key"
work="$(mktemp -d "${TMPDIR:-/tmp}/kestro-tls.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  printf '%s\n' "$1" >"$out/error"
  exit 0
}
command -v openssl >/dev/null || fail "openssl is not installed"
cd "$work" || fail "no temporary folder for the test certificates"
cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
CN = Kestro Test CA
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
CNF
cat >server.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = 127.0.0.1
CNF
cat >server_ext.cnf <<'CNF'
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
CNF
# The build tree may be kept for years: the certificates outlive it.
days=3650
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
run() {
  log="$("$@" 2>&1)" || fail "openssl $* failed: $log"
}
# shellcheck disable=SC2086
run openssl req -x509 -config ca.cnf $ec -keyout ca.key -out ca.pem -days $days
# shellcheck disable=SC2086
run openssl req -new -config server.cnf $ec -keyout server.key -out server.csr
run openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days $days \
  -extfile server_ext.cnf
cp ca.pem server.pem server.key "$out/"
# The desktop tests that run as an ordinary user, as a desktop user runs Kestro, serve with it
# too: the throwaway key of a CA that only the tests' own clients trust.
chmod 644 "$out/server.key"
