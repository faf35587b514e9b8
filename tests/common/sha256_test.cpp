/*
 * Checks helpers::sha256_hex against known digests, each written as 64 lowercase hex characters.
 * The inputs are the standard examples, lengths around the 64-byte block edge, and GBK text read
 * as raw bytes.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: the input bytes and the digest that sha256_hex must return, compared as an exact
// string, so the hex must be lowercase.
struct DigestCase {
    std::string input;
    const char* digest;
};

// At 64 bytes the message fills a whole block, so the 0x80 byte and the length go into a second
// block. 1000 bytes runs many blocks.
TEST(Sha256, MatchesTheReferenceDigests) {
    const DigestCase cases[] = {
        // FIPS 180-4 examples
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the padding boundary (the length field needs a second block from 56).
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
        // GBK bytes are hashed as bytes.
        {"上午", "83c651b13ef4c71a391f5de46bc47052d6927d329329b1af3d759121a84e5cd0"},
    };
    for (const auto& c : cases) {
        // The message gives only the length, because the input may be long or not printable.
        EXPECT_EQ(helpers::sha256_hex(c.input), c.digest) << "length " << c.input.size();
    }
}

}  // namespace
