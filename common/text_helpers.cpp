// Text cutting: positions from 1 are converted to the 0-based byte offsets of gbk::.
#include "common/text_helpers.h"

#include <algorithm>

#include "common/gbk_text.h"

namespace helpers {

std::string text_after_last(std::string_view text, std::string_view separator,
                            std::optional<int> start, bool ignore_case) {
    if (separator.empty() || text.empty()) {
        return {};
    }
    const long long limit = start ? *start : static_cast<long long>(text.size());
    // The separator must end at a 1-based position before `start`, i.e. at a 0-based end
    // offset of at most start - 1.
    if (limit < 1) {
        return {};
    }
    const std::size_t end = static_cast<std::size_t>(
        std::min<long long>(limit - 1, static_cast<long long>(text.size())));
    std::size_t found;
    if (ignore_case) {
        // The ASCII fold keeps every byte position, so offsets in the folded texts hold.
        found = gbk::rfind(gbk::to_lower_ascii(text), gbk::to_lower_ascii(separator), end);
    } else {
        found = gbk::rfind(text, separator, end);
    }
    if (found == gbk::npos) {
        return {};
    }
    return std::string(text.substr(found + separator.size()));
}

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start, bool ignore_case) {
    static constexpr std::string_view kQuoteToken = "#引号";
    const std::string left_marker = gbk::replace_all(left, kQuoteToken, "\"");
    const std::string right_marker = gbk::replace_all(right, kQuoteToken, "\"");
    if (left_marker.empty() || right_marker.empty()) {
        return {};
    }
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from > text.size()) {
        return {};
    }
    const auto find = [&](std::string_view needle, std::size_t at) {
        return ignore_case ? gbk::find_nocase(text, needle, at) : gbk::find(text, needle, at);
    };
    std::size_t a = find(left_marker, from);
    if (a == gbk::npos) {
        return {};
    }
    a += left_marker.size();
    const std::size_t b = find(right_marker, a);
    if (b == gbk::npos) {
        return {};
    }
    return std::string(text.substr(a, b - a));
}

}  // namespace helpers
