// The reply-tag grammar: each tag, letter case, malformed tags, several tags in one text, GBK
// trail bytes next to the brackets, the service-tag test, the codes a text asks for, and the
// writers: each tag written as the shop's texts spell it and read back by the parser.
#include "plugin/engine/core/reply_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin/engine/stores/lexicons.h"

namespace {

using engine::CodeDemand;
using engine::TagKind;

struct TagCase {
    const char* name;
    std::string text;
    TagKind kind;
    std::optional<engine::ReplyTag> expected;  // nothing: no tag of the kind
};

engine::ReplyTag tag(std::string whole, std::string value, std::string quantity = {}) {
    return {std::move(whole), std::move(value), std::move(quantity)};
}

TEST(ReplyTags, FirstTagOfEachKind) {
    const TagCase cases[] = {
        // Each tag as written.
        {"picture", "a[$img=c:\\p.png]b", TagKind::picture, tag("[$img=c:\\p.png]", "c:\\p.png")},
        {"charge", "价格[$rmb=1.50]", TagKind::charge, tag("[$rmb=1.50]", "1.50")},
        {"use limit", "[$sec=3]每人三次", TagKind::use_limit, tag("[$sec=3]", "3")},
        {"one code", "卡：[$key=12]", TagKind::one_code, tag("[$key=12]", "12")},
        {"codes", "卡：[$key=12=3]", TagKind::codes, tag("[$key=12=3]", "12", "3")},
        // Letter case: the tag is found in any case and kept as written.
        {"upper case", "[$RMB=2]", TagKind::charge, tag("[$RMB=2]", "2")},
        {"mixed case", "[$Key=1=2]", TagKind::codes, tag("[$Key=1=2]", "1", "2")},
        // An empty value is a value for the free-form tags.
        {"empty price", "[$rmb=]", TagKind::charge, tag("[$rmb=]", "")},
        // The code tags take digits only, and one form does not pass for the other.
        {"one code is not codes", "[$key=1]", TagKind::codes, std::nullopt},
        {"codes is not one code", "[$key=1=3]", TagKind::one_code, std::nullopt},
        {"letters in a code tag", "[$key=a]", TagKind::one_code, std::nullopt},
        {"blank in a code tag", "[$key= 1]", TagKind::one_code, std::nullopt},
        {"negative quantity", "[$key=1=-3]", TagKind::codes, std::nullopt},
        // Malformed: no closing bracket, no opening bracket, a blank inside the opening.
        {"unclosed", "[$sec=3", TagKind::use_limit, std::nullopt},
        {"unopened", "$sec=3]", TagKind::use_limit, std::nullopt},
        {"blank in opening", "[$ rmb=1]", TagKind::charge, std::nullopt},
        {"without dollar", "[rmb=1]", TagKind::charge, std::nullopt},
        // The value ends at the first bracket and never crosses a line break.
        {"first closing bracket", "[$img=a]b]", TagKind::picture, tag("[$img=a]", "a")},
        {"line break in value", "[$rmb=1\r\n2]", TagKind::charge, std::nullopt},
        // Several tags: the first of the kind is served, the others are left to the text.
        {"first of two", "[$key=1][$key=2]", TagKind::one_code, tag("[$key=1]", "1")},
        {"first codes of two", "[$key=1][$key=2=5][$key=3=1]", TagKind::codes,
         tag("[$key=2=5]", "2", "5")},
        {"other kinds around", "[$rmb=1][$sec=2][$key=3]", TagKind::use_limit,
         tag("[$sec=2]", "2")},
        {"broken then whole", "[$key=x][$key=4]", TagKind::one_code, tag("[$key=4]", "4")},
        // GBK: a bracket that is the second byte of a double-byte character is no bracket.
        {"trail byte opening", "\x81[$key=1]", TagKind::one_code, std::nullopt},
        {"whole character before", "中[$key=1]", TagKind::one_code, tag("[$key=1]", "1")},
        {"trail byte closing", "[$img=a\x81]b]", TagKind::picture,
         tag("[$img=a\x81]b]", "a\x81]b")},
        {"double-byte value", "[$img=图片.png]", TagKind::picture,
         tag("[$img=图片.png]", "图片.png")},
        {"no tag", "普通回复", TagKind::picture, std::nullopt},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = engine::first_tag(c.text, c.kind);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->whole, c.expected->whole);
            EXPECT_EQ(found->value, c.expected->value);
            EXPECT_EQ(found->quantity, c.expected->quantity);
        }
    }
}

TEST(ReplyTags, ServiceTagsNeedAnAccount) {
    const struct {
        std::string text;
        bool service;
        bool code;
    } cases[] =
        {
            {"[$key=1]", true, true},
            {"[$KEY=x", true, true},  // the opening alone counts, well formed or not
            {"[$sec=1]", true, false},
            {"[$Rmb=1]", true, false},
            {"[$img=a.png]", false, false},
            {"[$余额]", false, false},
            {"\x81[$key=1]", false, false},  // trail-byte bracket: no opening
            {"普通回复", false, false},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::holds_service_tag(c.text), c.service);
        EXPECT_EQ(engine::mentions_code_tag(c.text), c.code);
    }
}

TEST(ReplyTags, CodeDemandSumsPerProduct) {
    const struct {
        std::string text;
        CodeDemand expected;
    } cases[] = {
        {"无标签", {}},
        {"[$key=1]", {{"1", 1}}},
        {"[$key=1=3]", {{"1", 3}}},
        {"[$key=1][$key=1=3]", {{"1", 4}}},  // one product asked twice: summed
        {"[$key=1][$key=2=2]", {{"1", 1}, {"2", 2}}},
        // Only the first tag of each form is served, so only it asks.
        {"[$key=1][$key=1][$key=2=2][$key=1=5]", {{"1", 1}, {"2", 2}}},
        {"[$key=a][$key=1=x]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CodeDemand demand;
        engine::add_code_demand(c.text, demand);
        EXPECT_EQ(demand, c.expected);
    }
    // Texts of one reply add to one demand.
    CodeDemand demand;
    engine::add_code_demand("[$key=1=2]", demand);
    engine::add_code_demand("[$key=1]", demand);
    EXPECT_EQ(demand, (CodeDemand{{"1", 3}}));
}

TEST(ReplyTags, EachWriterSpellsItsTagAndTheParserReadsItBack) {
    const struct {
        const char* name;
        std::string written;
        std::string bytes;
        TagKind kind;
        std::string value;
        std::string quantity;
    } cases[] = {
        {"one code", engine::code_tag("3"), "[$key=3]", TagKind::one_code, "3", ""},
        {"several codes", engine::codes_tag("3", "2"), "[$key=3=2]", TagKind::codes, "3", "2"},
        {"use limit", engine::use_limit_tag("5"), "[$sec=5]", TagKind::use_limit, "5", ""},
        {"charge", engine::charge_tag("9.9"), "[$rmb=9.9]", TagKind::charge, "9.9", ""},
        {"picture", engine::picture_tag("path"), "[$img=path]", TagKind::picture, "path", ""},
        {"picture of a GBK path", engine::picture_tag("c:\\图片\\乕.png"),
         "[$img=c:\\图片\\乕.png]", TagKind::picture, "c:\\图片\\乕.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.bytes);
        const std::string text = "前" + c.written + "后";
        const auto read = engine::first_tag(text, c.kind);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->whole, c.bytes);
        EXPECT_EQ(read->value, c.value);
        EXPECT_EQ(read->quantity, c.quantity);
    }
    // A written code tag is a code tag to every reader of the grammar.
    CodeDemand demand;
    engine::add_code_demand(engine::code_tag("4") + engine::codes_tag("4", "2"), demand);
    EXPECT_EQ(demand, (CodeDemand{{"4", 3}}));
    EXPECT_TRUE(engine::holds_service_tag(engine::use_limit_tag("1")));
    EXPECT_FALSE(engine::holds_service_tag(engine::picture_tag("a.png")));

    // The key a transfer rule is stored under, beside the tags its reply holds.
    const std::string key = engine::transfer_rule_key("10.00");
    EXPECT_EQ(key, "/转账-10.00");
    EXPECT_TRUE(engine::is_transfer_rule_key(key));
    EXPECT_EQ(engine::stored_command_key("/转账=10.00"), key);
}

TEST(ReplyTags, ReplacingTheFirstTagOfAKindChangesEveryCopyOfItAndNothingElse) {
    const struct {
        const char* name;
        std::string text;
        TagKind kind;
        std::string tag;
        std::optional<std::string> expected;  // nothing: no tag of the kind to replace
    } cases[] = {
        {"the one tag", "a[$sec=3]b", TagKind::use_limit, "[$sec=5]", "a[$sec=5]b"},
        {"every copy of the first", "[$rmb=1]x[$rmb=1]", TagKind::charge, "[$rmb=2]",
         "[$rmb=2]x[$rmb=2]"},
        {"a second, different tag stays", "[$sec=1][$sec=2]", TagKind::use_limit, "[$sec=9]",
         "[$sec=9][$sec=2]"},
        {"found in any case", "[$IMG=a.png]文字", TagKind::picture, "[$img=b.png]",
         "[$img=b.png]文字"},
        {"other kinds stay", "[$key=1][$rmb=1]", TagKind::use_limit, "[$sec=1]", std::nullopt},
        {"no tag", "普通回复", TagKind::charge, "[$rmb=1]", std::nullopt},
        {"a trail-byte bracket is no tag", "\x81[$sec=1]", TagKind::use_limit, "[$sec=2]",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::replace_first_tag(c.text, c.kind, c.tag), c.expected);
    }
}

TEST(ReplyTags, EveryTagOfAKindInTextOrder) {
    const auto tags = engine::tags_of_kind("[$rmb=1]a[$RMB=x]\x81[$rmb=2][$rmb=]", TagKind::charge);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].whole, "[$rmb=1]");
    EXPECT_EQ(tags[1].whole, "[$RMB=x]");
    EXPECT_EQ(tags[1].value, "x");
    EXPECT_EQ(tags[2].whole, "[$rmb=]");
    const auto codes = engine::tags_of_kind("[$key=1=2][$key=3][$key=4=5]", TagKind::codes);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[1].value, "4");
    EXPECT_EQ(codes[1].quantity, "5");
    EXPECT_TRUE(engine::tags_of_kind("没有标签", TagKind::picture).empty());
}

}  // namespace
