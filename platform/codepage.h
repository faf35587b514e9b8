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
// A command-line argument as GBK: Windows hands a program its arguments in the ANSI code page
// (936), Linux in UTF-8.
std::string argument_to_gbk(const char* argument);
// Bytes in one of a few code pages (65001 UTF-8, 54936 GB18030, 936 GBK, 950 Big5, 932
// Shift_JIS, 949 Korean, 28591 Latin-1, 1252 Western) to UTF-16; invalid input becomes U+FFFD.
// False, and `out` untouched, for any other code page.
bool codepage_to_utf16(unsigned codepage, std::string_view bytes, std::u16string& out);

}  // namespace platform
