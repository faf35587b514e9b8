// Code page 936 (GBK) <-> Unicode. Exact for the GBK user-defined area (AC F3 <-> U+E10E,
// FA E4 <-> U+E333 ...) and for 0x80 <-> U+20AC. Linux: ICU converter "windows-936-2000";
// Windows: MultiByteToWideChar / WideCharToMultiByte with code page 936.
// Invalid GBK input becomes U+FFFD; characters without a GBK form become '?'.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::u16string gbk_to_utf16(std::string_view gbk);
std::string utf16_to_gbk(std::u16string_view text);
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

}  // namespace platform
