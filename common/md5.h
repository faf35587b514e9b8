// MD5 digest (RFC 1321) of a byte string, as 32 lower-case hex digits.
#pragma once
#include <string>
#include <string_view>

namespace helpers {

std::string md5_hex(std::string_view bytes);

}  // namespace helpers
