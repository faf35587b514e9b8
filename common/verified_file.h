// Files checked by their SHA-256 before they are used: a downloaded program is given its name only
// when its digest is the one published for it.
#pragma once
#include <string>
#include <string_view>

namespace helpers {

// Whether the file's SHA-256 is `sha256` (hex, ASCII case ignored); false for a missing file or
// an empty digest.
bool file_verifies(const std::string& path, std::string_view sha256);
// A finished download at `temporary`: when its digest matches it replaces `target` (an old file
// goes first) and true; otherwise it is removed and false (also when the rename fails).
bool install_verified_file(const std::string& temporary, const std::string& target,
                           std::string_view sha256);

}  // namespace helpers
