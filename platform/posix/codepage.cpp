// GBK <-> UTF-16 on Linux through ICU's "windows-936-2000" converter, which has Windows'
// mappings for the user-defined area (glibc's iconv rejects those bytes) and 0x80 <-> U+20AC.
// Converters are not thread-safe, so a small mutex-guarded pool hands one to each caller (no
// thread_local: a thread-local destructor would pin the plug-in library in memory).
#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

class ConverterPool {
  public:
    ConverterPtr take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                ConverterPtr converter = std::move(free_.back());
                free_.pop_back();
                return converter;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        ConverterPtr converter(ucnv_open("windows-936-2000", &status));
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // Invalid or unassigned GBK becomes U+FFFD; Unicode without a GBK form becomes '?'.
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                            nullptr, &status);
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                              nullptr, &status);
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
        ucnv_setFallback(converter.get(), false);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        return converter;
    }

    void give_back(ConverterPtr converter) {
        if (!converter) {
            return;
        }
        ucnv_reset(converter.get());
        std::lock_guard lock(mutex_);
        if (free_.size() < 16) {
            free_.push_back(std::move(converter));
        }
    }

  private:
    std::mutex mutex_;
    std::vector<ConverterPtr> free_;
};

ConverterPool& pool() {
    static ConverterPool instance;
    return instance;
}

// Borrowed converter, returned to the pool at the end of the scope.
class Borrowed {
  public:
    Borrowed() : converter_(pool().take()) {}
    ~Borrowed() { pool().give_back(std::move(converter_)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    UConverter* get() const { return converter_.get(); }

  private:
    ConverterPtr converter_;
};

}  // namespace

std::u16string gbk_to_utf16(std::string_view gbk) {
    if (gbk.empty()) {
        return {};
    }
    Borrowed converter;
    if (converter.get() == nullptr) {
        return std::u16string(gbk.size(), u'\uFFFD');
    }
    // Every GBK byte gives at most one UTF-16 unit.
    std::u16string out(gbk.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), gbk.data(),
                      static_cast<int32_t>(gbk.size()), &status);
    if (U_FAILURE(status)) {
        return std::u16string(gbk.size(), u'\uFFFD');
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string utf16_to_gbk(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    Borrowed converter;
    if (converter.get() == nullptr) {
        return std::string(text.size(), '?');
    }
    // Every UTF-16 unit gives at most two GBK bytes.
    std::string out(text.size() * 2 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return std::string(text.size(), '?');
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace platform

namespace platform {

bool codepage_to_utf16(unsigned codepage, std::string_view bytes, std::u16string& out) {
    const char* name = nullptr;
    switch (codepage) {
        case 65001:
            name = "UTF-8";
            break;
        case 54936:
            name = "GB18030";
            break;
        case 936:
            out = gbk_to_utf16(bytes);
            return true;
        case 950:
            name = "windows-950-2000";
            break;
        case 932:
            name = "ibm-943_P15A-2003";
            break;
        case 949:
            name = "windows-949-2000";
            break;
        case 28591:
            name = "ISO-8859-1";
            break;
        case 1252:
            name = "windows-1252";
            break;
        default:
            return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return false;
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &status);
    // A byte gives at most two UTF-16 units (a 4-byte GB18030 or UTF-8 sequence gives two).
    std::u16string text(bytes.size() * 2 + 1, u'\0');
    const int32_t length =
        ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return false;
    }
    text.resize(static_cast<std::size_t>(length));
    out = std::move(text);
    return true;
}

std::string argument_to_gbk(const char* argument) {
    return argument != nullptr ? utf8_to_gbk(argument) : std::string();
}

}  // namespace platform
