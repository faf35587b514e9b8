// GBK <-> wide text and GBK paths -> wide paths for the Windows implementation.
#pragma once
#include <string>
#include <string_view>

namespace platform::detail {

std::wstring to_wide(std::string_view gbk);
std::string from_wide(std::wstring_view wide);
// Path for the wide API: '/' becomes '\' and duplicate separators collapse (a leading "\\" of
// a UNC or "\\?\" path is kept).
std::wstring wide_path(const std::string& gbk);

}  // namespace platform::detail
