// SHA-256 digest (FIPS 180-4) of a byte string, as 64 lower-case hex digits.
#pragma once
#include <string>
#include <string_view>

namespace helpers {

std::string sha256_hex(std::string_view bytes);

}  // namespace helpers
