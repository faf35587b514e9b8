// One table of regular-expression cases with their expected results, shared by the matcher
// test (both builds) and the Windows-only comparison against VBScript.RegExp driven directly.
// Texts are GBK (the test sources are compiled with the GB18030 execution character set).
// GBK characters used for their trail bytes: 乕 81 5B '[', 乚 81 5D ']', 乗 81 5C '\',
// 丄 81 41 'A', 乤 81 61 'a'.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif
#include <ostream>
#include <string>
#include <vector>

namespace regex_cases {

// The defaults describe the usual case: letters ignore case, multiline and global are on, the
// quote token is off, and the pattern must be accepted. An empty matches list with created left
// true means the search must find nothing.
struct Case {
    // Used as the test name by PrintTo and by both instantiations, so it must be letters, digits
    // or underscores only.
    const char* name = "";
    std::string pattern = {};
    std::string subject = {};
    // When false, letters fold both ways: "abc" finds "ABC", "abc" and "AbC".
    bool case_sensitive = false;
    // When true, ^ and $ also hold after and before each \n, \r\n or lone \r.
    bool multiline = true;
    // When false, only the first match is kept and only it is replaced: "a12b345" with "#" gives
    // "a#b345".
    bool global = true;
    // When true, each "#引号" in the pattern becomes a double quote before use. Otherwise the token
    // is matched as it is written.
    bool quote = false;
    // False means the engine must reject the pattern. The tests then expect no result list and no
    // replacement.
    bool created = true;
    std::vector<std::string> matches = {};  // every match text, in order
    // Group texts per match, match positions (GBK bytes) and the replacement with its result
    // are checked when given.
    std::vector<std::vector<std::string>> groups = {};
    // These are 0-based byte offsets in the GBK subject. In ImageTagsWholeAndPath, "卡密如下" is 8
    // bytes, so the first match is at 8. That match is 20 bytes long and "和" adds 2 more, so the
    // second match is at 30.
    std::vector<int> positions = {};
    // Null skips the replacement check. An empty string is a real replacement that deletes each
    // match.
    const char* replacement = nullptr;
    // For "x*" over "axb" with "-": the empty match at 0, "x" at 1, the empty match before 'b' and
    // the empty match at the end each become "-", which gives "-a--b-".
    std::string replaced = {};
    // Why Wine's VBScript.RegExp cannot run the case (the Windows tests skip it under Wine).
    const char* not_under_wine = nullptr;
};

// Wine's VBScript.RegExp never steps past an empty match in a global search (it collects the
// same match until memory runs out), and its "\s" also takes Unicode spaces.
// Each reason says where the case runs all the same.
inline constexpr const char* kWineLoopsOnEmptyMatch =
    "Wine's VBScript.RegExp repeats an empty match forever in a global search (a limit of "
    "Wine's engine; the case runs on Linux through PCRE2)";

// The reason to skip `c` in this run: set only on Windows under Wine for the cases above.
inline const char* skip_reason(const Case& c) {
#ifdef _WIN32
    // ntdll is always loaded in a process, so GetModuleHandleA finds it without loading anything.
    // The wine_get_version export is what marks a run under Wine.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        // Cases that have no reason return null here, so they run under Wine as well.
        return c.not_under_wine;
    }
#endif
    (void)c;
    // On Linux and on real Windows no case is skipped. The (void) keeps c used when the Windows
    // branch is compiled out.
    return nullptr;
}

// Test names show the case's name instead of its bytes.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The static table is built once, on the first call, and both suites take their parameters from
// this one copy.
inline const std::vector<Case>& cases() {
    // Designated initializers must follow the member order of Case. Positions count the line
    // breaks in bytes: in "one\ntwo\r\nthree\rfour" the words start at 0, 4, 9 and 15. In "$12"
    // with one group, $1 is followed by a literal "2", and "$0", "$2" and a lone "$" stay as
    // written. With eleven groups, "$11$10$1$01" gives "kjaa".
    static const std::vector<Case> table = {
        // Creation
        {.name = "NoMatchIsCreatedWithZeroMatches",
         .pattern = "xyz",
         .subject = "abc",
         .replacement = "Q",
         .replaced = "abc"},
        {.name = "UnclosedGroupIsRejected", .pattern = "(abc", .subject = "abc", .created = false},
        {.name = "NothingToRepeatIsRejected", .pattern = "*a", .subject = "a", .created = false},
        {.name = "EmptySubjectHasOneEmptyMatch",
         .pattern = "^",
         .subject = "",
         .matches = {""},
         .positions = {0},
         .not_under_wine = kWineLoopsOnEmptyMatch},

        // The patterns the system uses
        {.name = "ImageTagsWholeAndPath",
         .pattern = "\\[\\$img=(.*?)\\]",
         .subject = "卡密如下[$img=C:\\pic\\乗.png]和[$img=D:\\b.jpg]结束",
         .matches = {"[$img=C:\\pic\\乗.png]", "[$img=D:\\b.jpg]"},
         .groups = {{"C:\\pic\\乗.png"}, {"D:\\b.jpg"}},
         .positions = {8, 30},
         .replacement = "<$1>",
         .replaced = "卡密如下<C:\\pic\\乗.png>和<D:\\b.jpg>结束"},
        {.name = "KeySecAndRmbTags",
         .pattern = "\\[\\$(key|sec|rmb)=(.*?)\\]",
         .subject = "[$KEY=卡号A]\r\n[$sec=密码乕]\r\n[$rmb=9.5]",
         .matches = {"[$KEY=卡号A]", "[$sec=密码乕]", "[$rmb=9.5]"},
         .groups = {{"KEY", "卡号A"}, {"sec", "密码乕"}, {"rmb", "9.5"}},
         .positions = {0, 14, 29}},
        {.name = "KeyTagTrailByteBracketIsNoBracket",
         .pattern = "\\[\\$key=(.*?)\\]",
         .subject = "[$key=乚]]",
         .matches = {"[$key=乚]"},
         .groups = {{"乚"}}},
        {.name = "VersionTag",
         .pattern = "版本\\[(.*?)\\]",
         .subject = "当前版本[2.5.1]，最新版本[2.6]",
         .matches = {"版本[2.5.1]", "版本[2.6]"},
         .groups = {{"2.5.1"}, {"2.6"}},
         .positions = {4, 21}},
        {.name = "NameTagLazyStopsAtFirstBracket",
         .pattern = "名称\\[(.*?)\\]",
         .subject = "名称[月卡]价格[10]",
         .matches = {"名称[月卡]"},
         .groups = {{"月卡"}}},
        {.name = "HrefWithEscapedQuotes",
         .pattern = "href=\"(.*?)\"",
         .subject = "<a href=\"http://a.cn/x?id=1\">一</a><a HREF=\"/二\">",
         .matches = {"href=\"http://a.cn/x?id=1\"", "HREF=\"/二\""},
         .groups = {{"http://a.cn/x?id=1"}, {"/二"}}},
        {.name = "HrefWithQuoteToken",
         .pattern = "href=#引号(.*?)#引号",
         .subject = "<a href=\"/下载\">",
         .quote = true,
         .matches = {"href=\"/下载\""},
         .groups = {{"/下载"}}},
        {.name = "QuoteTokenKeptWithoutQuoteFlag",
         .pattern = "=#引号",
         .subject = "a=#引号 b=\"",
         .matches = {"=#引号"},
         .positions = {1}},
        {.name = "DigitRuns",
         .pattern = "(\\d+)",
         .subject = "价格12元，库存345张，全角１２",
         .matches = {"12", "345"},
         .groups = {{"12"}, {"345"}},
         .positions = {4, 14},
         .replacement = "[$1]",
         .replaced = "价格[12]元，库存[345]张，全角１２"},
        {.name = "NotGlobalTakesFirstOnly",
         .pattern = "(\\d+)",
         .subject = "a12b345",
         .global = false,
         .matches = {"12"},
         .replacement = "#",
         .replaced = "a#b345"},

        // Case and lines
        {.name = "LettersIgnoreCaseByDefault",
         .pattern = "abc",
         .subject = "ABC abc AbC",
         .matches = {"ABC", "abc", "AbC"}},
        {.name = "CaseSensitiveFlag",
         .pattern = "abc",
         .subject = "ABC abc AbC",
         .case_sensitive = true,
         .matches = {"abc"},
         .positions = {4}},
        {.name = "CaretAfterEveryLineBreak",
         .pattern = "^\\w+",
         .subject = "one\ntwo\r\nthree\rfour",
         .matches = {"one", "two", "three", "four"},
         .positions = {0, 4, 9, 15}},
        {.name = "CaretOnlyAtStartWithoutMultiline",
         .pattern = "^\\w+",
         .subject = "one\ntwo",
         .multiline = false,
         .matches = {"one"}},
        {.name = "CaretEmptyMatchesAroundCrLf",
         .pattern = "^",
         .subject = "a\r\nb\n",
         .matches = {"", "", "", ""},
         .positions = {0, 2, 3, 5},
         .not_under_wine = kWineLoopsOnEmptyMatch},
        {.name = "DollarBeforeEveryLineBreak",
         .pattern = "\\w$",
         .subject = "ab\r\ncd\nef",
         .matches = {"b", "d", "f"}},
        {.name = "DollarOnlyAtEndWithoutMultiline",
         .pattern = "a$",
         .subject = "a\n",
         .multiline = false,
         .matches = {}},
        {.name = "DotStopsAtCrAndLf",
         .pattern = ".+",
         .subject = "ab\r\ncd\re",
         .matches = {"ab", "cd", "e"}},

        // Dialect details
        {.name = "WordClassIsAscii",
         .pattern = "\\w+",
         .subject = "中文abc_1，ｘ",
         .matches = {"abc_1"},
         .positions = {4}},
        {.name = "SpaceClassIsAscii",
         .pattern = "\\s",
         .subject = "a\tb　c",
         .matches = {"\t"},
         .not_under_wine = "Wine's \\s also matches U+3000 (a limit of Wine's engine; the case "
                           "runs on Linux through PCRE2)"},
        {.name = "UnicodeEscape", .pattern = "\\u4e2d", .subject = "中文", .matches = {"中"}},
        {.name = "EmptyClassNeverMatches", .pattern = "a[]", .subject = "a[]", .matches = {}},
        {.name = "NegatedEmptyClassMatchesLineBreak",
         .pattern = "a[^]b",
         .subject = "a\nb",
         .matches = {"a\nb"}},
        {.name = "UnsetBackReferenceMatchesEmpty",
         .pattern = "(a)?b\\1",
         .subject = "b",
         .matches = {"b"},
         .groups = {{""}}},
        {.name = "UnmatchedGroupIsEmpty",
         .pattern = "(a)|(b)",
         .subject = "ba",
         .matches = {"b", "a"},
         .groups = {{"", "b"}, {"a", ""}}},
        {.name = "EmptyMatchesAdvanceOneCharacter",
         .pattern = "x*",
         .subject = "axb",
         .matches = {"", "x", "", ""},
         .positions = {0, 1, 2, 3},
         .replacement = "-",
         .replaced = "-a--b-",
         .not_under_wine = kWineLoopsOnEmptyMatch},
        {.name = "EmptyMatchesStepOverDoubleByteCharacters",
         .pattern = "a*?",
         .subject = "中a",
         .matches = {"", "", ""},
         .positions = {0, 2, 3},
         .not_under_wine = kWineLoopsOnEmptyMatch},

        // GBK subjects whose trail bytes look like ASCII
        {.name = "TrailByteLetterIsNoLetter",
         .pattern = "a",
         .subject = "乤丄a",
         .matches = {"a"},
         .positions = {4}},
        {.name = "TrailByteBracketsAreNoBrackets",
         .pattern = "\\[(.*?)\\]",
         .subject = "乕x乚[y]",
         .matches = {"[y]"},
         .groups = {{"y"}},
         .positions = {5}},
        {.name = "UserDefinedAreaCharacterIsOneCharacter",
         .pattern = "(.)b",
         .subject = "\xAC\xF3"
                    "b",
         .matches = {"\xAC\xF3"
                     "b"},
         .groups = {{"\xAC\xF3"}}},
        {.name = "EuroSignByte",
         .pattern = "\\u20ac(\\d)",
         .subject = "a\x80"
                    "5",
         .matches = {"\x80"
                     "5"},
         .groups = {{"5"}},
         .positions = {1}},

        // Replacement codes
        {.name = "ReplaceWholeBeforeAfterAndDollar",
         .pattern = "b",
         .subject = "abc",
         .matches = {"b"},
         .replacement = "[$&|$`|$'|$$]",
         .replaced = "a[b|a|c|$]c"},
        {.name = "ReplaceTwoDigitGroupFallsBackToOneDigit",
         .pattern = "(x)",
         .subject = "x",
         .matches = {"x"},
         .replacement = "$12|$0|$2|$",
         .replaced = "x2|$0|$2|$"},
        {.name = "ReplaceTwoDigitGroup",
         .pattern = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)",
         .subject = "abcdefghijk",
         .matches = {"abcdefghijk"},
         .replacement = "$11$10$1$01",
         .replaced = "kjaa"},
        {.name = "ReplaceUnmatchedGroupIsEmpty",
         .pattern = "(a)|(b)",
         .subject = "ab",
         .matches = {"a", "b"},
         .replacement = "<$1$2>",
         .replaced = "<a><b>"},
        {.name = "ReplaceKeepsGbkAroundMatches",
         .pattern = "\\[\\$img=.*?\\]",
         .subject = "图乕[$img=1.png]乚",
         .matches = {"[$img=1.png]"},
         .positions = {4},
         .replacement = "",
         .replaced = "图乕乚"},
    };
    // The reference stays valid for the rest of the program, because the table is a function-local
    // static.
    return table;
}

}  // namespace regex_cases
