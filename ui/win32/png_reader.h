// A small PNG decoder for the pictures the programs carry: 8-bit grey, grey with alpha, RGB,
// RGBA and palette images (with their transparency chunk), not interlaced; the image data
// inflated by zlib. Anything else, or a damaged file, decodes to nothing.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace ui::win32 {

// Pixels as 0xAARRGGBB (straight alpha), top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool empty() const { return pixels.empty(); }
};

// The largest side decoded; larger images are refused.
inline constexpr int kMaxImageSide = 4096;

bool is_png(std::string_view bytes);
// An empty image when the bytes are no PNG this decoder reads.
Image decode_png(std::string_view bytes);
// The image resampled to width x height (each target pixel the alpha-weighted average of the
// source area it covers); empty for an empty image or a size below 1.
Image scale_image(const Image& image, int width, int height);

}  // namespace ui::win32
