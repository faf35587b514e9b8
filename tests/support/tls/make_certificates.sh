#!/usr/bin/env bash
# Makes tests/support/tls_certificates.h, the certificates of the HTTPS tests: two authorities
# (the one a test trusts, "trusted", and one it never trusts, "foreign") and, from each, a server
# certificate for localhost and 127.0.0.1 with its RSA key, valid for a hundred years. The server
# certificates and keys also go beside this script as files (<name>-server.pem, .key) for the
# native servers of the Windows build's run (tests/common/tls_wine_run). Run by hand when they
# must change: tests/support/tls/make_certificates.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../tls_certificates.h"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
days=36500
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.cnf
for ca in trusted foreign; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca-ca.key -out $ca-ca.pem -days $days -sha256 \
        -subj "/CN=cardbot test authority ($ca)" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout $ca-server.key -out $ca-server.csr -subj "/CN=localhost" 2>/dev/null
    openssl x509 -req -in $ca-server.csr -CA $ca-ca.pem -CAkey $ca-ca.key -CAcreateserial \
        -out $ca-server.pem -days $days -sha256 -extfile server.cnf 2>/dev/null
    cp $ca-server.pem $ca-server.key "$here/"
done
literal() {  # a file as a C++ string literal, one source line a text line
    sed -e 's/^/    "/' -e 's/$/\\n"/' "$1"
}
{
    echo '// Made by tests/support/tls/make_certificates.sh; do not edit. The certificates of the HTTPS'
    echo '// tests: "trusted" is the authority a test makes the HTTP stack trust, "foreign" one it never'
    echo '// trusts; each signed a server certificate for localhost and 127.0.0.1 (RSA 2048, valid for a'
    echo '// hundred years). Test keys only: they protect nothing.'
    echo '#pragma once'
    echo
    echo 'namespace test_support::tls {'
    for ca in trusted foreign; do
        Ca=$(printf '%s' "${ca:0:1}" | tr a-z A-Z)${ca:1}
        echo
        echo "inline constexpr const char* k${Ca}Authority ="
        literal $ca-ca.pem | sed '$ s/$/;/'
        echo "inline constexpr const char* k${Ca}ServerCertificate ="
        literal $ca-server.pem | sed '$ s/$/;/'
        echo "inline constexpr const char* k${Ca}ServerKey ="
        literal $ca-server.key | sed '$ s/$/;/'
    done
    echo
    echo '}  // namespace test_support::tls'
} >"$out"
clang-format -i "$out"
