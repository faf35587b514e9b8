// For tests only (library platform_http_test_trust, which no program links): makes the HTTP stack
// (platform/http.h) trust the certificate authority of a test's loopback HTTPS server.
// - Linux: libcurl checks servers against this authority alone (instead of the system's bundle)
//   until it is forgotten.
// - Windows: the authority goes into the current user's Root store, which WinHTTP's checks read:
//   under Wine that is the test prefix's own store, and nothing asks. (On a real Windows desktop
//   the system asks the user first; the tests run under Wine.)
// Not for parallel use: one test at a time changes the trust.
#pragma once
#include <string>

namespace platform {

// `pem`: one certificate, "-----BEGIN CERTIFICATE-----" ... . False when it could not be read or
// stored.
bool trust_test_authority(const std::string& pem);
// Trusts the system's authorities only again.
void forget_test_authority(const std::string& pem);

}  // namespace platform
