// The console's pictures as the program carries them: each registered under its name, the same
// bytes as the file in console/pictures/, a well-formed PNG (every chunk's CRC right, IEND at the
// end) or ICO (directory entries laid out over the whole file) of the size the windows expect.
#include "console/console_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "ui/pictures.h"

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Reads four bytes starting at `at`, most significant first, the order PNG uses for lengths and
// sizes. Nothing is bounds-checked here, so callers must keep at + 4 within bytes.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    // Walks from the last byte down, so bytes 01 02 with width 2 give 0x0201, least significant
    // first as in ICO fields.
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only on a set bit. This is the bitwise reflected CRC-32 that
            // the check below compares with each chunk's stored CRC.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The size in IHDR after checking every chunk; a failure names what is wrong.
testing::AssertionResult png_size(std::string_view png, Size& size) {
    if (png.substr(0, 8) != kPngSignature) {
        return testing::AssertionFailure() << "no PNG signature";
    }
    std::size_t at = 8;
    bool first = true;
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, which is 12 bytes
    // beyond the data. The loop stops when fewer than 12 bytes remain.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = big_endian(png, at);
        // Written as length > size - at - 12 so no sum can overflow; the loop condition keeps the
        // subtraction from going below zero.
        if (length > png.size() - at - 12) {
            return testing::AssertionFailure() << "chunk at " << at << " runs past the end";
        }
        const std::string_view type = png.substr(at + 4, 4);
        // The CRC covers the type and the data but not the length field.
        if (crc32(png.substr(at + 4, 4 + length)) != big_endian(png, at + 8 + length)) {
            return testing::AssertionFailure() << "bad CRC in chunk " << type;
        }
        if (first) {
            if (type != "IHDR" || length != 13) {
                return testing::AssertionFailure() << "first chunk is not IHDR";
            }
            // IHDR's 13 data bytes begin with the width, then the height.
            size = {big_endian(png, at + 8), big_endian(png, at + 12)};
            first = false;
        }
        at += 12 + length;
        if (type == "IEND") {
            // The file must end exactly at the end of IEND.
            return at == png.size() ? testing::AssertionSuccess()
                                    : testing::AssertionFailure() << "bytes after IEND";
        }
    }
    return testing::AssertionFailure() << "no IEND";
}

// The sizes in an icon's directory after checking that its images fill the file in order,
// each a 32-bit DIB (header, colours, AND mask) or a PNG.
testing::AssertionResult ico_sizes(std::string_view ico, std::vector<Size>& sizes) {
    // The icon header is reserved 0, then type 1, then the image count.
    if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
        return testing::AssertionFailure() << "no icon header";
    }
    const std::size_t count = little_endian(ico, 4, 2);
    // Directory entries are 16 bytes each. The first image must start right after the directory,
    // and each later one right where the previous one ended.
    std::size_t next = 6 + 16 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t width = static_cast<unsigned char>(ico[entry]);
        const std::uint32_t height = static_cast<unsigned char>(ico[entry + 1]);
        const std::size_t bytes = little_endian(ico, entry + 8, 4);
        const std::size_t offset = little_endian(ico, entry + 12, 4);
        if (offset != next || bytes > ico.size() - offset) {
            return testing::AssertionFailure() << "image " << i << " out of place";
        }
        const std::string_view image = ico.substr(offset, bytes);
        // A width or height byte of 0 is read as 256.
        const Size size{width == 0 ? 256 : width, height == 0 ? 256 : height};
        if (image.substr(0, 8) == kPngSignature) {
            Size inner;
            if (!png_size(image, inner) || inner != size) {
                return testing::AssertionFailure() << "PNG image " << i << " does not match";
            }
        } else {
            // The AND mask has 1 bit per pixel, with rows padded to 32 bits. For a 128×128 image
            // the stride is 16, and the image must be 40 + 65536 + 2048 = 67624 bytes. The header
            // height is doubled because it counts the colour rows and the mask rows together.
            const std::size_t mask_stride = (size.first + 31) / 32 * 4;
            if (little_endian(image, 0, 4) != 40 || little_endian(image, 4, 4) != size.first ||
                little_endian(image, 8, 4) != 2 * size.second ||
                little_endian(image, 14, 2) != 32 ||
                bytes != 40 + size.first * size.second * 4 + mask_stride * size.second) {
                return testing::AssertionFailure() << "DIB image " << i << " does not match";
            }
        }
        sizes.push_back(size);
        next = offset + bytes;
    }
    return next == ico.size() ? testing::AssertionSuccess()
                              : testing::AssertionFailure() << "bytes after the last image";
}

TEST(ConsolePictures, EveryPictureIsRegisteredWellFormedAndOfItsSize) {
    console::register_console_pictures();
    const std::map<std::string_view, Size> png_sizes = {
        {console::kSwitchOnPicture, {72, 42}}, {console::kSwitchOffPicture, {72, 42}},
        {console::kInfoPicture, {32, 32}},     {console::kAboutPicture, {200, 150}},
        {console::kMessagePicture, {12, 12}},  {console::kTitleStripPicture, {748, 40}},
    };
    // There is one more picture than the PNG table lists: the tray icon, which is the one ICO.
    ASSERT_EQ(console::console_picture_names().size(), png_sizes.size() + 1);
    for (const std::string_view name : console::console_picture_names()) {
        SCOPED_TRACE(std::string(name));
        const std::string_view bytes = ui::picture_bytes(name);
        ASSERT_FALSE(bytes.empty());
        std::string file;
        ASSERT_TRUE(
            platform::read_file(std::string(SHOPDESK_PICTURE_DIR) + "/" + std::string(name), file));
        // The registered bytes must equal the file in the picture directory byte for byte.
        EXPECT_EQ(bytes, file) << "not the file's bytes";
        if (name == console::kTrayIconPicture) {
            std::vector<Size> sizes;
            ASSERT_TRUE(ico_sizes(bytes, sizes));
            ASSERT_FALSE(sizes.empty());
            // The icon's first directory entry must be the 128×128 image.
            EXPECT_EQ(sizes.front(), Size(128, 128));
        } else {
            Size size;
            ASSERT_TRUE(png_size(bytes, size));
            EXPECT_EQ(size, png_sizes.at(name));
        }
    }
    // The switch is told by its bytes: the two pictures must differ.
    EXPECT_NE(ui::picture_bytes(console::kSwitchOnPicture),
              ui::picture_bytes(console::kSwitchOffPicture));
    // An unregistered name yields empty bytes rather than failing.
    EXPECT_TRUE(ui::picture_bytes("none.png").empty());
}

}  // namespace
