// A small PNG encoder: 8-bit RGB, no interlace, every row with filter "none", the image data
// deflated by zlib. Enough for screenshots; no other library.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace ui::win32 {

// `pixels`: width * height values 0x00RRGGBB, top row first. The PNG file's bytes, or "" when
// the sizes do not fit (zero, or too large to encode).
std::string encode_png(int width, int height, std::span<const std::uint32_t> pixels);

}  // namespace ui::win32
