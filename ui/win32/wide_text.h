// GBK text (code page 936) to and from the system's wide text, for the controls and boxes that
// take only wide text or that a system may answer in it.
#pragma once
#include <string>

namespace ui::win32 {

std::wstring wide_gbk(const std::string& text);
std::string gbk_wide(const std::wstring& text);

}  // namespace ui::win32
