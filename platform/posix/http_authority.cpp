// The authority that a test makes libcurl trust (platform/http_test_trust.h); empty in every
// program, as only the tests' library sets it.
#include <mutex>
#include <string>
#include <utility>

#include "platform/shared/internal.h"

namespace platform::detail {

namespace {

std::mutex authority_mutex;
std::string authority_pem;

}  // namespace

std::string http_test_authority() {
    std::lock_guard lock(authority_mutex);
    return authority_pem;
}

void set_http_test_authority(std::string pem) {
    std::lock_guard lock(authority_mutex);
    authority_pem = std::move(pem);
}

}  // namespace platform::detail
