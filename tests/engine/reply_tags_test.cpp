// The reply-tag grammar: each tag, letter case, malformed tags, several tags in one text, GBK
// trail bytes next to the brackets, the service-tag test and the codes a text asks for.
#include "plugin/engine/chat/reply_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
