/*
 * Encodes 0x00RRGGBB pixels as an 8-bit RGB PNG. Each row becomes a filter byte 0 followed by R,
 * G, B bytes, and the whole buffer is deflated by one compress2 call. The result is wrapped in
 * IHDR, IDAT and IEND chunks, each with its length and CRC. Every failure gives an empty string.
 */
#include "ui/win32/png_writer.h"

#include <zlib.h>

#include <vector>

namespace ui::win32 {
namespace {

void put32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// The CRC covers the type and data but not the length, which is why `start` is taken after the
// length is written.
void chunk(std::string& out, const char type[4], const unsigned char* data, std::size_t size) {
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4));
    put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode_png(int width, int height, std::span<const std::uint32_t> pixels) {
    // The 16384 limit keeps the raw buffer, 16384 * (16384 * 3 + 1), about 805 MB, within the
    // 32-bit uLong that zlib uses on Windows. Example: 800 x 600 gives rows of 2401 bytes and
    // 1,440,600 bytes in all.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 3 + 1;
    std::vector<unsigned char> raw(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* row = raw.data() + stride * static_cast<std::size_t>(y);
        row[0] = 0;  // filter: none
        const std::uint32_t* src = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // The top byte of each value is dropped, since the PNG has no alpha channel.
            row[1 + 3 * x] = static_cast<unsigned char>((src[x] >> 16) & 0xFF);
            row[2 + 3 * x] = static_cast<unsigned char>((src[x] >> 8) & 0xFF);
            row[3 + 3 * x] = static_cast<unsigned char>(src[x] & 0xFF);
        }
    }
    // compressBound is the worst case, so one call always has room. compress2 then replaces
    // packed_size with the real length, and that length is the one written into IDAT.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK) {
        return {};
    }

    std::string out("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    const auto be = [](unsigned char* p, std::uint32_t v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    };
    be(header, static_cast<std::uint32_t>(width));
    be(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // colour type: RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // filter method
    header[12] = 0;  // no interlace
    chunk(out, "IHDR", header, sizeof header);
    chunk(out, "IDAT", packed.data(), packed_size);
    chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace ui::win32
