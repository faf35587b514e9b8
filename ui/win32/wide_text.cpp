/*
 * Converts between GBK and wide text with two calls each way: the first measures and the second
 * writes. An empty or failed conversion gives an empty string.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace ui::win32 {

std::wstring wide_gbk(const std::string& text) {
    // The explicit length, rather than -1, keeps embedded zero bytes and puts no terminator in the
    // result.
    const int n =
        MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) {
        MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    }
    return out;
}

std::string gbk_wide(const std::wstring& text) {
    const int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0) {
        WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    }
    return out;
}

}  // namespace ui::win32
