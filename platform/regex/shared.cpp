// What the two engines share: the GBK <-> native text conversion (UTF-8 or UTF-16, picked by the
// native string type) and the pattern last given to prepare().
#include "platform/codepage.h"
#include "platform/regex/regex_engine.h"

namespace platform::regex {

namespace {

// One overload serves each build; the other one is left unused.
[[maybe_unused]] void native_from_gbk(std::string_view gbk, std::string& out) {
    out = platform::gbk_to_utf8(gbk);
}
[[maybe_unused]] void native_from_gbk(std::string_view gbk, std::u16string& out) {
    out = platform::gbk_to_utf16(gbk);
}
[[maybe_unused]] std::string gbk_from_native(std::string_view text) {
    return platform::utf8_to_gbk(text);
}
[[maybe_unused]] std::string gbk_from_native(std::u16string_view text) {
    return platform::utf16_to_gbk(text);
}

}  // namespace

NativeString from_gbk(std::string_view gbk) {
    try {
        NativeString out;
        native_from_gbk(gbk, out);
        return out;
    } catch (...) {
        return {};
    }
}

std::string to_gbk(NativeView text) {
    try {
        return gbk_from_native(text);
    } catch (...) {
        return {};
    }
}

NativeString Engine::pattern() const {
    try {
        return pattern_;
    } catch (...) {
        return {};
    }
}

}  // namespace platform::regex
