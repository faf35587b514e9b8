// The purchase command's linear split against the two patterns it replaces: a table of messages
// with their expected parts, then every short text over an alphabet of the interesting pieces
// (keywords and their halves, separators, line breaks, letters in both cases, double-byte
// characters whose second byte looks like an ASCII letter or separator, stray lead bytes) and
// many random longer ones, for several keyword pairs; the split must give what the patterns
// give, always. Texts are GBK (the test sources use the GB18030 execution character set).
#include "plugin/engine/chat/purchase_command.h"

#include "platform/regex/regex_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::PurchaseCommand;

std::string show(const std::optional<PurchaseCommand>& command) {
    if (!command) {
        return "(none)";
    }
    return "[" + command->product + "]" +
           (command->with_quantity ? "[" + command->quantity + "]" : std::string());
}

// Both ways agree on `text`; returns the split.
std::optional<PurchaseCommand> agreed(const std::string& text, const std::string& purchase,
                                      const std::string& quantity) {
    const auto linear = engine::split_purchase_command(text, purchase, quantity);
    const auto pattern = engine::split_purchase_command_by_pattern(text, purchase, quantity);
    EXPECT_EQ(show(linear), show(pattern))
        << "keywords [" << purchase << "] [" << quantity << "] text [" << text << "]";
    return linear;
}

TEST(PurchaseCommand, PlainKeywords) {
    for (const char* plain : {"购买", "数量", "buy", "买 卡", "#1", "，：", "购买-", "a,b"}) {
        EXPECT_TRUE(engine::is_plain_keyword(plain)) << plain;
    }
    for (const char* other :
         {"",         "购.", "买*", "(买)", "a|b", "[a]", "\\d", "a+", "^买", "买$", "数{2}", "?",
          "Ａ",             // full-width letters have a case
          "α",        "Д",  // so have Greek and Cyrillic ones
          "ā",        "Ⅰ",  // pinyin and Roman numerals
          "\x81",           // a lone lead byte
          "\x81\x7F",       // no character of code page 936
          "a\tb"}) {
        EXPECT_FALSE(engine::is_plain_keyword(other)) << other;
    }
}

TEST(PurchaseCommand, Table) {
    struct Case {
        std::string text;
        std::optional<PurchaseCommand> expected;
        std::string purchase = "购买";
        std::string quantity = "数量";
    };
    auto with = [](std::string product, std::string quantity) {
        return std::optional<PurchaseCommand>(
            PurchaseCommand{std::move(product), std::move(quantity), true});
    };
    auto without = [](std::string product) {
        return std::optional<PurchaseCommand>(PurchaseCommand{std::move(product), "", false});
    };
    const std::vector<Case> cases = {
        {"购买月卡数量2", with("月卡", "2")},
        {"购买 月卡数量 2", with("月卡", "2")},
        {"购买+月卡数量,2", with("月卡", "2")},
        {"购买,,月卡数量++2", with(",月卡", "+2")},  // one separator only
        {"购买月卡", without("月卡")},
        {"我要购买月卡", without("月卡")},
        {"hello", std::nullopt},
        {"", std::nullopt},
        // The product runs to the last quantity keyword of its line.
        {"购买月卡数量2数量3", with("月卡数量2", "3")},
        {"购买月卡数量2\r\n数量3", with("月卡", "2")},
        // A separator may be the line break: the next line is the product or the quantity.
        {"购买\r\n月卡数量2", without("")},  // CR taken, then "." stops at the LF
        {"购买\n月卡数量2", with("月卡", "2")},
        {"购买月卡数量\n2", with("月卡", "2")},
        {"购买月卡数量\r\n2", with("月卡", "")},
        {"购买月卡\n数量2", without("月卡")},
        // The first purchase keyword where the whole pattern matches.
        {"购买a\n购买b数量3", with("b", "3")},
        {"购买a\n购买b", without("a")},
        {"购买购买数量1", with("购买", "1")},
        // Trail bytes that look like ASCII are never letters or separators.
        {"buy乥qty1", with("乥", "1"), "buy", "QTY"},
        {"BUY x QTY 1", with("x ", "1"), "buy", "qty"},
        {"乥uyxqty1", std::nullopt, "buy", "qty"},  // 乥 is 81 62: its "b" is no "b"
        {"\x81"
         "buyxqty1",
         std::nullopt, "buy", "qty"},                     // 81 62 again
        {"\x81 buyxqty1", with("x", "1"), "buy", "qty"},  // a lone lead byte before it
        // A quantity keyword that starts with a separator takes it back from the product.
        {"购买 数量2", with("", "2"), "购买", " 数量"},
        {"购买,数量2", with("", "2"), "购买", ",数量"},
        // Keywords that share characters.
        {"买买买", with("买", ""), "买", "买"},
        {"买买", with("", ""), "买", "买"},
        {"买", without(""), "买", "买"},
        {"购买数量", with("", ""), "购买", "数量"},
        // An empty quantity keyword leaves the one-keyword form.
        {"购买月卡数量2", without("月卡数量2"), "购买", ""},
        // An empty purchase keyword makes no purchase.
        {"购买月卡", std::nullopt, "", "数量"},
        // Keywords that are no plain text go through the patterns.
        {"买卡 月卡", without("月卡"), "买.", "数量"},
        {"购买月卡x2", with("月卡", "2"), "购买", "[x*]"},
    };
    for (const Case& c : cases) {
        const auto got = agreed(c.text, c.purchase, c.quantity);
        EXPECT_EQ(show(got), show(c.expected)) << c.text;
    }
}

// Keyword pairs for the generated texts.
struct Keywords {
    std::string purchase;
    std::string quantity;
};

const std::vector<Keywords>& keyword_pairs() {
    static const std::vector<Keywords> pairs = {
        {"购买", "数量"}, {"buy", "qty"}, {"B", "u"},     {"买", "买"},     {"购买", "买数"},
        {"购", ""},       {"a b", ","},   {" 数", ",量"}, {"数量", "购买"},
    };
    return pairs;
}

// The pieces texts are made of.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> all = {
        "购买", "数量", "购",   "买", "数", "量", "+", ",", " ", "\t", "\r",
        "\n",   "\r\n", "a",    "B",  "b",  "u",  "Q", "y", "t", "2",
        "乥",    // 81 62: second byte 'b'
        "乽",    // 81 75: second byte 'u'
        "\x81",  // a lead byte that stands alone before an ASCII byte or at the end
        "\xFF", "\x80", "月卡", "Ａ",
    };
    return all;
}

TEST(PurchaseCommand, EveryShortTextAgrees) {
    // Every text of up to three pieces (about 22,700 texts) for every keyword pair.
    const auto& alphabet = pieces();
    const std::size_t n = alphabet.size();
#ifdef _WIN32
    // VBScript.RegExp through COM takes milliseconds a search under Wine: texts of up to two
    // pieces, for the first two keyword pairs.
    const std::size_t longest = 2;
    const std::vector<Keywords> pairs(keyword_pairs().begin(), keyword_pairs().begin() + 2);
#else
    const std::size_t longest = 3;
    const std::vector<Keywords>& pairs = keyword_pairs();
#endif
    for (const Keywords& k : pairs) {
        std::vector<std::size_t> index;
        for (std::size_t length = 0; length <= longest; ++length) {
            index.assign(length, 0);
            while (true) {
                std::string text;
                for (std::size_t i : index) {
                    text += alphabet[i];
                }
                agreed(text, k.purchase, k.quantity);
                std::size_t digit = 0;
                while (digit < length && ++index[digit] == n) {
                    index[digit++] = 0;
                }
                if (digit == length) {
                    break;
                }
            }
        }
        if (HasFailure()) {
            return;
        }
    }
}

TEST(PurchaseCommand, RandomTextsAgree) {
    std::mt19937 random(20261212);
    const auto& alphabet = pieces();
    std::uniform_int_distribution<std::size_t> piece(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 16);
#ifdef _WIN32
    const int rounds = 100;
#else
    const int rounds = 4000;
#endif
    for (const Keywords& k : keyword_pairs()) {
        for (int round = 0; round < rounds; ++round) {
            std::string text;
            for (int i = length(random); i > 0; --i) {
                text += alphabet[piece(random)];
            }
            agreed(text, k.purchase, k.quantity);
        }
        if (HasFailure()) {
            return;
        }
    }
}

// Long messages: the split reads them once. "购买" x 32,000 is a purchase of the product named
// by the rest of its line; 1 MB of text after a short command leaves the command as it was.
TEST(PurchaseCommand, LongMessagesSplitLikeTheirShortForms) {
    std::string repeated;
    for (int i = 0; i < 32000; ++i) {
        repeated += "购买";
    }
    const auto many = engine::split_purchase_command(repeated, "购买", "数量");
    ASSERT_TRUE(many.has_value());
    EXPECT_FALSE(many->with_quantity);
    EXPECT_EQ(many->product, repeated.substr(4));

    std::string filler;
    while (filler.size() < 1024 * 1024) {
        filler += "购买月卡数量购物车";
    }
    const auto first_line =
        engine::split_purchase_command("购买年卡数量3\r\n" + filler, "购买", "数量");
    ASSERT_TRUE(first_line.has_value());
    EXPECT_EQ(show(first_line), show(PurchaseCommand{"年卡", "3", true}));
}

}  // namespace

#ifndef _WIN32
// What makes the byte comparison of a plain keyword exact, checked against the pattern engine
// over every double-byte character of code page 936: a plain character is found (case ignored)
// only where it stands, and no double-byte character matches an ASCII letter in any case.
TEST(PurchaseCommand, PlainCharactersMatchOnlyThemselves) {
    namespace rx = platform::regex;
    std::vector<std::string> characters;
    rx::NativeString subject;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string character{static_cast<char>(lead), static_cast<char>(trail)};
            characters.push_back(character);
            subject += rx::from_gbk(character);
        }
    }
    rx::Options options;  // ignore case, as the purchase patterns
    rx::Engine letters;
    ASSERT_TRUE(letters.prepare(rx::from_gbk("[a-z]"), options));
    const auto none = letters.execute(subject);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->matches.empty());

    int plain = 0;
    for (const std::string& character : characters) {
        if (!engine::is_plain_keyword(character)) {
            continue;
        }
        ++plain;
        rx::Engine engine;
        ASSERT_TRUE(engine.prepare(rx::from_gbk(character), options));
        const auto found = engine.execute(subject);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->matches.size(), 1u)
            << std::hex << (static_cast<unsigned>(character[0]) & 0xFF) << " "
            << (static_cast<unsigned>(character[1]) & 0xFF);
    }
    EXPECT_GT(plain, 20000);  // every Chinese character among them
}
#endif
