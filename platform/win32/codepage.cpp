// GBK <-> UTF-16 on Windows: MultiByteToWideChar / WideCharToMultiByte with code page 936.
// Invalid input is handled character by character so that the result matches the Linux side:
// a lead byte that does not form a character with the next byte becomes U+FFFD and the next
// byte is read again on its own.
#include "platform/codepage.h"

#include <windows.h>

namespace platform {

namespace {

constexpr UINT kGbk = 936;

bool convert_strict(const char* bytes, int length, std::u16string& out) {
    const int needed = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    const int written = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, length,
                                            reinterpret_cast<wchar_t*>(out.data() + start), needed);
    if (written != needed) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace

std::u16string gbk_to_utf16(std::string_view gbk) {
    std::u16string out;
    if (gbk.empty()) {
        return out;
    }
    if (convert_strict(gbk.data(), static_cast<int>(gbk.size()), out)) {
        return out;
    }
    out.clear();
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
        } else if (byte >= 0x81 && byte <= 0xFE && i + 1 < gbk.size() &&
                   convert_strict(gbk.data() + i, 2, out)) {
            i += 2;
        } else if (!(byte >= 0x81 && byte <= 0xFE) && convert_strict(gbk.data() + i, 1, out)) {
            ++i;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
        }
    }
    return out;
}

std::string utf16_to_gbk(std::u16string_view text) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    // A character outside the BMP (a surrogate pair) has no GBK form and becomes one '?', as
    // does a lone surrogate; the converter would give one '?' per unit.
    std::u16string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            if (folded.empty()) {
                folded.assign(text.substr(0, i));
            }
            if (text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                ++i;
            }
            folded.push_back(u'?');
        } else if (!folded.empty()) {
            folded.push_back(text[i]);
        }
    }
    if (!folded.empty()) {
        text = folded;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // No best-fit mappings: a character without a GBK form becomes '?' instead of a look-alike.
    const int needed =
        WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, "?", nullptr);
    if (needed <= 0) {
        return std::string(text.size(), '?');
    }
    out.resize(static_cast<std::size_t>(needed));
    const int written = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, length, out.data(),
                                            needed, "?", nullptr);
    if (written <= 0) {
        return std::string(text.size(), '?');
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace platform

namespace platform {

bool codepage_to_utf16(unsigned codepage, std::string_view bytes, std::u16string& out) {
    switch (codepage) {
        case 936:
            out = gbk_to_utf16(bytes);
            return true;
        case 65001:
        case 54936:
        case 950:
        case 932:
        case 949:
        case 28591:
        case 1252:
            break;
        default:
            return false;
    }
    std::u16string text;
    if (!bytes.empty()) {
        const int length = static_cast<int>(bytes.size());
        const int needed = MultiByteToWideChar(codepage, 0, bytes.data(), length, nullptr, 0);
        if (needed <= 0) {
            return false;
        }
        text.resize(static_cast<std::size_t>(needed));
        if (MultiByteToWideChar(codepage, 0, bytes.data(), length,
                                reinterpret_cast<wchar_t*>(text.data()), needed) != needed) {
            return false;
        }
    }
    out = std::move(text);
    return true;
}

std::string argument_to_gbk(const char* argument) {
    return argument != nullptr ? std::string(argument) : std::string();
}

}  // namespace platform
