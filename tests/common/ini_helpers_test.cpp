// INI helpers: the escape codec, the section and key listings and the text-editing deletes,
// including their deliberate quirks and the cases where they must keep the file intact.
#include "common/ini_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Names = std::vector<std::string>;

const std::string kPlugin(ini::kPluginLineBreakToken);
const std::string kConsole(ini::kConsoleLineBreakToken);

std::string encode(const std::string& text, const std::string& token) {
    return ini::escape_ini_value(text, 1, token);
}
std::string decode(const std::string& text, const std::string& token) {
    return ini::escape_ini_value(text, 0, token);
}

TEST(EscapeIniValue, TokensAreTheirGbkBytes) {
    EXPECT_EQ(kPlugin, "/\xbb\xbb\xd0\xd0/"s);
    EXPECT_EQ(kConsole, "\\\xbb\xbb\xd0\xd0\\"s);
    EXPECT_EQ(ini::kDeleteMarker.size(), 20u);
}

TEST(EscapeIniValue, EncodesAndDecodesInBothDeliverables) {
    struct Case {
        std::string text;
        std::string encoded_with_token_x;  // "X" stands for the line-break token
        std::string decoded;               // decode(encode(text))
    };
    const std::vector<Case> cases = {
        {"a=b\r\n[c]", "a\\d\\bX\\z\\c\\y\\", "a=b\r\n[c]"},
        {"a\rb\nc\n\r", "a\rb\nc\n\r", "a\rb\nc\n\r"},           // lone CR and LF stay
        {"\\z\\1\\y\\2\\d\\3", "\\z\\1\\y\\2\\d\\3", "[1]2=3"},  // escapes written literally
        {"\\d=", "\\d\\d\\", "=d\\"},                            // decoder takes "\d\" first
        {"乕[乚]乗\\", "乕\\z\\乚\\y\\乗\\", "乕[乚]乗\\"},      // second bytes left alone
        {"", "", ""},
    };
    for (const std::string& token : {kPlugin, kConsole}) {
        for (const Case& c : cases) {
            std::string expected;
            for (char ch : c.encoded_with_token_x) {
                expected += ch == 'X' ? token : std::string(1, ch);
            }
            const std::string encoded = encode(c.text, token);
            EXPECT_EQ(encoded, expected) << testing::PrintToString(c.text);
            EXPECT_EQ(decode(encoded, token), c.decoded) << testing::PrintToString(c.text);
        }
        // The token itself written in a text comes back as a line break.
        EXPECT_EQ(decode(encode("a" + token + "b", token), token), "a\r\nb");
    }
}

TEST(EscapeIniValue, AnyModeButOneDecodes) {
    for (int mode : {0, 2, -1}) {
        EXPECT_EQ(ini::escape_ini_value("\\z\\x\\y\\/换行/", mode, kPlugin), "[x]\r\n");
    }
    // A second byte '\' starts no escape: 乗 is 81 5C.
    EXPECT_EQ(decode("乗z\\", kPlugin), "乗z\\");
    EXPECT_EQ(decode("乗y\\", kConsole), "乗y\\");
    // But a lead byte before "\d\" stands alone, as the encoder leaves it before "=" (81 is a
    // character of its own before "="): "乗d\" holds a backslash and encodes as "\x81=" does.
    EXPECT_EQ(decode("乗d\\", kConsole), "\x81=");
    EXPECT_EQ(encode("\x81=", kConsole), "乗d\\");
}

// The old decoder: each code replaced over the whole text in turn (the reference for stored
// texts that hold no overlapping codes).
std::string old_decode(const std::string& text, const std::string& token) {
    std::string out = gbk::replace_all(text, token, "\r\n");
    out = gbk::replace_all(out, "\\z\\", "[");
    out = gbk::replace_all(out, "\\y\\", "]");
    return gbk::replace_all(out, "\\d\\", "=");
}

// Texts that the old decoder gave back changed although they hold no
// backslash.
TEST(EscapeIniValue, DecodingInvertsTheEncoder) {
    struct Case {
        std::string text;
        std::string encoded_with_token_x;  // "X" stands for the line-break token
    };
    const std::vector<Case> cases = {
        {"]z=", "\\y\\z\\d\\"},      // the old decoder found \z\ inside: "\y[d\"
        {"=y]", "\\d\\y\\y\\"},      // ... \y\ inside: "\d]y\"
        {"=z]", "\\d\\z\\y\\"},      // ... \z\ inside
        {"a=z[b", "a\\d\\z\\z\\b"},  // ... \z\ inside
        {"]d=", "\\y\\d\\d\\"},
        {"=d]", "\\d\\d\\y\\"},
        {"]y[", "\\y\\y\\z\\"},
        {"[z]y]", "\\z\\z\\y\\y\\y\\"},
        {"\x81=", "\x81\\d\\"},  // a lone lead byte before "=" (paired with the "\" by the old one)
        {"a\x81=b", "a\x81\\d\\b"},
        {"\x81==", "\x81\\d\\\\d\\"},
        {"\x81\x81\x81=", "\x81\x81\x81\\d\\"},  // a pair, then a lone lead byte
        {"\x81\x81=", "\x81\x81\\d\\"},          // a pair, then "="
        {"\x81\r\n", "\x81X"},                   // a lone lead byte before a line break
        {"\x81\r\n=", "\x81X\\d\\"},
        {"\x81[", "\x81["},  // a pair: not escaped
        {"\x81]=", "\x81]\\d\\"},
        {"乗=", "乗\\d\\"},  // 81 5C, then "="
        {"乗[z]", "乗\\z\\z\\y\\"},
        {"\xfe", "\xfe"},  // a lone lead byte at the end
        {"\r\n\r\n", "XX"},
    };
    for (const std::string& token : {kPlugin, kConsole}) {
        for (const Case& c : cases) {
            std::string expected;
            for (char ch : c.encoded_with_token_x) {
                expected += ch == 'X' ? token : std::string(1, ch);
            }
            const std::string encoded = encode(c.text, token);
            EXPECT_EQ(encoded, expected) << testing::PrintToString(c.text);
            for (int mode : {0, 2, -1}) {
                EXPECT_EQ(ini::escape_ini_value(encoded, mode, token), c.text)
                    << testing::PrintToString(c.text) << " mode " << mode;
            }
        }
    }
}

// Calls `visit` with every text of 0 to max_pieces pieces of `alphabet`.
template <typename Visit>
void for_each_text(const std::vector<std::string>& alphabet, std::size_t max_pieces, Visit visit) {
    std::vector<std::size_t> digits;
    for (std::size_t length = 0; length <= max_pieces; ++length) {
        digits.assign(length, 0);
        while (true) {
            std::string text;
            for (std::size_t d : digits) {
                text += alphabet[d];
            }
            visit(text);
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size()) {
                digits[i++] = 0;
            }
            if (i == length) {
                break;
            }
        }
    }
}

// Stored texts decode as before wherever no two codes (or tokens) overlap: every text of up to 7
// pieces of an alphabet without lead bytes (but the token's).
TEST(EscapeIniValue, StoredTextsDecodeAsBeforeWhereUnambiguous) {
    for (const std::string& token : {kPlugin, kConsole}) {
        const std::vector<std::string> alphabet = {"\\", "z", "y", "d", "a", token};
        const std::vector<std::string> codes = {token, "\\z\\", "\\y\\", "\\d\\"};
        std::size_t compared = 0;
        for_each_text(alphabet, 7, [&](const std::string& text) {
            // Every occurrence of a code as [begin, end); overlapping ones make it ambiguous.
            std::vector<std::pair<std::size_t, std::size_t>> found;
            for (const std::string& code : codes) {
                for (std::size_t at = text.find(code); at != std::string::npos;
                     at = text.find(code, at + 1)) {
                    found.emplace_back(at, at + code.size());
                }
            }
            std::sort(found.begin(), found.end());
            for (std::size_t i = 1; i < found.size(); ++i) {
                if (found[i].first < found[i - 1].second) {
                    return;
                }
            }
            ++compared;
            EXPECT_EQ(decode(text, token), old_decode(text, token)) << testing::PrintToString(text);
        });
        EXPECT_GT(compared, 100000u);
    }
}

// Every text of up to 5 pieces of an alphabet of the bytes that matter: the decoder gives a text
// that encodes to the same bytes again, and gives back the very text encoded when that holds no
// backslash character and not the token (the only ways for two texts to share an encoding).
TEST(EscapeIniValue, ExhaustiveRoundTripOverShortTexts) {
    for (const std::string& token : {kPlugin, kConsole}) {
        const std::vector<std::string> alphabet = {
            "\\",   "[",  "]",   "=", "y", "z", "d",
            "\x81",  // a lead byte that is no second byte
            "\xb0",  // a lead byte that is a second byte too
            "\r",   "\n", token,
        };
        std::size_t round_trips = 0;
        int mode = 0;
        for_each_text(alphabet, 5, [&](const std::string& text) {
            mode = mode == 0 ? 2 : mode == 2 ? -1 : 0;  // every decoding mode in turn
            const std::string encoded = ini::escape_ini_value(text, 1, token);
            const std::string decoded = ini::escape_ini_value(encoded, mode, token);
            EXPECT_EQ(encode(decoded, token), encoded) << testing::PrintToString(text);
            if (gbk::find(text, "\\") == gbk::npos && gbk::find(text, token) == gbk::npos) {
                ++round_trips;
                EXPECT_EQ(decoded, text) << testing::PrintToString(text);
            }
        });
        EXPECT_GT(round_trips, 50000u);
    }
}

// The token-only decoding (values whose one code is the line-break token, "[", "]" and "="
// written as they are): the same two properties over short texts, with lead bytes before the
// token and the pieces the token is made of.
TEST(EscapeIniValue, TokenOnlyDecodingRoundTripsOverShortTexts) {
    for (const std::string& token : {kPlugin, kConsole}) {
        const std::vector<std::string> alphabet = {
            "\\", "/", "=", "[", "d", "换行", "\x81", "\xb0", "\r", "\n", token,
        };
        const auto encode_breaks = [&](const std::string& text) {
            return gbk::replace_all(text, "\r\n", token);
        };
        std::size_t round_trips = 0;
        for_each_text(alphabet, 5, [&](const std::string& text) {
            const std::string encoded = encode_breaks(text);
            const std::string decoded = ini::decode_line_break_token(encoded, token);
            EXPECT_EQ(encode_breaks(decoded), encoded) << testing::PrintToString(text);
            if (gbk::find(text, "\\") == gbk::npos && gbk::find(text, "/") == gbk::npos &&
                gbk::find(text, token) == gbk::npos) {
                ++round_trips;
                EXPECT_EQ(decoded, text) << testing::PrintToString(text);
            }
        });
        EXPECT_GT(round_trips, 10000u);
    }
    EXPECT_EQ(ini::decode_line_break_token("a\\z\\\\d\\" + kConsole, kConsole), "a\\z\\\\d\\\r\n");
    EXPECT_EQ(ini::decode_line_break_token("\x81" + kConsole + "b", kConsole), "\x81\r\nb");
}

TEST(EscapeIniValue, MegabyteTextRoundTrips) {
    std::string text;
    while (text.size() < (1u << 20)) {
        text += "[k]=v\r\n乗乕";
    }
    const std::string encoded = encode(text, kPlugin);
    for (const char* special : {"[", "]", "=", "\r\n"}) {
        EXPECT_FALSE(gbk::contains(encoded, special)) << special;
    }
    EXPECT_EQ(decode(encoded, kPlugin), text);
}

// ---------------------------------------------------------------------------------------------

class IniHelpersTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = platform::temp_directory() + "\\ini_helpers_test_" + std::to_string(rd()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ASSERT_TRUE(platform::make_directories(dir_));
        ini::clear_cache();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(platform::native_path(dir_), ec);
        ini::clear_cache();
    }

    std::string fresh_path() { return dir_ + "\\f" + std::to_string(++counter_) + ".ini"; }
    std::string file_with(const std::string& bytes) {
        const std::string path = fresh_path();
        EXPECT_TRUE(platform::write_file_atomic(path, bytes));
        return path;
    }
    static std::optional<std::string> bytes_of(const std::string& path) {
        std::string bytes;
        if (!platform::read_file(path, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }

    std::string dir_;
    int counter_ = 0;
};

TEST_F(IniHelpersTest, ListSections) {
    struct Case {
        std::string file;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"[a]\r\nk=v\r\n[b]\r\n", {"a", "b"}},
        {"[a|b]\r\n[c]\r\n", {"a", "b", "c"}},     // "|" splits a name
        {"[]\r\n[a]\r\n", {"a"}},                  // "[]" first adds nothing
        {"[a]\r\n[]\r\n[b]\r\n", {"a", "", "b"}},  // ... later an empty entry
        {"[a]\r\n[]\r\n", {"a"}},                  // ... last an empty piece, dropped
        {" [x]\r\n[y\r\nk=[v]\r\n", {}},           // not at the line start / no ']'
        {"[a]tail\r\n[a]\r\n", {"a", "a"}},
        {"[a]\n[b]", {"a", "b"}},
        {"[a]\r\n\0[b]\r\n"s, {"a"}},          // NUL ends the reading
        {"[a]\r\n\x1a[b]\r\n", {"a"}},         // so does ^Z
        {"[乚]\r\n[亅x]\r\n", {"乚", "亅x"}},  // second bytes ']' and '|'
        {"", {}},
    };
    for (const Case& c : cases) {
        Names out = {"stale"};
        ini::list_ini_sections(file_with(c.file), out);
        EXPECT_EQ(out, c.expected) << testing::PrintToString(c.file);
    }
    Names out = {"kept"};
    ini::list_ini_sections(dir_ + "\\missing.ini", out);
    EXPECT_EQ(out, Names{"kept"});
}

// The one-pass listing against what it replaces: list_ini_sections, then read_values for each
// listed name.
struct Listed {
    std::string name;
    std::vector<std::string> values;
    bool operator==(const Listed&) const = default;
};
using ListedEntries = std::vector<Listed>;

void PrintTo(const Listed& listed, std::ostream* os) {
    *os << testing::PrintToString(listed.name) << " " << testing::PrintToString(listed.values);
}

ListedEntries listed_in_one_pass(const std::string& path, const std::vector<std::string>& keys,
                                 std::string_view default_value) {
    ListedEntries entries;
    ini::for_each_listed_section(
        path, keys, default_value,
        [&](std::string_view name, std::span<const std::string_view> values) {
            entries.push_back({std::string(name), {values.begin(), values.end()}});
        });
    return entries;
}

ListedEntries listed_then_read(const std::string& path, const std::vector<std::string>& keys,
                               std::string_view default_value) {
    Names names;
    ini::list_ini_sections(path, names);
    ListedEntries entries;
    for (const std::string& name : names) {
        entries.push_back({name, ini::read_values(path, name, keys, default_value)});
    }
    return entries;
}

// Files whose text the listing and the engine's parse see differently, or that name sections
// oddly: indented headers, "|" in names, blanks around names, repeated names in other cases,
// NUL and ^Z bytes before, inside and after headers, a "[" line without "]", lines ending in CR
// only or LF only, GBK names whose second byte is "]", "[" or "|", empty and blank names, names
// starting with a control character, sections large enough for the key index, numbered keys.
const std::vector<std::string>& odd_listing_files() {
    static const std::vector<std::string> files = [] {
        std::string large = "[large]\r\n";
        for (int i = 0; i < 30; ++i) {
            large += "key" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
        }
        large += "k=in the index\r\nK=later\r\n[Large]\r\nk=second\r\n";
        std::string numbered = "[codes]\r\n";
        for (int i = 1; i <= 20; ++i) {
            numbered += std::to_string(i) + "=code" + std::to_string(i) + "\r\n";
        }
        return std::vector<std::string>{
            "",
            "\r\n; nothing listed\r\n",
            "[a]\r\nk=1\r\nx=2\r\n[b]\r\n 昵称 = 小张 \r\nk=\r\n",
            "  [indented]\r\nk=i\r\n\t[tab]\r\nk=t\r\n[listed]\r\nk=l\r\n",
            "[a|b]\r\nk=ab\r\n[a]\r\nk=A\r\n[b]\r\nx=B\r\n",
            "[|a]\r\nk=1\r\n[a|]\r\n[a||b]\r\n[|]\r\n",
            "[|]\r\nk=1\r\n",
            "[ li ]\r\nk=1\r\n[li ]\r\nk=2\r\n[ LI]\r\n",
            "[Dup]\r\nk=1\r\n[dup]\r\nk=2\r\n[ DUP ]\r\nk=3\r\n[dUp]\r\n",
            "[a]\r\nk=1\0x\r\n[b]\r\nk=2\r\n"s,
            "[a\0]\r\nk=1\r\n[b]\r\n"s,
            "[a]\0\r\nk=1\r\n[b]\r\n"s,
            "\0[a]\r\nk=1\r\n"s,
            "[a]\r\nk=1\r\n\0"s,
            "[a]\r\nk=1\r\n\x1a[b]\r\nk=2\r\n",
            "[a\x1a]\r\nk=1\r\n[b]\r\n",
            "[a]\x1a\r\nk=1\r\n",
            "[a]\r\n\x1a\r\n\0[b]\r\n"s,
            "[a]\r\nk=\0\r\n\x1a[b]\r\n"s,
            "[open\r\nk=1\r\n[x]\r\nk=2\r\n[ \r\n[\r\n",
            "[a]\rk=1\r[b]\r\nk=2\r\n",
            "[a]\nk=1\n[b]\nk=2\nx=3",
            "[a]\r\r\nk=1\r\r\n[b]\r",
            "[乚]\r\nk=1\r\n[乕]\r\nk=2\r\n[亅]\r\nk=3\r\n[x亅y|z]\r\nk=4\r\n",
            "[乚\r\nk=1\r\n[ab\x81\r\n[x\x81]]\r\nk=2\r\n",
            "[]\r\nk=1\r\n[x]\r\n[]\r\n[ ]\r\nk=2\r\n[y]\r\n[]\r\n",
            "[\x01"
            "ctl]\r\nk=1\r\n[ctl]\r\nk=2\r\n[\x02]\r\n",
            "[a] tail ]\r\nk=1\r\n[b]]\r\n",
            "[s]\r\n K = v \r\nk=second\r\nk x=no\r\nkk=no\r\n;k=comment\r\nk\r\n昵称=nick\r\n",
            "[s]\r\nk = a=b\r\nx=\r\n昵称\r\n",
            "[t]\r\nkk=no\r\nk x=no\r\nk\r\nk =yes\r\n昵称称=no\r\n昵名=no\r\n昵称\t=yes\r\n"
            "eightchrs=no\r\neighXXXX=no\r\neightchr=yes\r\nxx=no\r\nX=yes\r\n",
            large,
            numbered + "[after]\r\n3=x\r\n",
            "k=before any section\r\n[last]",
        };
    }();
    return files;
}

const std::vector<std::vector<std::string>> kListingKeys = {
    {"k", "x", "昵称", "3", "", " K ", "eightchr", "a longer key"},
    {"k", "a=b", "x"},  // a key holding "=" (no line can name it)
};

void expect_listing_agrees(const std::string& path, const std::string& context) {
    for (const std::vector<std::string>& keys : kListingKeys) {
        for (const std::string_view default_value : {""sv, "def"sv}) {
            EXPECT_EQ(listed_in_one_pass(path, keys, default_value),
                      listed_then_read(path, keys, default_value))
                << context << ", keys " << testing::PrintToString(keys) << ", default \""
                << default_value << "\"";
        }
    }
}

TEST_F(IniHelpersTest, ListedSectionsInOnePassAreTheListThenTheReads) {
    for (std::size_t i = 0; i < odd_listing_files().size(); ++i) {
        const std::string& bytes = odd_listing_files()[i];
        const std::string path = file_with(bytes);
        const std::string context =
            "file " + std::to_string(i) + " " + testing::PrintToString(bytes);
        expect_listing_agrees(path, context + ", first parse");
        ini::clear_cache();
        expect_listing_agrees(path, context + ", parsed again");
        // Writes that edit the cached parse in place: a key added inside a section, values
        // changed, sections appended, a batch; then the text rewritten by a helper.
        ASSERT_TRUE(ini::write(path, "a", "k", "changed"));
        ASSERT_TRUE(ini::write(path, "A", "added", "1"));
        ASSERT_TRUE(ini::write(path, "new|one", "k", "n"));
        const std::vector<ini::KeyValue> batch = {
            {"b", "x", "bx"}, {"zz", "昵称", "z"}, {"NEW|ONE", "x", "2"}, {"li", "k", "li"}};
        ASSERT_TRUE(ini::write_values(path, batch));
        expect_listing_agrees(path, context + ", edited");
        ASSERT_TRUE(ini::delete_ini_section(path, "dup"));
        expect_listing_agrees(path, context + ", a section deleted");
        ini::clear_cache();
        expect_listing_agrees(path, context + ", edited and parsed again");
    }
}

TEST_F(IniHelpersTest, ListedSectionsOfAMissingFileCallNothing) {
    const std::vector<std::string> keys = {"k"};
    EXPECT_TRUE(listed_in_one_pass(dir_ + "\\missing.ini", keys, "d").empty());
    EXPECT_TRUE(listed_in_one_pass("", keys, "d").empty());
    EXPECT_TRUE(listed_in_one_pass(dir_, keys, "d").empty());  // a folder
}

TEST_F(IniHelpersTest, ListKeysThroughTheSectionReader) {
    const std::string path =
        file_with("[s]\r\na=1\r\n b = 2 \r\nonly\r\n;c\r\n\r\n=x\r\n乚=3\r\n[t]\r\nc=4\r\n");
    Names out = {"stale"};
    EXPECT_EQ(ini::list_ini_keys(path, "S", out), 5);
    EXPECT_EQ(out, (Names{"a", "b", "only", "", "乚"}));

    out = {"stale"};
    EXPECT_EQ(ini::list_ini_keys(path, "missing", out), 0);
    EXPECT_TRUE(out.empty());
    out = {"stale"};
    EXPECT_EQ(ini::list_ini_keys(dir_ + "\\missing.ini", "s", out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(IniHelpersTest, ListKeysKeepsTheReaderBufferLimit) {
    // Entries of 126 bytes take 127 with their NUL; with the final NUL 258 of them fill the
    // 32,767-byte buffer exactly.
    auto entry = [](int i) {
        std::string key = "k" + std::to_string(1000 + i);
        return key + "=" + std::string(126 - key.size() - 1, 'v');
    };
    auto file = [&](int count, std::size_t last_extra) {
        std::string text = "[s]\r\n";
        for (int i = 0; i < count; ++i) {
            text += entry(i);
            if (i == count - 1)
                text += std::string(last_extra, 'v');
            text += "\r\n";
        }
        return text;
    };
    Names out;
    EXPECT_EQ(ini::list_ini_keys(file_with(file(258, 0)), "s", out), 258);
    EXPECT_EQ(out.back(), "k1257");
    EXPECT_EQ(ini::list_ini_keys(file_with(file(259, 0)), "s", out), 258);
    EXPECT_EQ(ini::list_ini_keys(file_with(file(258, 1)), "s", out), 257);  // last one too long
    EXPECT_EQ(out.back(), "k1256");

    // read_section_keys has no limit.
    ini::read_section_keys(file_with(file(400, 0)), "s", out);
    EXPECT_EQ(out.size(), 400u);
}

TEST_F(IniHelpersTest, ReadSectionKeysFromTheText) {
    struct Case {
        const char* what;
        std::string file;
        std::string section;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"middle", "[s]\r\na=1\r\nb=2\r\n[t]\r\nc=3\r\n", "s", {"a", "b"}},
        {"last", "[s]\r\na=1\r\n[t]\r\nc=3\r\n", "t", {"c"}},
        {"line without '='", "[s]\r\na=1\r\nfoo\r\nb=2\r\n", "s", {"a", "b"}},
        {"'=' in a value", "[s]\r\na=x=y\r\nb=2\r\n", "s", {"a", "x", "b"}},
        {"empty last value, no CRLF", "[s]\r\na=1\r\nb=", "s", {"a"}},
        {"empty last value with CRLF", "[s]\r\na=1\r\nb=\r\n", "s", {"a", "b"}},
        {"'|' in a key", "[s]\r\na|b=1\r\nc=2\r\n", "s", {"a", "b", "c"}},
        {"header case", "[S]\r\na=1\r\n", "s", {}},
        {"no '='", "[s]\r\nfoo\r\n[t]\r\na=1\r\n", "s", {}},
        {"missing", "[s]\r\na=1\r\n", "x", {}},
        {"keys are not trimmed", "[s]\r\n a =1\r\n", "s", {" a "}},
        {"GBK", "[用户]\r\n乚=1\r\n张三=2\r\n", "用户", {"乚", "张三"}},
        {"text after the header", "[s] ;c\r\na=1\r\n", "s", {"a"}},
        {"header in a value is found", "[t]\r\nx=[s]\r\na=1\r\n", "s", {"a"}},
        // The body starts after the header line's own line break, whatever it is.
        {"LF lines", "[s]\na=1\nb=2\n[t]\nc=3\n", "s", {"a", "b"}},
        {"CR LF mixed", "[s]\na=1\r\nb=2\n[t]\r\n", "s", {"a", "b"}},
        {"header at the end", "[s]", "s", {}},
        {"header with CRLF at the end", "x=1\r\n[s]\r\n", "s", {}},
        // The section ends at a line starting with '[', not at a '[' inside a value.
        {"'[' in a value", "[s]\r\na=[x]\r\nb=2\r\n[t]\r\nc=3\r\n", "s", {"a", "b"}},
        {"text up to NUL", "[s]\r\na=1\r\n\0b=2\r\n"s, "s", {"a"}},
    };
    for (const Case& c : cases) {
        Names out = {"stale"};
        ini::read_section_keys(file_with(c.file), c.section, out);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    Names out = {"kept"};
    ini::read_section_keys(dir_ + "\\missing.ini", "s", out);
    EXPECT_EQ(out, Names{"kept"});
}

TEST_F(IniHelpersTest, DeleteKey) {
    struct Case {
        const char* what;
        std::string before;
        std::string section, key;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"middle", "[s]\r\na=1\r\nb=2\r\nc=3\r\n", "s", "b", "[s]\r\na=1\r\nc=3\r\n"},
        {"first key", "[s]\r\na=1\r\nb=2\r\n", "s", "a", "[s]\r\nb=2\r\n"},
        {"last line without CRLF", "[s]\r\na=1\r\nb=2", "s", "b", "[s]\r\na=1\r\n"},
        {"names matched as the engine does", "[S]\r\nKey=1\r\n[t]\r\n", " s", "kEY",
         "[S]\r\n[t]\r\n"},
        {"other sections untouched", "[s]\r\nk=1\r\n[t]\r\nk=2\r\n", "t", "k",
         "[s]\r\nk=1\r\n[t]\r\n"},
        {"LF lines", "[s]\na=1\nb=2\nc=3\n", "s", "b", "[s]\na=1\nc=3\n"},
        {"LF, only key", "[s]\nb=2\n", "s", "b", "[s]\n"},
        {"LF, last line", "[s]\na=1\nb=2", "s", "b", "[s]\na=1\n"},
        {"missing key", "[s]\r\na=1\r\n", "s", "x", "[s]\r\na=1\r\n"},
        {"missing key, no final CRLF", "[s]\r\na=1", "s", "x", "[s]\r\na=1\r\n"},
        {"missing section leaves its header", "[s]\r\na=1\r\n", "t", "x", "[s]\r\na=1\r\n[t]\r\n"},
        {"NUL after the key: the rest is kept", "[s]\r\na=1\r\nb=2\r\n\0tail\r\n[t]\r\n"s, "s", "a",
         "[s]\r\nb=2\r\n\0tail\r\n[t]\r\n"s},
        {"marker past the NUL: unchanged", "[s]\r\n\0x\r\n[t]\r\nb=2\r\n"s, "t", "b",
         "[s]\r\n\0x\r\n[t]\r\nb=2\r\n"s},
        {"write refused ('=' in key): unchanged", "[s]\r\na=1\r\n", "s", "a=1", "[s]\r\na=1\r\n"},
        {"write refused (empty key): unchanged", "[s]\r\na=1\r\n", "s", " ", "[s]\r\na=1\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.before);
        ini::delete_ini_key(path, c.section, c.key);
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
    }
    const std::string missing = dir_ + "\\missing.ini";
    ini::delete_ini_key(missing, "s", "k");
    EXPECT_FALSE(platform::path_exists(missing));
}

TEST_F(IniHelpersTest, DeleteKeyWithAMegabyteValue) {
    const std::string path = fresh_path();
    const std::string big(1u << 20, 'x');
    ASSERT_TRUE(ini::write(path, "s", "a", "1"));
    ASSERT_TRUE(ini::write(path, "s", "big", big));
    ASSERT_TRUE(ini::write(path, "s", "c", "3"));
    ini::delete_ini_key(path, "s", "big");
    EXPECT_EQ(bytes_of(path), "[s]\r\na=1\r\nc=3\r\n");
    EXPECT_EQ(ini::read(path, "s", "big", "gone"), "gone");
}

TEST_F(IniHelpersTest, DeleteSection) {
    struct Case {
        const char* what;
        std::string before;
        std::string section;
        std::string after;
    };
    const std::string three = "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[c]\r\nz=3\r\n";
    const std::vector<Case> cases = {
        {"middle", three, "b", "[a]\r\nx=1\r\n[c]\r\nz=3\r\n"},
        {"first", three, "a", "[b]\r\ny=2\r\n[c]\r\nz=3\r\n"},
        {"last", three, "c", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
        {"text before the header stays", "; top\r\nk=0\r\n[a]\r\nx=1", "a", "; top\r\nk=0\r\n"},
        {"ASCII case and blanks aside, as the engine", three, " B ",
         "[a]\r\nx=1\r\n[c]\r\nz=3\r\n"},
        {"missing", three, "d", three},
        {"'[' in a value", "[a]\r\nx=[1]\r\ny=2\r\n[b]\r\nz=3\r\n", "a", "[b]\r\nz=3\r\n"},
        {"LF lines", "[a]\nx=1\n[b]\ny=2\n", "a", "[b]\ny=2\n"},
        {"NUL tail kept", "[a]\r\nx=1\r\n[b]\r\n\0junk"s, "a", "[b]\r\n\0junk"s},
        {"NUL tail kept, last section", "[a]\r\nx=1\r\n[b]\r\ny\0junk"s, "b",
         "[a]\r\nx=1\r\n\0junk"s},
        {"section past the NUL", "[a]\r\n\0[b]\r\n"s, "b", "[a]\r\n\0[b]\r\n"s},
        {"GBK", "[乚]\r\nx=1\r\n[用户]\r\n", "乚", "[用户]\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.before);
        ini::delete_ini_section(path, c.section);
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
    }
    const std::string missing = dir_ + "\\missing.ini";
    ini::delete_ini_section(missing, "s");
    EXPECT_FALSE(platform::path_exists(missing));
}

// The deleting helpers match key and header lines as the engine reads them.
TEST_F(IniHelpersTest, DeleteKeyRemovesTheLineTheEngineReads) {
    const std::string m(ini::kDeleteMarker);
    struct Case {
        const char* what;
        std::string before;
        std::string section, key;
        std::string after;
        std::string read_after = "gone";  // what read() gives for the key afterwards
    };
    const std::vector<Case> cases = {
        {"marker in another key's value", "[s]\r\nother=" + m + "\r\nk=1\r\n", "s", "k",
         "[s]\r\nother=" + m + "\r\n"},
        {"marker in a value of an earlier section", "[t]\r\nx=" + m + "\r\n[s]\r\nk=1\r\n", "s",
         "k", "[t]\r\nx=" + m + "\r\n[s]\r\n"},
        {"marker as another key", "[s]\r\n" + m + "=x\r\nk=1\r\n", "s", "k",
         "[s]\r\n" + m + "=x\r\n"},
        {"marker as the key's own value", "[s]\r\nk=" + m + "\r\nj=2\r\n", "s", "k",
         "[s]\r\nj=2\r\n"},
        {"blanks around the key", "[s]\r\n  k  = 1\r\nj=2\r\n", "s", "k", "[s]\r\nj=2\r\n"},
        {"the first of two spellings", "[s]\r\nK=1\r\nk=2\r\n", "s", "k", "[s]\r\nk=2\r\n", "2"},
        {"indented header", "  [S] \r\nk=1\r\n[t]\r\nk=2\r\n", "s", "k",
         "  [S] \r\n[t]\r\nk=2\r\n"},
        {"a key of a later section of the same name is not read: unchanged",
         "[s]\r\na=1\r\n[s]\r\nk=2\r\n", "s", "k", "[s]\r\na=1\r\n[s]\r\nk=2\r\n"},
        {"the key's name inside a value", "[s]\r\nx=k=1\r\nk=2\r\n", "s", "k", "[s]\r\nx=k=1\r\n"},
        {"a key ending in a lone lead byte", "[s]\r\nk\x81=1\r\nk=2\r\n", "s", "k\x81",
         "[s]\r\nk=2\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.before);
        ini::delete_ini_key(path, c.section, c.key);
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
        // The engine reads the same afterwards from its cache and from the file: the next key
        // of the name, if any.
        const std::string cached = ini::read(path, c.section, c.key, "gone");
        ini::clear_cache();
        EXPECT_EQ(ini::read(path, c.section, c.key, "gone"), cached) << c.what;
        EXPECT_EQ(cached, c.read_after) << c.what;
    }
}

TEST_F(IniHelpersTest, DeleteSectionRemovesTheSectionTheEngineReads) {
    struct Case {
        const char* what;
        std::string before;
        std::string section;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"\"[b]\" inside a value", "[a]\r\nx=[b]\r\n[c]\r\n[b]\r\ny=2\r\n", "b",
         "[a]\r\nx=[b]\r\n[c]\r\n"},
        {"\"[b]\" inside a comment", "; [b]\r\n[b]\r\ny=2\r\n[c]\r\n", "b", "; [b]\r\n[c]\r\n"},
        {"an indented header ends the section", "[a]\r\nx=1\r\n  [b]\r\ny=2\r\n", "a",
         "  [b]\r\ny=2\r\n"},
        {"an indented header goes whole", "[a]\r\nx=1\r\n \t[b]\r\ny=2\r\n[c]\r\n", "b",
         "[a]\r\nx=1\r\n[c]\r\n"},
        {"blanks inside the brackets", "[a]\r\n[ b ] tail\r\ny=2\r\n", "b", "[a]\r\n"},
        {"the first of two spellings", "[a]\r\nx=1\r\n[A]\r\ny=2\r\n", "a", "[A]\r\ny=2\r\n"},
        {"no prefix match", "[ab]\r\nx=1\r\n[a]\r\ny=2\r\n", "a", "[ab]\r\nx=1\r\n"},
        {"\"[[]\" is no empty name", "[[]\r\nx=1\r\n", "", "[[]\r\nx=1\r\n"},
        {"\"[]\" neither", "[]\r\nx=1\r\n", " ", "[]\r\nx=1\r\n"},
        {"a \"[\" name", "[[]\r\nx=1\r\n[b]\r\n", "[", "[b]\r\n"},
        {"LF lines, indented", "[a]\nx=1\n  [b]\ny=2\n", "a", "  [b]\ny=2\n"},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.before);
        ini::delete_ini_section(path, c.section);
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
    }
}

// A section replaced in one rewrite: in its place, with the names stored as write() stores them;
// appended when missing; gone with no entries; nothing written when write() would refuse a key.
TEST_F(IniHelpersTest, ReplaceSection) {
    using Entries = std::vector<ini::SectionEntry>;
    struct Case {
        const char* what;
        std::string before;
        Entries entries;
        std::string after;
        bool refused = false;
    };
    const std::vector<Case> cases = {
        {"in place",
         "[a]\r\nx=1\r\n[b]\r\nold=1\r\nold2=2\r\n[c]\r\ny=2\r\n",
         {{"new", "1"}, {" two ", "2"}},
         "[a]\r\nx=1\r\n[b]\r\nnew=1\r\ntwo=2\r\n[c]\r\ny=2\r\n"},
        {"a key twice keeps its first place and its last value",
         "[b]\r\n",
         {{"k", "1"}, {"m", "2"}, {"K", "3"}},
         "[b]\r\nk=3\r\nm=2\r\n"},
        {"the first of two spellings; LF lines and a header without a line break",
         "[B]\nold=1\n[b]",
         {{"k", "1"}},
         "[b]\r\nk=1\r\n[b]"},
        {"missing: appended", "[a]\r\nx=1", {{"k", "1"}}, "[a]\r\nx=1\r\n[b]\r\nk=1\r\n"},
        {"no entries: the section goes", "[a]\r\n[b]\r\nk=1\r\n[c]\r\n", {}, "[a]\r\n[c]\r\n"},
        {"a refused key writes nothing",
         "[b]\r\nk=1\r\n",
         {{"new", "1"}, {";x", "2"}},
         "[b]\r\nk=1\r\n",
         true},
        {"a refused value writes nothing",
         "[b]\r\nk=1\r\n",
         {{"new", "1\r\n2"}},
         "[b]\r\nk=1\r\n",
         true},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.before);
        const ini::WriteResult result = ini::replace_ini_section(path, "b", c.entries);
        EXPECT_EQ(static_cast<bool>(result), !c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(result.error(), ini::WriteError::refused) << c.what;
        }
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
    }
    const std::string missing = dir_ + "\\new.ini";
    ASSERT_TRUE(ini::replace_ini_section(missing, "b", Entries{{"k", "1"}}));
    EXPECT_EQ(bytes_of(missing), "[b]\r\nk=1\r\n");
}

TEST_F(IniHelpersTest, EditsAreSeenByTheEngineAtOnce) {
    const std::string path = fresh_path();
    ASSERT_TRUE(ini::write(path, "s", "a", "1"));
    ASSERT_TRUE(ini::write(path, "t", "b", "2"));
    EXPECT_EQ(ini::read(path, "s", "a"), "1");
    ini::delete_ini_key(path, "s", "a");
    EXPECT_EQ(ini::read(path, "s", "a", "gone"), "gone");
    ini::delete_ini_section(path, "t");
    EXPECT_EQ(ini::read(path, "t", "b", "gone"), "gone");
    EXPECT_EQ(bytes_of(path), "[s]\r\n");
}

TEST_F(IniHelpersTest, EmptyNamesAndPathsChangeNothing) {
    const std::string before = "[s]\r\na=1\r\n";
    const std::string path = file_with(before);
    Names out = {"stale"};
    EXPECT_EQ(ini::list_ini_keys(path, "", out), 0);
    EXPECT_TRUE(out.empty());
    out = {"stale"};
    ini::read_section_keys(path, "", out);
    EXPECT_TRUE(out.empty());
    ini::delete_ini_key(path, "", "a");
    ini::delete_ini_key(path, " \t", "a");
    ini::delete_ini_section(path, "");
    EXPECT_EQ(bytes_of(path), before);

    out = {"kept"};
    ini::list_ini_sections("", out);
    ini::read_section_keys("", "s", out);
    EXPECT_EQ(out, Names{"kept"});
    EXPECT_EQ(ini::list_ini_keys("", "s", out), 0);
    ini::delete_ini_key("", "s", "a");
    ini::delete_ini_section("", "s");
}

TEST(AllocZeroedBytes, GivesZeroedBuffers) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{32767}}) {
        const std::vector<char> buffer = ini::alloc_zeroed_bytes(n);
        EXPECT_EQ(buffer.size(), n);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 0; }));
    }
}

// A delete that cannot be completed says so and never leaves the marker as the key's value: a
// failed removal puts the file back as it was.
TEST_F(IniHelpersTest, AFailedDeleteSaysSoAndLeavesTheFileAsItWas) {
    using Fault = platform::FaultyFiles::Fault;
    const std::string before = "[s]\r\na=1\r\nb=2\r\n";
    struct Case {
        const char* what;
        Fault fault;
        int at;  // the write that fails: 1 the marker, 2 the removal
    };
    const std::vector<Case> cases = {
        {"the marker cannot be written", Fault::write_fails, 1},
        {"the removal cannot be written", Fault::write_fails, 2},
        {"the removal cannot be renamed into place", Fault::rename_fails, 2},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(before);
        platform::FaultyFiles files;
        platform::FileSystem* previous = platform::install_file_system(&files);
        files.arm(c.fault, c.at);
        const ini::WriteResult result = ini::delete_ini_key(path, "s", "a");
        platform::install_file_system(previous);
        ini::clear_cache();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), ini::WriteError::failed) << c.what;
        EXPECT_EQ(bytes_of(path), before) << c.what;
    }
    // The disk takes the marker and nothing more: the failure is still reported.
    const std::string path = file_with(before);
    platform::FaultyFiles files;
    platform::FileSystem* previous = platform::install_file_system(&files);
    files.arm(Fault::disk_full, 2);
    const ini::WriteResult full = ini::delete_ini_key(path, "s", "a");
    platform::install_file_system(previous);
    EXPECT_FALSE(full);

    // A section delete that cannot be written leaves the file as it was.
    const std::string sections = file_with("[s]\r\na=1\r\n[t]\r\nb=2\r\n");
    previous = platform::install_file_system(&files);
    files.arm(Fault::write_fails, 1);
    const ini::WriteResult section = ini::delete_ini_section(sections, "s");
    platform::install_file_system(previous);
    ini::clear_cache();
    ASSERT_FALSE(section);
    EXPECT_EQ(section.error(), ini::WriteError::failed);
    EXPECT_EQ(bytes_of(sections), "[s]\r\na=1\r\n[t]\r\nb=2\r\n");

    // Refused names change nothing and say so; a missing file is nothing to delete.
    const std::string kept = file_with(before);
    const ini::WriteResult refused = ini::delete_ini_key(kept, "s", "a=1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ini::WriteError::refused);
    EXPECT_EQ(bytes_of(kept), before);
    EXPECT_TRUE(ini::delete_ini_key(dir_ + "\\missing.ini", "s", "a"));
    EXPECT_TRUE(ini::delete_ini_key(kept, "s", "a"));
    EXPECT_EQ(bytes_of(kept), "[s]\r\nb=2\r\n");
}

}  // namespace
