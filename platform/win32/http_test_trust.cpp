// Windows side of platform/http_test_trust.h: the current user's Root store, which WinHTTP's
// certificate checks read.
#include "platform/http_test_trust.h"

#include <windows.h>

#include <wincrypt.h>

#include <vector>

namespace platform {

namespace {

// Decodes PEM text that keeps its BEGIN/END lines into DER bytes with two calls: the first, with
// no buffer, only reports the size, and the second fills the buffer. An empty result means the
// text could not be decoded, and both callers then do nothing.
std::vector<BYTE> der_of(const std::string& pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return {};
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return {};
    }
    // The second call writes the byte count it actually produced into `size`, so the vector is
    // trimmed to match.
    der.resize(size);
    return der;
}

}  // namespace

// Returns false both for text that does not decode and for a failed add to the "ROOT" system
// store.
bool trust_test_authority(const std::string& pem) {
    const std::vector<BYTE> der = der_of(pem);
    return !der.empty() && CertAddEncodedCertificateToSystemStoreA(
                               "ROOT", der.data(), static_cast<DWORD>(der.size())) != FALSE;
}

void forget_test_authority(const std::string& pem) {
    const std::vector<BYTE> der = der_of(pem);
    if (der.empty()) {
        return;
    }
    // A certificate context is built so that CERT_FIND_EXISTING can find the identical certificate
    // in the store, not just one with the same name.
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (wanted == nullptr) {
        return;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (store != nullptr) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, wanted, nullptr);
        if (found != nullptr) {
            CertDeleteCertificateFromStore(found);  // frees `found`
        }
        CertCloseStore(store, 0);
    }
    // `wanted` is freed on every path after it was created, whether or not the store could be
    // opened.
    CertFreeCertificateContext(wanted);
}

}  // namespace platform
