/*
 * Decodes 8-bit, non-interlaced PNG data into 0xAARRGGBB pixels and resamples such images by
 * averaging over area. decode_png walks the chunks once, collecting the header, palette,
 * transparency and the joined IDAT bytes. It then inflates them into a buffer sized exactly for
 * the filtered rows, undoes the row filters in place and expands each pixel to ARGB. scale_image
 * works out, for each axis separately, which source pixels each target pixel covers and by how
 * much, then combines both axes per pixel with alpha weighting. Every failure returns an empty
 * Image, never a partial one.
 */
#include "ui/win32/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ui::win32 {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// The caller guarantees four readable bytes at `at`. Example: bytes 00 00 01 2C give 300.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// `out` must already have exactly the expected size, and one Z_FINISH call inflates straight into
// it. Success means the buffer was filled completely. Z_OK and Z_BUF_ERROR are accepted alongside
// Z_STREAM_END because a full output buffer can stop inflate before it reaches the stream's end.
// Data that inflates to fewer bytes fails, and any excess beyond the buffer is ignored.
bool inflate_all(const std::string& in, std::vector<unsigned char>& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = (result == Z_STREAM_END || result == Z_BUF_ERROR || result == Z_OK) &&
                       stream.avail_out == 0;
    inflateEnd(&stream);
    return whole;
}

// Returns whichever of left (a), above (b) or upper-left (c) lies closest to a + b - c; ties
// prefer a, then b. Example: a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes the row filters in place; `data` holds each row's filter byte and then `stride` bytes.
bool unfilter(std::vector<unsigned char>& data, std::size_t stride, int height, int bpp) {
    // The first row sees a row of zeros above it, and bytes left of the first pixel count as zero.
    // bpp equals the channel count because every sample is one byte.
    std::vector<unsigned char> zero(stride, 0);
    const unsigned char* previous = zero.data();
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data.data() + static_cast<std::size_t>(y) * (stride + 1);
        const int filter = row[0];
        unsigned char* p = row + 1;
        for (std::size_t x = 0; x < stride; ++x) {
            // p[x - bpp] and previous[] are already unfiltered, so each byte is rebuilt from
            // reconstructed neighbours, as the filters require.
            const int a = x >= static_cast<std::size_t>(bpp) ? p[x - bpp] : 0;
            const int b = previous[x];
            const int c = x >= static_cast<std::size_t>(bpp) ? previous[x - bpp] : 0;
            int add = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    add = a;
                    break;
                case 2:
                    add = b;
                    break;
                case 3:
                    // The average uses integer division before it is added, for example (255 + 0)
                    // / 2 = 127.
                    add = (a + b) / 2;
                    break;
                case 4:
                    add = paeth(a, b, c);
                    break;
                default:
                    return false;
            }
            // Addition wraps modulo 256 through the cast: a filtered byte of 200 plus 100 gives
            // 44.
            p[x] = static_cast<unsigned char>(p[x] + add);
        }
        previous = p;
    }
    return true;
}

}  // namespace

bool is_png(std::string_view bytes) {
    return bytes.size() >= kSignature.size() && bytes.substr(0, kSignature.size()) == kSignature;
}

Image decode_png(std::string_view bytes) {
    Image image;
    if (!is_png(bytes)) {
        return image;
    }
    int width = 0;
    int height = 0;
    int depth = 0;
    int colour = -1;
    bool header = false;
    std::string compressed;
    std::vector<std::uint32_t> palette;
    std::vector<unsigned char> palette_alpha;
    int grey_key = -1;  // grey: the transparent value
    std::array<int, 3> rgb_key{-1, -1, -1};
    std::size_t at = kSignature.size();
    // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, which is skipped
    // and not checked. Fewer than 12 remaining bytes end the walk.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = big_endian(bytes, at);
        // Comparing against the remaining size, rather than computing at + 12 + length, keeps a
        // huge length from overflowing.
        if (length > bytes.size() - at - 12) {
            return image;
        }
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view body = bytes.substr(at + 8, length);
        at += 12 + length;
        if (type == "IHDR") {
            if (length != 13) {
                return image;
            }
            const std::uint32_t w = big_endian(body, 0);
            const std::uint32_t h = big_endian(body, 4);
            depth = static_cast<unsigned char>(body[8]);
            colour = static_cast<unsigned char>(body[9]);
            const int interlace = static_cast<unsigned char>(body[12]);
            // Depth must be 8, with colour type 0 (grey), 2 (RGB), 3 (palette), 4 (grey and alpha)
            // or 6 (RGBA). Bytes 10 and 11, the compression and filter methods, are not examined.
            // A later IHDR overwrites an earlier one.
            if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || depth != 8 ||
                interlace != 0 ||
                (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6)) {
                return image;
            }
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            header = true;
        } else if (type == "PLTE") {
            // At most 256 entries are kept and a trailing partial triple is ignored; a second PLTE
            // chunk appends to the first.
            for (std::size_t i = 0; i + 3 <= body.size() && palette.size() < 256; i += 3) {
                palette.push_back(argb(255, static_cast<unsigned char>(body[i]),
                                       static_cast<unsigned char>(body[i + 1]),
                                       static_cast<unsigned char>(body[i + 2])));
            }
        } else if (type == "tRNS") {
            // The chunk is read according to the colour type seen so far, so a tRNS that comes
            // before IHDR finds colour -1 and is ignored. For grey and RGB the keys are 16-bit
            // samples, and only their low bytes are used at depth 8.
            if (colour == 3) {
                palette_alpha.assign(body.begin(), body.end());
            } else if (colour == 0 && body.size() >= 2) {
                grey_key = static_cast<unsigned char>(body[1]);
            } else if (colour == 2 && body.size() >= 6) {
                rgb_key = {static_cast<unsigned char>(body[1]), static_cast<unsigned char>(body[3]),
                           static_cast<unsigned char>(body[5])};
            }
        } else if (type == "IDAT") {
            compressed.append(body);
        } else if (type == "IEND") {
            break;
        }
    }
    // Palette images without a PLTE chunk are refused here, before any inflating.
    if (!header || compressed.empty() || (colour == 3 && palette.empty())) {
        return image;
    }
    // Colour 0 and 3 have one byte per pixel, colour 2 three, colour 4 two, and colour 6 (the last
    // case) four.
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4;
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // Each row is one filter byte plus stride bytes. Example: 100 RGBA pixels wide and 50 rows
    // gives a stride of 400 and 401 * 50 = 20050 bytes.
    std::vector<unsigned char> data((stride + 1) * static_cast<std::size_t>(height));
    if (!inflate_all(compressed, data) || !unfilter(data, stride, height, channels)) {
        return image;
    }
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data.data() + static_cast<std::size_t>(y) * (stride + 1) + 1;
        std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + static_cast<std::size_t>(x) * channels;
            switch (colour) {
                case 0:
                    // grey_key stays -1 when there was no tRNS chunk, and no byte equals it, so
                    // every pixel is opaque.
                    out[x] = argb(p[0] == grey_key ? 0 : 255, p[0], p[0], p[0]);
                    break;
                case 2: {
                    const bool key = p[0] == rgb_key[0] && p[1] == rgb_key[1] && p[2] == rgb_key[2];
                    out[x] = argb(key ? 0 : 255, p[0], p[1], p[2]);
                    break;
                }
                case 3: {
                    // One index beyond the palette discards the whole image.
                    if (p[0] >= palette.size()) {
                        return Image{};
                    }
                    // Entries past the end of the tRNS data are opaque.
                    const unsigned alpha = p[0] < palette_alpha.size() ? palette_alpha[p[0]] : 255;
                    out[x] =
                        (palette[p[0]] & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
                    break;
                }
                case 4:
                    out[x] = argb(p[1], p[0], p[0], p[0]);
                    break;
                // Colour type 6: RGBA in file order.
                default:
                    out[x] = argb(p[3], p[0], p[1], p[2]);
                    break;
            }
        }
    }
    image.width = width;
    image.height = height;
    return image;
}

namespace {

// For each target position along one side: the source positions it covers and their weights.
struct Span {
    int first = 0;
    std::vector<double> weights;
};

// Shrinking 10 to 4 gives step 2.5. Target 1 covers [2.5, 5): first 2, weights 0.5, 1, 1.
// Enlarging 2 to 5 gives step 0.4. Target 2 takes floor(0.8 + 0.2) = source 1, and target 1 takes
// floor(0.4 + 0.2) = source 0, each with weight 1.
std::vector<Span> spans(int source, int target) {
    std::vector<Span> out(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (int t = 0; t < target; ++t) {
        double from = t * step;
        double to = from + step;
        if (step < 1.0) {
            // Enlarging: the nearest source pixel.
            from = std::min<double>(source - 1, std::floor(from + step / 2));
            to = from + 1;
        }
        Span& span = out[static_cast<std::size_t>(t)];
        span.first = static_cast<int>(std::floor(from));
        for (int s = span.first; s < source && s < to; ++s) {
            // The overlap of [from, to) with source pixel [s, s + 1), never negative.
            const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
            span.weights.push_back(std::max(0.0, covered));
        }
    }
    return out;
}

}  // namespace

// The same size returns a copy. Colour sums are weighted by alpha times area, so fully transparent
// pixels add no colour, while the output alpha is the plain area average. Example: shrinking
// opaque red 0xFFFF0000 beside transparent 0x00000000 to one pixel gives a = 255, total = 2, alpha
// 128, and red 255*255/255 = 255, so the result is 0x80FF0000.
Image scale_image(const Image& image, int width, int height) {
    Image out;
    if (image.empty() || width < 1 || height < 1 || width > kMaxImageSide ||
        height > kMaxImageSide) {
        return out;
    }
    if (width == image.width && height == image.height) {
        return image;
    }
    const std::vector<Span> xs = spans(image.width, width);
    const std::vector<Span> ys = spans(image.height, height);
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int ty = 0; ty < height; ++ty) {
        const Span& sy = ys[static_cast<std::size_t>(ty)];
        for (int tx = 0; tx < width; ++tx) {
            const Span& sx = xs[static_cast<std::size_t>(tx)];
            double a = 0;
            double r = 0;
            double g = 0;
            double b = 0;
            double total = 0;
            for (std::size_t j = 0; j < sy.weights.size(); ++j) {
                const std::uint32_t* row =
                    image.pixels.data() + static_cast<std::size_t>(sy.first + static_cast<int>(j)) *
                                              static_cast<std::size_t>(image.width);
                for (std::size_t i = 0; i < sx.weights.size(); ++i) {
                    const double w = sy.weights[j] * sx.weights[i];
                    const std::uint32_t p = row[sx.first + static_cast<int>(i)];
                    const double alpha = (p >> 24) * w;
                    a += alpha;
                    r += ((p >> 16) & 0xFF) * alpha;
                    g += ((p >> 8) & 0xFF) * alpha;
                    b += (p & 0xFF) * alpha;
                    total += w;
                }
            }
            std::uint32_t value = 0;
            // An area with no alpha at all stays transparent black, 0.
            if (a > 0 && total > 0) {
                const auto channel = [&](double sum) {
                    // The added 0.5 rounds to nearest before the cast truncates.
                    return static_cast<unsigned>(std::clamp(sum / a + 0.5, 0.0, 255.0));
                };
                value = argb(static_cast<unsigned>(std::clamp(a / total + 0.5, 0.0, 255.0)),
                             channel(r), channel(g), channel(b));
            }
            out.pixels[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(tx)] = value;
        }
    }
    return out;
}

}  // namespace ui::win32
