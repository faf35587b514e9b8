// Lexicons and use counters: exact lookups with the transfer key rewrite, product descriptions,
// the fuzzy match, the two loaders, the counters with their one file-name mapping, the transfer
// rule keys, and the settings window's edits (each under every file fault).
#include "plugin/engine/stores/lexicons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/sensitive_words.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using engine::ProductRecord;
using engine::WordPair;
using engine::WordTable;

// A fresh run directory with the data folders; the in-memory tables are empty.
class LexiconsTest : public test_support::ShopTest {
  protected:
    static void put_lexicon() {
        put(engine::lexicon_ini(),
            "[词库]\r\n/无效=没有这个指令/换行/请发送 菜单\r\n/转账-5.00=收到\\z\\5元\\y\\\r\n"
            "Menu=菜单\\d\\1\r\n");
    }
};

// Builds one product row with a fixed number, price and tail. Quantity and sold are passed in
// because the description reports their difference as the stock: 5 and 7 give -2, and 3 and 1 give
// 2.
ProductRecord product(const std::string& name, int quantity, int sold, const std::string& head) {
    ProductRecord row;
    row.number = "1";
    row.file_name = "f" + name;
    row.name = name;
    row.price = "10";
    row.quantity = quantity;
    row.sold = sold;
    row.head = head;
    row.tail = "空";
    // These bytes are only compared byte for byte with the reply shown when level prices are on,
    // so they need to match, not to mean anything.
    row.level_prices = "\xAC\xF3 普通 购价 10\r\n";
    return row;
}

// lookup_lexicon takes the caller's string and may rewrite it, so each case works on a copy and
// then checks it. The "=" transfer spelling becomes the stored "-" spelling. A leading space or
// another letter case still matches but is left in the caller's text.
TEST_F(LexiconsTest, ExactLookupRewritesTheTransferKeyAndDecodes) {
    put_lexicon();
    struct Case {
        std::string command;
        std::string after;  // the caller's text afterwards
        std::string reply;
    };
    // The empty command and an unknown key both give an empty reply here, because no fallback runs
    // in the exact lookup.
    const std::vector<Case> cases = {
        {"/转账=5.00", "/转账-5.00", "收到[5元]"},
        {"/转账-5.00", "/转账-5.00", "收到[5元]"},
        {"/无效", "/无效", "没有这个指令\r\n请发送 菜单"},
        {"menu", "menu", "菜单=1"},  // ASCII letters match in any case
        {" MENU", " MENU", "菜单=1"},
        {"/没有", "/没有", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        EXPECT_EQ(engine::lookup_lexicon(command), c.reply) << c.command;
        EXPECT_EQ(command, c.after);
    }
}

// The order traced by the cases is the lexicon first, then a product whose name equals the
// command, then the /无效 reply. Of the two 年卡 rows the first wins (3 - 1 = 2, head 先), and "月" is
// only a prefix of 月卡, so it falls through to the invalid reply.
TEST_F(LexiconsTest, ReplyFallsBackToTheProductAndThenToTheInvalidReply) {
    put_lexicon();
    const std::vector<ProductRecord> products = {
        product("月卡", 5, 7, "说明一"), product("年卡", 3, 1, "先"), product("年卡", 9, 0, "后")};
    struct Case {
        std::string command;
        bool show_level_prices;
        std::string reply;
    };
    // With show_level_prices the description gains the level block. The [$代理] placeholder is left
    // unfilled at this layer, and the row's level_prices text follows it verbatim.
    const std::vector<Case> cases = {
        {"月卡", false, "当前库存：-2\r\n==============\r\n商品介绍：\r\n说明一\r\n空"},
        {"年卡", false, "当前库存：2\r\n==============\r\n商品介绍：\r\n先\r\n空"},
        {"年卡", true,
         "当前库存：2\r\n==============\r\n商品介绍：\r\n先\r\n空\r\n=== 当前您代理等级 ===\r\n"
         "等级：[$代理]\r\n=== 各代理详细价格 ===\r\n\xAC\xF3 普通 购价 10\r\n"},
        {"月", false, "没有这个指令\r\n请发送 菜单"},
        {"/转账=5.00", false, "收到[5元]"},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        EXPECT_EQ(engine::lookup_reply(command, products, c.show_level_prices), c.reply)
            << c.command;
    }
}

// A product with an empty name must not answer an empty command. Both lookup_reply and
// describe_product fall through to the lexicon's invalid reply.
TEST_F(LexiconsTest, AnEmptyCommandNamesNoProduct) {
    put_lexicon();
    const std::vector<ProductRecord> products = {product("", 5, 0, "无名")};
    std::string command;
    EXPECT_EQ(engine::lookup_reply(command, products, false), "没有这个指令\r\n请发送 菜单");
    EXPECT_EQ(engine::describe_product("", products, true), "没有这个指令\r\n请发送 菜单");
}

// With no lexicon file there is no invalid reply to fall back on either, so even a fallback yields
// an empty text.
TEST_F(LexiconsTest, MissingLexiconGivesEmptyTexts) {
    std::string command = "/任何";
    EXPECT_EQ(engine::lookup_reply(command, {}, true), "");
}

TEST_F(LexiconsTest, FuzzyMatchJoinsEveryMatchingRow) {
    engine::fuzzy_entries().publish(WordTable{{"价格", "十元/换行/起"}, {"Hello", "你好\\z\\"}});
    struct Case {
        const char* message;
        std::string result;
    };
    // The first case matches both rows, and they are joined in the table's order, not the order in
    // which they appear in the message.
    const std::vector<Case> cases = {
        {"请问价格 Hello", "(价格)\r\n十元\r\n起\r\n(Hello)\r\n你好\\z\\"},
        {"价格多少", "(价格)\r\n十元\r\n起\r\n"},
        {"Hello!", "(Hello)\r\n你好\\z\\"},
        {"hello", ""},  // Latin keywords match in their own case only
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::match_fuzzy(c.message), c.result) << c.message;
    }
    // A keyword is not found across the bytes of two characters.
    engine::fuzzy_entries().publish(WordTable{{"\xB0\xA1", "x"}});
    EXPECT_EQ(engine::match_fuzzy("\xD5\xB0\xA1\x41"), "");  // D5B0 A141: no 0xB0A1 character
}

// The loaders read only the [词库] and [敏感词] sections, so [其他] is ignored. Keys that are empty or
// only blanks are dropped, which keeps any empty keyword from matching every message.
TEST_F(LexiconsTest, LoadersKeepFileOrderAndSkipEmptyWords) {
    put(engine::fuzzy_ini(),
        "[词库]\r\n甲=一\r\n=everything\r\n  "
        "=blank\r\n乙=二/换行/三\r\n甲=重复\r\n[其他]\r\n丙=x\r\n");
    // Each sensitive line is split at its first '=', so "A=b=c" keeps "b=c" as the replacement,
    // and brackets inside a value survive. Only "=空" is dropped.
    put(engine::sensitive_ini(), "[敏感词]\r\n坏=[好]\r\nA=b=c\r\n=空\r\n差=不[错\r\n多|个=x\r\n");
    engine::load_fuzzy_entries();
    engine::load_sensitive_words();

    // The repeated key 甲 keeps two rows in file order, but both carry the first value, as the INI
    // reader returns one value per key.
    const auto fuzzy = engine::fuzzy_entries().get();
    ASSERT_EQ(fuzzy->size(), 3u);
    EXPECT_EQ((*fuzzy)[0].word, "甲");
    EXPECT_EQ((*fuzzy)[0].text, "一");
    EXPECT_EQ((*fuzzy)[1].word, "乙");
    EXPECT_EQ((*fuzzy)[1].text, "二/换行/三") << "still encoded";
    EXPECT_EQ((*fuzzy)[2].word, "甲");
    EXPECT_EQ((*fuzzy)[2].text, "一") << "a repeated key has its first value";
    EXPECT_EQ(engine::match_fuzzy("无关"), "") << "no empty keyword matches everything";

    const auto sensitive = engine::sensitive_words().get();
    ASSERT_EQ(sensitive->size(), 4u) << "a replacement holding '[' or '=' loses nothing";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"坏", "[好]"}, {"A", "b=c"}, {"差", "不[错"}, {"多|个", "x"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*sensitive)[i].word, expected[i].first);
        EXPECT_EQ((*sensitive)[i].text, expected[i].second);
    }
}

// A snapshot taken before a load must stay intact after the load publishes a new table. publish
// swaps the whole table instead of editing rows a reader may hold.
TEST_F(LexiconsTest, LoadersReplaceTheTableWhole) {
    engine::sensitive_words().publish(WordTable{{"旧", "x"}});
    const auto before = engine::sensitive_words().get();
    // A missing file publishes an empty table rather than keeping the old one.
    engine::load_sensitive_words();  // no file: an empty table
    EXPECT_TRUE(engine::sensitive_words().get()->empty());
    ASSERT_EQ(before->size(), 1u) << "a reader's snapshot stays whole";
    engine::fuzzy_entries().publish(WordTable{{"旧", "x"}});
    engine::load_fuzzy_entries();
    EXPECT_TRUE(engine::fuzzy_entries().get()->empty());
}

// The cases show the counter name being built from the key as lexicon lookups normalise it: blanks
// trimmed, ASCII lowercased, the leading '/' dropped and "=" turned into "-". Characters unsafe in
// file names and control bytes become '_'. Device names such as con or lpt1 get a '_' prefix, even
// with an extension, while com10 does not.
TEST_F(LexiconsTest, CounterFilesHaveSafeNamesInTheDataFolder) {
    const std::string folder = engine::data_files_folder();
    struct Case {
        std::string command;
        std::string name;
    };
    // "/" and "" both end as "_", so an empty name never produces the bare ".db".
    const std::vector<Case> cases = {
        {"/转账-5.00", "转账-5.00.db"},
        {"/转账=5.00", "转账-5.00.db"},
        {"  /VIP ", "vip.db"},  // as lexicon keys match
        {"菜单", "菜单.db"},
        {"//\\..\\up", ".._up.db"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.db"},
        {"x\x01y\x7Fz", "x_y_z.db"},
        {"/con", "_con.db"},
        {"LPT1.txt", "_lpt1.txt.db"},
        {"com10", "com10.db"},
        {"/", "_.db"},
        {"", "_.db"},
        {"\x95\x5c\xB1\x7C", "\x95\x5c\xB1\x7C.db"},  // second bytes '\' and '|' stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::counter_file_path(c.command), folder + c.name) << c.command;
    }

    // The two 201-byte commands differ only in their last byte. Their names must still stay within
    // 130 bytes after the folder, differ from each other and be the same on every call, and the
    // long name must work for a real increment.
    const std::string long_a = "/" + std::string(200, 'a');
    const std::string long_b = "/" + std::string(199, 'a') + "b";
    const std::string path_a = engine::counter_file_path(long_a);
    EXPECT_EQ(path_a.compare(0, folder.size(), folder), 0);
    EXPECT_LE(path_a.size() - folder.size(), 130u);
    EXPECT_NE(path_a, engine::counter_file_path(long_b));
    EXPECT_EQ(path_a, engine::counter_file_path(long_a));
    EXPECT_TRUE(engine::increment_use_count(long_a, "用户"));
    EXPECT_EQ(engine::read_use_count(long_a, "用户"), 1);
}

// A counter file holds one section per account, with its count under 次数. " /领取" lands in the same
// file as "/领取".
TEST_F(LexiconsTest, CountersCountPerCommandAndAccount) {
    EXPECT_EQ(engine::read_use_count("/领取", "张三"), 0);
    EXPECT_TRUE(engine::increment_use_count("/领取", "张三"));
    EXPECT_EQ(engine::read_use_count("/领取", "张三"), 1);
    EXPECT_EQ(engine::read_use_count("/领取", "李四"), 0);
    EXPECT_TRUE(engine::increment_use_count(" /领取", "张三"));
    EXPECT_EQ(engine::read_use_count("/领取", "张三"), 2) << "one counter for one command";
    EXPECT_EQ(bytes_of(engine::data_files_folder() + "领取.db"), "[张三]\r\n次数=2\r\n");

    EXPECT_TRUE(engine::increment_use_count("/转账=5.00", "张三"));
    EXPECT_EQ(engine::read_use_count("/转账-5.00", "张三"), 1);
    EXPECT_TRUE(platform::path_exists(engine::data_files_folder() + "转账-5.00.db"));

    // An unreadable count reads as 0, and the next increment overwrites it with 1 instead of
    // failing.
    put(engine::data_files_folder() + "坏.db", "[张三]\r\n次数=abc\r\n");
    EXPECT_EQ(engine::read_use_count("坏", "张三"), 0);
    EXPECT_TRUE(engine::increment_use_count("坏", "张三"));
    EXPECT_EQ(bytes_of(engine::data_files_folder() + "坏.db"), "[张三]\r\n次数=1\r\n");
}

// Accounts that are empty or would break the section syntax (a ']' or a CRLF) are refused.
// Removing the data folder makes the write fail, and the count then reads as 0.
TEST_F(LexiconsTest, ACountThatCannotBeWrittenIsReported) {
    EXPECT_FALSE(engine::increment_use_count("/领取", ""));
    EXPECT_FALSE(engine::increment_use_count("/领取", "a]b"));
    EXPECT_FALSE(engine::increment_use_count("/领取", "a\r\n[b]"));
    std::error_code ec;
    std::filesystem::remove_all(platform::native_path(engine::data_files_folder()), ec);
    EXPECT_FALSE(engine::increment_use_count("/领取", "张三"));
    EXPECT_EQ(engine::read_use_count("/领取", "张三"), 0);
}

// Four threads run 50 increments each over three spellings of one command, so the final count must
// be 200. That holds only if no two increments of the one file interleave their read and write.
TEST_F(LexiconsTest, ConcurrentIncrementsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int r = 0; r < kRounds; ++r) {
                // The same counter under three spellings of one command.
                const char* spelling =
                    (r + t) % 3 == 0 ? "/Free" : (r % 3 == 1 ? "/FREE" : "/free");
                EXPECT_TRUE(engine::increment_use_count(spelling, "张三"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(engine::read_use_count("/free", "张三"), kThreads * kRounds);
}

// ---------------------------------------------------------------------------------------------
// Transfer rule keys

TEST_F(LexiconsTest, TransferRuleKeysHaveOneSpelling) {
    // transfer_rule_key keeps the amount as given, while direct_rule_key formats it to two
    // decimals ("10" becomes "10.00"). stored_command_key turns "=" into "-" and leaves other
    // commands unchanged, and listed_command turns "-" back into "=" for display.
    EXPECT_EQ(engine::transfer_rule_key("10.00"), "/转账-10.00");
    EXPECT_EQ(engine::transfer_rule_key("5"), "/转账-5") << "the amount as given";
    EXPECT_EQ(engine::direct_rule_key("10"), "/转账-10.00") << "a stock's price with two decimals";
    EXPECT_EQ(engine::stored_command_key("/转账=10.00"), "/转账-10.00");
    EXPECT_EQ(engine::stored_command_key("菜单"), "菜单");
    EXPECT_EQ(engine::listed_command("/转账-10.00"), "/转账=10.00");
    // Either separator and leading blanks are accepted, but the key needs the leading '/' and an
    // amount after the separator: "/转账" alone is not a rule.
    const struct {
        const char* command;
        bool rule;
    } cases[] = {
        {"/转账-10.00", true}, {"/转账=10.00", true}, {"  /转账-1", true},
        {"转账-10.00", false}, {"/转账", false},      {"菜单", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::is_transfer_rule_key(c.command), c.rule) << c.command;
    }
    // What a transfer of 10.00 looks up is the key the rule is stored under.
    put(engine::lexicon_ini(), "[词库]\r\n/转账-10.00=收到\r\n");
    std::string command = engine::transfer_rule_key("10.00");
    EXPECT_EQ(engine::lookup_lexicon(command), "收到");
}

// ---------------------------------------------------------------------------------------------
// The settings window's edits

TEST_F(LexiconsTest, TheCommandListHasEveryKeyOnceDecodedAndTheDefaultsWhenThereIsNone) {
    // Listing a missing or empty lexicon first writes the default file, which holds twelve
    // commands.
    EXPECT_EQ(engine::list_commands().size(), 12u) << "a missing lexicon gets the defaults";
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), engine::default_lexicon_ini());
    put(engine::lexicon_ini(), "");
    EXPECT_EQ(engine::list_commands().size(), 12u) << "an empty lexicon gets the defaults";

    // Keys are listed once, compared without letter case: the first spelling and value win, so
    // "Menu" shows and "menu=小写" does not. Replies are decoded, an empty reply still counts, and
    // other sections are ignored.
    put(engine::lexicon_ini(),
        "[词库]\r\n甲=一/换行/二\r\nMenu=\\z\\x\\y\\\r\n甲=重复\r\nmenu=小写\r\n乙=\r\n[其他]\r\n"
        "丙=x\r\n");
    const std::vector<engine::LexiconCommand> commands = engine::list_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].key, "甲");
    EXPECT_EQ(commands[0].reply, "一\r\n二");
    EXPECT_EQ(commands[1].key, "Menu");
    EXPECT_EQ(commands[1].reply, "[x]");
    EXPECT_EQ(commands[2].key, "乙");
    EXPECT_EQ(commands[2].reply, "");

    // command_key_taken normalises blanks and case the way lookups do. has_command counts an entry
    // whose reply is empty.
    EXPECT_TRUE(engine::command_key_taken("MENU"));
    EXPECT_TRUE(engine::command_key_taken(" 甲"));
    EXPECT_FALSE(engine::command_key_taken("丙")) << "another section";
    EXPECT_TRUE(engine::has_command("乙")) << "an entry with an empty reply";
    EXPECT_FALSE(engine::has_command("丙"));
}

constexpr const char* kAccount = "u1";
// 领取 carries [$key=1][$sec=1], which makes it the limited command whose counter file fresh_files
// seeds with one use.
const std::string kOldLexicon = "[词库]\r\n/首次=欢迎\r\n领取=[$key=1][$sec=1]\r\n旧=旧回复\r\n";
const std::string kOldFuzzy = "[词库]\r\n价格=十元\r\n";
const std::string kOldSensitive = "[敏感词]\r\n坏=好\r\nBad=good\r\n";
const std::vector<std::string> kOldSensitiveWords = {"坏", "Bad"};

// The sensitive-word store's answer in the table's terms (the sweep only asks whether it held).
engine::LexiconWriteResult as_lexicon_result(const engine::WordResult& result) {
    if (result) {
        return {};
    }
    return helpers::fail(engine::LexiconWriteError{});
}

// One edit of the settings window, and the files it leaves (nothing: taken from a run without a
// fault).
struct StoreEdit {
    const char* name;
    std::function<engine::LexiconWriteResult()> run;
    std::optional<std::string> lexicon;  // 词库.ini afterwards
    std::string fuzzy;                   // 模糊.ini afterwards
    // The words that the in-memory fuzzy table must hold afterwards, which checks that the edit
    // republishes the table as well as writing the file.
    std::vector<std::string> fuzzy_words;
    std::string sensitive = kOldSensitive;  // 敏感词.ini afterwards
    // The defaults say the sensitive file and table are untouched, so only the sensitive-word
    // cases set these two fields.
    std::vector<std::string> sensitive_words = kOldSensitiveWords;
};

std::vector<StoreEdit> store_edits() {
    // The expected bytes are built with the store's own encoder, so the cases follow its encoding
    // instead of spelling it out.
    const std::string encoded = engine::encode_lexicon_reply("第一行\r\n[$key=1]");
    // The renamed key takes the old key's place, and " 旧 " is trimmed before it is matched against
    // 旧. A moved sensitive word is removed and appended at the end, while one respelt in another
    // case keeps its place.
    return {
        {"a new command",
         [] { return engine::set_command("新", "第一行\r\n[$key=1]"); },
         kOldLexicon + "新=" + encoded + "\r\n",
         kOldFuzzy,
         {"价格"}},
        {"a command renamed",
         [] { return engine::set_command("新", "新回复", "旧"); },
         "[词库]\r\n/首次=欢迎\r\n领取=[$key=1][$sec=1]\r\n新=新回复\r\n",
         kOldFuzzy,
         {"价格"}},
        {"a command changed in place",
         [] { return engine::set_command(" 旧 ", "改", "旧"); },
         "[词库]\r\n/首次=欢迎\r\n领取=[$key=1][$sec=1]\r\n旧=改\r\n",
         kOldFuzzy,
         {"价格"}},
        {"a limited command deleted with its counts",
         [] { return engine::delete_command("领取"); },
         "[词库]\r\n/首次=欢迎\r\n旧=旧回复\r\n",
         kOldFuzzy,
         {"价格"}},
        {"a fuzzy entry on",
         [] { return engine::set_fuzzy_entry("领取", "第一行\r\n[$key=1]"); },
         kOldLexicon,
         kOldFuzzy + "领取=" + encoded + "\r\n",
         {"价格", "领取"}},
        {"a fuzzy entry off",
         [] { return engine::remove_fuzzy_entry("价格"); },
         kOldLexicon,
         "[词库]\r\n",
         {}},
        {"the commands cleared",
         [] { return engine::clear_commands(); },
         std::nullopt,
         kOldFuzzy,
         {"价格"}},
        {"the default commands restored",
         [] { return engine::restore_default_commands(); },
         std::string(engine::default_lexicon_ini()),
         kOldFuzzy,
         {"价格"}},
        {"a sensitive word added",
         [] { return as_lexicon_result(engine::save_sensitive_word("", "差", "优")); },
         kOldLexicon,
         kOldFuzzy,
         {"价格"},
         kOldSensitive + "差=优\r\n",
         {"坏", "Bad", "差"}},
        {"a sensitive word changed",
         [] { return as_lexicon_result(engine::save_sensitive_word("坏", "坏", "佳")); },
         kOldLexicon,
         kOldFuzzy,
         {"价格"},
         "[敏感词]\r\n坏=佳\r\nBad=good\r\n",
         kOldSensitiveWords},
        {"a sensitive word moved",
         [] { return as_lexicon_result(engine::save_sensitive_word("坏", "劣", "好")); },
         kOldLexicon,
         kOldFuzzy,
         {"价格"},
         "[敏感词]\r\nBad=good\r\n劣=好\r\n",
         {"Bad", "劣"}},
        {"a sensitive word spelt anew",
         [] { return as_lexicon_result(engine::save_sensitive_word("Bad", "BAD", "fine")); },
         kOldLexicon,
         kOldFuzzy,
         {"价格"},
         "[敏感词]\r\n坏=好\r\nBAD=fine\r\n",
         {"坏", "BAD"}},
        {"a sensitive word deleted",
         [] { return as_lexicon_result(engine::delete_sensitive_word("坏")); },
         kOldLexicon,
         kOldFuzzy,
         {"价格"},
         "[敏感词]\r\nBad=good\r\n",
         {"Bad"}},
    };
}

// Runs the lexicon fixture on the fault-injecting file layer.
class LexiconEditFaultTest : public test_support::FaultyFilesTest<LexiconsTest> {
  protected:
    // The lexicons before the edit, with one use of the limited command 领取 counted.
    void fresh_files() {
        // Disarming first keeps the set-up writes themselves free of faults. Reloading the tables
        // afterwards makes the in-memory words match the files again before each run.
        files_.arm(Fault::none);
        put(engine::lexicon_ini(), kOldLexicon);
        put(engine::fuzzy_ini(), kOldFuzzy);
        put(engine::sensitive_ini(), kOldSensitive);
        put(engine::counter_file_path("领取"), "[u1]\r\n次数=1\r\n");
        ini::clear_cache();
        engine::load_fuzzy_entries();
        engine::load_sensitive_words();
    }

    // Copies only the keys of a published table, in order, so they can be compared with the
    // expected word lists.
    static std::vector<std::string> words_of(engine::Snapshot<engine::WordTable>& table) {
        std::vector<std::string> words;
        for (const engine::WordPair& row : *table.get()) {
            words.push_back(row.word);
        }
        return words;
    }
    static std::vector<std::string> fuzzy_words() { return words_of(engine::fuzzy_entries()); }
    static std::vector<std::string> sensitive_words() {
        return words_of(engine::sensitive_words());
    }
};

// A run without a fault records the write counts and the new bytes. Then each fault at each
// counted write starts from fresh files and checks that the three files are all old or all new.
TEST_F(LexiconEditFaultTest, EveryFaultAtEveryWriteLeavesTheOldFilesOrTheNewAndNoCountLost) {
    for (const StoreEdit& edit : store_edits()) {
        SCOPED_TRACE(edit.name);
        fresh_files();
        files_.arm(Fault::none);
        ASSERT_TRUE(edit.run());
        const platform::FaultyFiles::Counts counts = files_.counts();
        ini::clear_cache();
        // For the clear case no bytes are given, so the new lexicon is taken from what the
        // faultless run wrote.
        const std::string new_lexicon = edit.lexicon.value_or(bytes_of(engine::lexicon_ini()));
        ASSERT_EQ(bytes_of(engine::lexicon_ini()), new_lexicon);
        ASSERT_EQ(bytes_of(engine::fuzzy_ini()), edit.fuzzy);
        ASSERT_EQ(fuzzy_words(), edit.fuzzy_words);
        ASSERT_EQ(bytes_of(engine::sensitive_ini()), edit.sensitive);
        ASSERT_EQ(sensitive_words(), edit.sensitive_words);
        ASSERT_NE(new_lexicon + edit.fuzzy + edit.sensitive,
                  kOldLexicon + kOldFuzzy + kOldSensitive)
            << "the edit changes a file";

        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            fresh_files();
            files_.arm(at.fault, at.at);
            // Only whether the edit reported success is kept, because the outcome is judged from
            // the files.
            const bool reported = edit.run().ok();
            EXPECT_TRUE(files_.fired());
            const bool power_cut = at.fault == Fault::power_cut;
            if (power_cut) {
                ASSERT_TRUE(files_.restore_after_power_cut());
            }
            files_.arm(Fault::none);
            ini::clear_cache();
            const std::string lexicon = bytes_of(engine::lexicon_ini());
            const std::string fuzzy = bytes_of(engine::fuzzy_ini());
            const std::string sensitive = bytes_of(engine::sensitive_ini());
            // The files are judged together, so a rename or a deletion that touches only one file
            // still has to land wholly or not at all.
            const bool old_files =
                lexicon == kOldLexicon && fuzzy == kOldFuzzy && sensitive == kOldSensitive;
            const bool new_files =
                lexicon == new_lexicon && fuzzy == edit.fuzzy && sensitive == edit.sensitive;
            EXPECT_TRUE(old_files || new_files) << lexicon << "\n" << fuzzy << "\n" << sensitive;
            if (!power_cut) {
                // Success only for what reached the files; a refused edit wrote nothing.
                EXPECT_EQ(reported, new_files);
                // The tables must be republished only when the edit reported success. After a
                // failure they keep the words loaded by fresh_files.
                EXPECT_EQ(fuzzy_words(),
                          reported ? edit.fuzzy_words : std::vector<std::string>{"价格"});
                EXPECT_EQ(sensitive_words(), reported ? edit.sensitive_words : kOldSensitiveWords);
            }
            if (lexicon == kOldLexicon) {
                // The limited command still stands: its counts stand with it.
                EXPECT_EQ(engine::read_use_count("领取", kAccount), 1);
            }
            // No ".edit" file may be left beside any of the three files after any fault, power
            // cuts included.
            EXPECT_FALSE(platform::path_exists(engine::lexicon_ini() + ".edit"));
            EXPECT_FALSE(platform::path_exists(engine::fuzzy_ini() + ".edit"));
            EXPECT_FALSE(platform::path_exists(engine::sensitive_ini() + ".edit"));
        });
    }
}

// A successful deletion removes the command's counter file. When the lexicon rewrite fails, both
// the entry and its count of 1 remain.
TEST_F(LexiconEditFaultTest, ADeletedCommandTakesItsCountsAndARefusedOneKeepsThem) {
    fresh_files();
    ASSERT_TRUE(engine::delete_command("领取"));
    EXPECT_FALSE(platform::path_exists(engine::counter_file_path("领取")));
    EXPECT_EQ(engine::read_use_count("领取", kAccount), 0);

    fresh_files();
    files_.arm(Fault::write_fails, 1);  // the lexicon's rewrite
    EXPECT_FALSE(engine::delete_command("领取"));
    files_.arm(Fault::none);
    ini::clear_cache();
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), kOldLexicon);
    EXPECT_EQ(engine::read_use_count("领取", kAccount), 1);

    // A command that is not there: nothing to write.
    fresh_files();
    // Deleting a command that is not there reports success and leaves the lexicon's bytes
    // unchanged.
    ASSERT_TRUE(engine::delete_command("没有"));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), kOldLexicon);
}

}  // namespace
