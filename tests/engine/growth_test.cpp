// The engine's events at scale keep their exact behaviour: the shared remark table (bindings
// appended while readers keep their snapshots), names taken by any section of user.ini, a new
// record in one rewrite with the bytes of six single writes, the user list from one pass, the
// sales line with the day's totals and the level lists each in one rewrite. Each batched path
// is compared with the single calls it replaces, over a table of odd cases.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "tests/support/shop_fixture.h"

namespace {

using namespace std::string_literals;

// A binding's outcome as the chat answers it: "" when bound, otherwise the refusal reply.
std::string bind_reply(const std::string& chat_id, const std::string& name) {
    const engine::AccountResult<void> bound = engine::bind_account(chat_id, name);
    return bound ? std::string() : engine::bind_refusal_reply(bound.error());
}
using test_support::at;
using test_support::member;

class GrowthTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        set_clock(at(2024, 5, 6, 7, 8, 9));
        load_members("");
    }
    void load_members(const std::string& text) {
        host_->set_members(text);
        engine::refresh_remark_table();
    }
};

// ---------------------------------------------------------------------------------------------
// The remark table

TEST_F(GrowthTest, BindingsAppendWhileEarlierSnapshotsStayAsTheyWere) {
    load_members(member("id0", "zero") + member("dup", "first") + member("dup", "second"));
    const auto before = engine::remark_table();
    ASSERT_EQ(before->size(), 3u);
    constexpr int kBindings = 3000;  // past several growths of the indexes
    for (int i = 1; i <= kBindings; ++i) {
        ASSERT_EQ(bind_reply("c" + std::to_string(i), "n" + std::to_string(i)), "") << i;
    }
    EXPECT_EQ(before->size(), 3u);  // a snapshot never changes
    const auto after = engine::remark_table();
    ASSERT_EQ(after->size(), 3u + kBindings);
    EXPECT_EQ((*after)[0].account, "zero");
    EXPECT_EQ((*after)[2].account, "second");
    for (int i = 1; i <= kBindings; ++i) {
        const auto& entry = (*after)[2 + static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.chat_id, "c" + std::to_string(i));
        EXPECT_EQ(entry.account, "n" + std::to_string(i));
        EXPECT_EQ(engine::lookup_account("c" + std::to_string(i)), "n" + std::to_string(i));
        EXPECT_TRUE(engine::account_name_taken(" N" + std::to_string(i) + " "));
    }
    EXPECT_EQ(engine::lookup_account("dup"), "first");  // the first entry of a chat id
    // A second name for a bound chat id is appended, and the chat id keeps its first name.
    EXPECT_EQ(bind_reply("c1", "other"), "");
    EXPECT_EQ(engine::lookup_account("c1"), "n1");
    EXPECT_TRUE(engine::account_name_taken("OTHER"));
    // Taken names answer with the table's size, as before.
    EXPECT_EQ(bind_reply("c9", "N17"),
              std::string(engine::kNameTakenReply) + std::to_string(4u + kBindings));
    // A rebuild starts again from the host's list.
    load_members(member("id0", "zero"));
    EXPECT_EQ(engine::remark_table()->size(), 1u);
    EXPECT_EQ(engine::lookup_account("c1"), "");
    EXPECT_FALSE(engine::account_name_taken("n1"));
}

// Readers never see a half-built table: every entry a reader finds is complete and in place.
TEST_F(GrowthTest, ReadersMeetOnlyWholeEntriesWhileBindingsGoOn) {
    constexpr int kBindings = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            int i = r;
            while (!done.load()) {
                i = (i + 7) % kBindings;
                const std::string account = engine::lookup_account("c" + std::to_string(i));
                if (!account.empty() && account != "n" + std::to_string(i)) {
                    ++faults;
                }
                if (i % 97 == 0) {
                    const auto table = engine::remark_table();
                    for (std::size_t j = 0; j < table->size(); ++j) {
                        if ((*table)[j].chat_id != "c" + std::to_string(j) ||
                            (*table)[j].account != "n" + std::to_string(j)) {
                            ++faults;
                        }
                    }
                }
            }
        });
    }
    for (int i = 0; i < kBindings; ++i) {
        ASSERT_EQ(bind_reply("c" + std::to_string(i), "n" + std::to_string(i)), "");
        EXPECT_EQ(engine::lookup_account("c" + std::to_string(i)), "n" + std::to_string(i));
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(engine::remark_table()->size(), static_cast<std::size_t>(kBindings));
}

// A name is taken by any section of user.ini compared as names compare, also one no read
// reaches (its header name starts with a control character).
TEST_F(GrowthTest, NamesTakenBySectionsOfUserIni) {
    put(engine::user_ini(),
        "[Alpha]\r\n昵称=a\r\n  [ 张三 ]\r\n[\x01"
        "Ctl]\r\n[\x02 spaced]\r\n[]\r\n");
    const std::string taken = std::string(engine::kNameTakenReply) + "0";
    for (const std::string& name : {"alpha"s, " ALPHA"s, "张三"s, "ctl"s, "CTL "s, "spaced"s}) {
        EXPECT_TRUE(engine::account_name_taken(name)) << name;
        EXPECT_EQ(bind_reply("x", name), taken) << name;
    }
    EXPECT_FALSE(engine::account_name_taken("beta"));
    EXPECT_EQ(bind_reply("x", "beta"), "");
    // A record made afterwards takes its name at once.
    ASSERT_TRUE(engine::create_user("n", "Gamma", "1", "0", "0", "无"));
    EXPECT_EQ(bind_reply("y", "GAMMA"), std::string(engine::kNameTakenReply) + "1");
}

// ---------------------------------------------------------------------------------------------
// A new record in one rewrite

// create_user as it was: one ini::write per field to fill.
bool create_user_one_key_at_a_time(const std::string& path, std::string_view nickname,
                                   std::string_view account, std::string_view level,
                                   std::string_view balance, std::string_view spent,
                                   std::string_view note) {
    const auto without_brackets = [](std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c != '[' && c != ']') {
                out += c;
            }
        }
        return out;
    };
    const struct {
        std::string_view key;
        std::string value;
    } fields[] = {
        {"昵称", without_brackets(nickname)},
        {"微信号", without_brackets(account)},
        {"代理", std::string(level)},
        {"余额", balance.empty() ? std::string("0") : std::string(balance)},
        {"消费", std::string(spent)},
        {"备注", without_brackets(note)},
    };
    bool ok = true;
    for (const auto& field : fields) {
        const std::string stored = ini::read(path, account, field.key, "\n");
        const bool fill =
            stored == "\n" || (field.key == "昵称" && stored.empty() && !field.value.empty());
        if (fill && !ini::write(path, account, field.key, field.value)) {
            ok = false;
        }
    }
    return ok;
}

TEST_F(GrowthTest, ANewRecordHasTheBytesOfSixSingleWrites) {
    struct Case {
        std::string file;
        std::string nickname;
        std::string account;
        std::string balance;
    };
    const std::vector<Case> cases = {
        {"", "小张", "张三", "5"},
        {"[other]\r\n昵称=o\r\n", "n", "acc", ""},
        {"[acc]\r\n余额=7\r\n", "n", "acc", "0"},               // a credit made before the record
        {"[acc]\r\n昵称=\r\n代理=3\r\n", "n", "ACC", "0"},      // an empty nickname is filled
        {"[acc]\r\n昵称=\r\n", "", "acc", "1"},                 // ... but not by an empty one
        {"[acc]\r\n昵称=have\r\n微信号=acc", "n", "acc", "2"},  // no final line break
        {"[acc]\nk=1\n", "line\nbreak", "acc", "3"},            // the nickname alone is refused
        {"", "a[b]c", "acc", "4\r"},                            // brackets go; the balance refused
        {"[x]\r\n[acc]\r\n[ACC]\r\n", "n", "acc", "5"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string reference_path = run_ + "\\reference.ini";
        put(reference_path, c.file);
        const bool reference_ok = create_user_one_key_at_a_time(
            reference_path, c.nickname, c.account, "1", c.balance, "0", "无");
        put(engine::user_ini(), c.file);
        EXPECT_EQ(engine::create_user(c.nickname, c.account, "1", c.balance, "0", "无").ok(),
                  reference_ok);
        EXPECT_EQ(bytes_of(engine::user_ini()), bytes_of(reference_path));
        ini::clear_cache();
        EXPECT_EQ(engine::user_exists(c.account),
                  !ini::read(reference_path, c.account, "昵称").empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The user list from one pass

// The pages as they were built: the listed sections, each read by itself.
std::vector<std::string> pages_one_user_at_a_time(const std::string& path) {
    std::vector<std::string> accounts;
    ini::list_ini_sections(path, accounts);
    static const std::string kKeys[] = {"昵称", "代理", "余额"};
    std::vector<std::string> pages;
    std::string page;
    std::size_t on_page = 0;
    for (const std::string& account : accounts) {
        if (on_page == 0) {
            page = "号码   昵称  代理  余额\r\n";
        }
        page.append(account);
        for (const std::string& value : ini::read_values(path, account, kKeys)) {
            page.append(" ").append(gbk::cut_at_char_boundary(value, ini::kMaxValueBytes));
        }
        page.append("\r\n");
        if (++on_page == 10) {
            pages.push_back(std::move(page));
            page.clear();
            on_page = 0;
        }
    }
    if (on_page != 0) {
        pages.push_back(std::move(page));
    }
    return pages;
}

TEST_F(GrowthTest, TheUserListFromOnePassIsTheListOfSingleReads) {
    std::string many;
    for (int i = 0; i < 35; ++i) {
        many += test_support::user_record("u" + std::to_string(i), "n" + std::to_string(i), "1",
                                          std::to_string(i), "0");
    }
    const std::string long_value(12000, 'v');
    const std::vector<std::string> files = {
        "",
        many,
        "[a|b]\r\n昵称=ab\r\n[a]\r\n昵称=A\r\n[b]\r\n代理=2\r\n",  // a name the list splits
        "  [indented]\r\n昵称=i\r\n[listed]\r\n昵称=l\r\n",        // not listed, still a section
        "[dup]\r\n昵称=1\r\n[DUP]\r\n昵称=2\r\n[ dup ]\r\n余额=3\r\n",  // later ones read the first
        "[\x01"
        "ctl]\r\n昵称=c\r\n[ctl]\r\n昵称=d\r\n",
        "[]\r\n昵称=e\r\n[x]\r\n[]\r\n[y]\r\n",
        "[no close\r\n昵称=n\r\n[z]x\r\n昵称=z\r\n",
        "[v]\r\n昵称=a\0b\r\n余额=" + long_value + "\r\n代理\r\n代理=late\r\n"s,
        "[w]\r\n昵称=1\r\n\x1a[after eof]\r\n昵称=2\r\n",
        "[p]\r\n昵称=1\r\n[q]\r\n" + many + "[p]\r\n[r]\r\n",
        "[张三]\r\n 昵称 = 小张 \r\n[张三 ]\r\n",
        // Many sections the list leaves out in a row, then listed ones and a later spelling.
        " [i1]\r\n昵称=a\r\n [i2]\r\n [i3]\r\n [i4]\r\n [i5]\r\n [i6]\r\n[L1]\r\n昵称=1\r\n"
        "[I1]\r\n昵称=dup\r\n[L2]\r\n余额=2\r\n[l1]\r\n",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        put(engine::user_ini(), files[i]);
        const std::vector<std::string> expected = pages_one_user_at_a_time(engine::user_ini());
        engine::build_user_pages();
        EXPECT_EQ(engine::user_pages(), expected);
        // After writes that edited the cached parse.
        ASSERT_TRUE(engine::create_user("new", "newcomer", "1", "0", "0", "无"));
        ASSERT_TRUE(engine::add_balance("u3", 100).has_value());
        const std::vector<std::string> edited = pages_one_user_at_a_time(engine::user_ini());
        engine::build_user_pages();
        EXPECT_EQ(engine::user_pages(), edited);
    }
}

// ---------------------------------------------------------------------------------------------
// A purchase's records and level lists, each file once

TEST_F(GrowthTest, TheSalesLineAndTotalsInOneRewriteAreTheTwoWrites) {
    const std::string path = engine::sales_file_path("20240506");
    const std::vector<std::string> files = {
        "",
        "[prod]\r\n数量=2.00\r\n价格=3.50\r\n",
        "[prod]\r\n20240506070809=taken\r\n20240506070809-2=taken\r\n",
        "[other]\r\n数量=1\r\n",
        "[prod]\r\n价格=99999999999999999\r\n",  // the totals would leave the range of money
        "[PROD]\r\nx=1",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        put(path, files[i]);
        engine::log_sale("prod", "who|name|1|\r\n12.50");
        engine::add_daily_totals("prod", 3, 1250);
        const std::string expected = bytes_of(path);
        put(path, files[i]);
        EXPECT_TRUE(engine::log_sale_with_totals("prod", "who|name|1|\r\n12.50", 3, 1250));
        EXPECT_EQ(bytes_of(path), expected);
    }
}

TEST_F(GrowthTest, TheLevelListsInOneRewriteAreTheSingleLowerings) {
    const std::string lists[] = {
        "1： 卡一  10.00元   5张\r\n2： 卡二  20.00元   7张",
        "",
        "2： 卡二  20.00元   7张\r\n1： 卡一  9.50元   100张",
        "1： 卡一 no figure",
    };
    std::string levels;
    for (int level = 1; level <= 5; ++level) {
        levels += "[" + std::to_string(level) + "]\r\n等级=vip" + std::to_string(level) + "\r\n";
        const std::string& list = lists[static_cast<std::size_t>(level) % std::size(lists)];
        if (!list.empty()) {
            levels += "商品=" + gbk::replace_all(list, "\r\n", "\\换行\\") + "\r\n";
        }
    }
    for (const std::string number : {"1", "2", "3"}) {
        SCOPED_TRACE(number);
        put(engine::levels_ini(), levels);
        int expected_count = 0;
        for (int level = 1; level <= 5; ++level) {
            std::string list;
            expected_count +=
                engine::lower_listed_stock(number, 2, std::to_string(level), list) ? 1 : 0;
        }
        if (std::string_view(number) != "3") {
            EXPECT_GT(expected_count, 0);  // the case lowers some lists
        }
        const std::string expected = bytes_of(engine::levels_ini());
        put(engine::levels_ini(), levels);
        EXPECT_EQ(engine::lower_listed_stock_of_levels(number, 2, 5), expected_count);
        EXPECT_EQ(bytes_of(engine::levels_ini()), expected);
    }
}

}  // namespace
