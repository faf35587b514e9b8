/*
 * Checks helpers::md5_hex against fixed hexadecimal digests: known strings, lengths on either side
 * of the one-block padding limit, multibyte text and every byte value, each compared as a
 * lowercase hex string.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Input bytes paired with the lowercase hexadecimal digest they must give.
struct DigestCase {
    std::string input;
    const char* digest;
};

TEST(Md5, MatchesTheReferenceDigests) {
    const DigestCase cases[] = {
        // RFC 1321, appendix A.5
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding boundary (the length field needs a second block from 56).
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
        // GBK bytes are hashed as bytes.
        {"上午", "9189a35a588170c38888f659e650b751"},
    };
    for (const auto& c : cases) {
        // The length is printed rather than the input, since some inputs are a thousand repeated
        // bytes.
        EXPECT_EQ(helpers::md5_hex(c.input), c.digest) << "length " << c.input.size();
    }
}

TEST(Md5, HashesEveryByteValueIncludingNul) {
    std::string bytes;
    // Byte values 0 through 255 in order; the leading zero byte means any handling that stopped at
    // a NUL would hash nothing.
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    EXPECT_EQ(helpers::md5_hex(bytes), "e2c865db4162bed963bfaa9ef6ac18f0");
}

}  // namespace
