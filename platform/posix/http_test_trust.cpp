// Linux side of platform/http_test_trust.h: the authority is handed to libcurl by http.cpp.
#include "platform/http_test_trust.h"

#include "platform/shared/internal.h"

namespace platform {

bool trust_test_authority(const std::string& pem) {
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        return false;
    }
    detail::set_http_test_authority(pem);
    return true;
}

void forget_test_authority(const std::string&) {
    detail::set_http_test_authority({});
}

}  // namespace platform
