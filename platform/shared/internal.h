// Helpers shared by the Linux and Windows implementations of platform/ (not for other modules).
// - UTF-8 <-> UTF-16 done here, so that both platforms treat broken input the same way
//   (malformed UTF-8 and lone surrogates become U+FFFD);
// - GBK-aware path tail handling (a trail byte of a double-byte character can be 0x5C '\');
// - the OS hooks the shared clock and fault code call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform::detail {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view text);

// True when the last character of the GBK text is '\' or '/' (not the trail byte of a
// double-byte character).
bool ends_with_separator(std::string_view gbk);
// Removes final separators, but keeps a root ("/", "\", "C:\") whole.
std::string strip_final_separators(std::string gbk);
// ASCII-letter case-insensitive comparison of GBK texts; bytes of double-byte characters
// compare exactly.
bool equals_nocase(std::string_view a, std::string_view b);

// Real time: milliseconds since 1970-01-01 UTC, and the real local civil time.
std::int64_t real_epoch_ms();
LocalDateTime real_local_now();

// Writes the error box to standard error as UTF-8: the caption line, then the text (CRLF
// becomes LF), ending with a line break. Unbuffered, safe while the process is failing.
void write_error_box_to_stderr(const std::string& caption, const std::string& text);
// Raw write of bytes to standard error (OS call, no stdio buffer).
void write_stderr(std::string_view bytes);

// Linux: the certificate authority (PEM) that libcurl trusts instead of the system's; empty
// unless a test set it through platform/http_test_trust.h (a library no program links).
std::string http_test_authority();
void set_http_test_authority(std::string pem);

}  // namespace platform::detail
