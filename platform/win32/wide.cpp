/*
 * Converts between GBK byte strings and Windows wide strings through the codepage module's UTF-16
 * routines. It also turns GBK paths into wide paths with backslash separators.
 */
#include "platform/win32/wide.h"

#include "platform/codepage.h"

namespace platform::detail {

std::wstring to_wide(std::string_view gbk) {
    const std::u16string text = gbk_to_utf16(gbk);
    // Each UTF-16 unit is copied into the wide string one by one.
    return std::wstring(text.begin(), text.end());
}

std::string from_wide(std::wstring_view wide) {
    return utf16_to_gbk(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring wide_path(const std::string& gbk) {
    const std::wstring raw = to_wide(gbk);
    std::wstring out;
    out.reserve(raw.size());
    for (wchar_t c : raw) {
        if (c == L'/') {
            c = L'\\';
        }
        // Only a leading pair of separators survives (UNC and "\\?\" paths).
        if (c == L'\\' && out.size() > 1 && out.back() == L'\\') {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace platform::detail
