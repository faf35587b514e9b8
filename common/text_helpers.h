// Two text-cutting routines on GBK texts. Positions count bytes from 1 (a double-byte character
// counts as two); every search is DBCS-aware (through gbk::) and the case flag folds ASCII
// letters only. A missing (or empty) marker gives the empty text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace helpers {

// The text after the last `separator` that ends before position `start` (default: the text's
// length, so a separator forming the last character is not taken): "a.b.c" -> "c",
// "a.b." -> "b.". "" when there is none.
std::string text_after_last(std::string_view text, std::string_view separator,
                            std::optional<int> start = std::nullopt, bool ignore_case = false);

// The text between the first `left` marker found at or after position `start` and the first
// `right` marker after it. In both markers "#引号" stands for a double quote. "" when either
// marker is missing.
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start = 1, bool ignore_case = false);

}  // namespace helpers
