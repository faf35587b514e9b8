// User accounts: the remark table from the host's contact list, binding with canonical names,
// user records that never lose money, and balance changes in cents under one lock.
#include "plugin/engine/stores/accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/core/data_paths.h"
#include "tests/support/shop_fixture.h"

namespace {

using test_support::member;
using Code = engine::AccountError::Code;

// A binding's outcome as the chat answers it: "" when bound, otherwise the refusal reply.
std::string bind_reply(const std::string& chat_id, const std::string& name) {
    // bind_refusal_reply turns the error into the text the chat would send, so the tests compare
    // against the reply constants rather than against error codes.
    const engine::AccountResult<void> bound = engine::bind_account(chat_id, name);
    return bound ? std::string() : engine::bind_refusal_reply(bound.error());
}

// The error of an accounts result; nothing when it succeeded.
template <typename T>
std::optional<Code> error_of(const engine::AccountResult<T>& result) {
    return result ? std::nullopt : std::optional<Code>(result.error().code);
}

// A fresh run directory and a host whose contact list the test sets.
class AccountsTest : public test_support::ShopTest {
  protected:
    // Loading an empty contact list makes every test start from an empty remark table unless it
    // loads its own.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        load_members("");
    }

    // The remark table is read from the host by refresh_remark_table, so the list is set first and
    // the table rebuilt after it.
    void load_members(const std::string& text) {
        host_->set_members(text);
        engine::refresh_remark_table();
    }

    // Raw bytes, so a test can check key order, CRLF line ends and that a refused change left the
    // file untouched.
    static std::string user_file() { return bytes_of(engine::user_ini()); }
};

TEST_F(AccountsTest, RemarkTableTakesFiveLinesAContact) {
    // 12 lines: two contacts (lines 3/4 and 8/9); lines 11 and 12 are ignored.
    load_members(
        "n1\r\na1\r\nid1\r\n张三\r\nx\r\n"
        "n2\r\na2\r\nid2\r\nli\r\nx\r\n"
        "n3\r\na3");
    const auto table = engine::remark_table();
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ((*table)[0].chat_id, "id1");
    EXPECT_EQ((*table)[0].account, "张三");
    EXPECT_EQ((*table)[1].chat_id, "id2");
    EXPECT_EQ(engine::lookup_account("id2"), "li");
    // "n3" is a first line, not a chat id, and its group is incomplete, so nothing answers for it.
    EXPECT_EQ(engine::lookup_account("n3"), "");
}

TEST_F(AccountsTest, RemarkTableSkipsContactsWithoutRemarkAndKeepsTheFirstOfTwo) {
    // Four entries go in and the table keeps three; lookup gives nothing for the placeholder
    // remark and the first remark for the repeated id2.
    load_members(member("id1", "（空）") + member("id2", "first") + member("id2", "second") +
                 member("", "emptyid"));
    EXPECT_EQ(engine::remark_table()->size(), 3u);
    EXPECT_EQ(engine::lookup_account("id1"), "");
    EXPECT_EQ(engine::lookup_account("id2"), "first");
    EXPECT_EQ(engine::lookup_account("ID2"), "");  // chat ids compare exactly

    load_members("");
    EXPECT_TRUE(engine::remark_table()->empty());
}

// The limit is 14 bytes, not a count of characters: 14 double-byte bytes or 14 ASCII letters pass,
// while 16 bytes or 15 letters are refused.
TEST_F(AccountsTest, BindingChecksLengthThenTakenNames) {
    // Seven Chinese characters are 14 bytes: accepted; eight are 16: refused.
    EXPECT_EQ(bind_reply("id1", "一二三四五六七"), "");
    EXPECT_EQ(engine::lookup_account("id1"), "一二三四五六七");
    // A successful binding also renames the contact on the host, once, with the chat id and the
    // bound name.
    ASSERT_EQ(host_->renamed().size(), 1u);
    EXPECT_EQ(host_->renamed()[0],
              std::make_pair(std::string("id1"), std::string("一二三四五六七")));
    EXPECT_EQ(bind_reply("id2", "一二三四五六七八"), engine::kNameTooLongReply);
    EXPECT_EQ(bind_reply("id2", "abcdefghijklmno"), engine::kNameTooLongReply);
    EXPECT_EQ(bind_reply("id2", "abcdefghijklmn"), "");
    // Only the two accepted names renamed a contact; the refusals added nothing to renamed().
    EXPECT_EQ(host_->renamed().size(), 2u);
}

TEST_F(AccountsTest, TakenNameReplyEndsWithTheTableSize) {
    std::string list;
    for (int i = 0; i < 20; ++i) {
        list += member("id" + std::to_string(i), "name" + std::to_string(i));
    }
    load_members(list);
    const std::string reply = bind_reply("other", "name7");
    // The reply is the constant followed by the table's size, here 20 contacts.
    EXPECT_EQ(reply, std::string(engine::kNameTakenReply) + "20");
    // The last ten bytes are four double-byte characters and the two digits, so the count follows
    // the reply's example text directly.
    EXPECT_EQ(reply.substr(reply.size() - 10), "绑定张三20");
    EXPECT_TRUE(host_->renamed().empty());
    EXPECT_EQ(engine::lookup_account("other"), "");
}

TEST_F(AccountsTest, NamesCompareAsIniSectionsDo) {
    load_members(member("id1", "ZhangSan"));
    ASSERT_TRUE(engine::write_user_value("Wang", "余额", "50"));
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"ZhangSan", true},  {"zhangsan", true}, {" zhangsan", true},
        {"ZHANGSAN ", true}, {"wang", true},  // a user.ini section without a remark entry
        {"WANG", true},      {"zhang", false},   {"张三", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::account_name_taken(c.name), c.taken) << c.name;
        EXPECT_EQ(bind_reply("new", c.name).empty(), !c.taken) << c.name;
        // Reloading resets the table to the single contact, because a case that binds adds "new"
        // with its name.
        load_members(member("id1", "ZhangSan"));
    }
    // Leading control bytes and blanks go, ASCII letters are lowered, and the double-byte
    // character stays as it is although its second byte equals a backslash.
    EXPECT_EQ(engine::canonical_name("\x01 AbC\xD5\x5C "), "abc\xD5\x5C");
}

TEST_F(AccountsTest, BindingRefusesNamesThatCannotBeASectionOrAFileName) {
    // Refused: empty or blank names, the INI section characters, characters a file name cannot
    // hold, control bytes, and "." or ".." even after blanks are trimmed.
    const char* refused[] = {
        "",    "   ", "a[b", "a]",  "a=b",  "a\\b",  "a/b", "a:b", "a*",  "a?",
        "a\"", "a<",  "a>",  "a|b", "a\tb", "a\x7F", ".",   "..",  " ..",
    };
    for (const char* name : refused) {
        EXPECT_EQ(bind_reply("id", name), engine::kNameInvalidReply) << name;
    }
    // A refused name neither enters the table nor renames a contact on the host.
    EXPECT_TRUE(engine::remark_table()->empty());
    EXPECT_TRUE(host_->renamed().empty());

    // Double-byte characters whose second byte is '\', '|', '[' or ']' are ordinary letters.
    const char* accepted[] = {"\xD5\x5C", "\xC0\x7C", "\xC0\x5B", "\xD5\x5D", "a.b", "..."};
    for (const char* name : accepted) {
        // Each name gets its own chat id, so all six entries land in the table.
        EXPECT_EQ(bind_reply(std::string("id_") + name, name), "") << name;
    }
    EXPECT_EQ(engine::remark_table()->size(), 6u);
}

// Eight threads bind the same name; only one may pass, so the taken-name check and the insertion
// must happen as one step.
TEST_F(AccountsTest, ConcurrentBindingsOfOneNameLetOnlyOneThrough) {
    std::atomic<int> bound{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (bind_reply("id" + std::to_string(i), "same").empty()) {
                ++bound;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(bound.load(), 1);
    EXPECT_EQ(engine::remark_table()->size(), 1u);
}

// The settings window's refresh asks the host for its contact list. A host that, inside that
// request, reports a contact's binding on its event thread and waits for it, then stalls until it
// is let go, holds up no chat: another contact binds meanwhile. Both bindings outlive the rebuild.
TEST_F(AccountsTest, ARefreshWaitingForTheHostHoldsUpNoBindingAndLosesNone) {
    // A bound on each wait for a dead-lock; a passing test never waits for it.
    constexpr auto kPatience = std::chrono::seconds(20);
    // Each binding is a "绑定" chat message handled on its own thread, just as a message from the
    // host would arrive.
    auto bind = [](const char* chat_id, const char* text) {
        return std::async(std::launch::async,
                          [=] { engine::handle_private_message_body("1", chat_id, text, "nick"); });
    };
    // id2 starts with the placeholder remark and is therefore unbound.
    host_->set_members(member("id1", "甲") + member("id2", "（空）"));
    std::promise<bool> asked;  // whether the binding reported from inside the request completed
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::future<void> reported;
    // The hook runs inside the refresh's request to the host; only the first call starts the
    // reported binding, so any later call returns at once instead of blocking again.
    host_->set_on_members([&] {
        if (reported.valid()) {
            return;
        }
        reported = bind("id3", "绑定丙");
        // While the refresh is still inside its request, the id3 binding must finish; if it waited
        // for the refresh, the wait would time out and record false here.
        asked.set_value(reported.wait_for(kPatience) == std::future_status::ready);
        // The hook then holds the refresh until the test lets it go.
        released.wait();
    });
    std::future<bool> request = asked.get_future();
    // The refresh runs on its own thread because it stays blocked in the hook until go is set.
    std::thread refresh([] { engine::refresh_remark_table(); });
    // get() is called only once the future is ready, so a stuck binding yields false instead of
    // blocking the test.
    const bool reported_done =
        request.wait_for(2 * kPatience) == std::future_status::ready && request.get();
    // A second binding, while the refresh is still held, must not wait for the host.
    std::future<void> chat = bind("id2", "绑定乙");
    const bool chat_done = chat.wait_for(kPatience) == std::future_status::ready;
    // The refresh is released only after both checks, and every thread is finished before the
    // results are read.
    go.set_value();
    refresh.join();
    chat.wait();
    reported.wait();
    // Clearing the hook keeps later requests from reaching a lambda whose captured locals are
    // about to go out of scope.
    host_->set_on_members({});
    EXPECT_TRUE(reported_done) << "the binding reported by the host waited for the refresh";
    EXPECT_TRUE(chat_done) << "the binding waited for the host";
    EXPECT_EQ(host_->take_texts("id2"),
              std::vector<std::string>{"绑定：乙成功，您现在可以正常购物了！"});
    EXPECT_EQ(host_->take_texts("id3"),
              std::vector<std::string>{"绑定：丙成功，您现在可以正常购物了！"});
    // The host's list still shows id2 as unbound and lacks id3, yet both bindings outlive the
    // rebuild alongside id1.
    EXPECT_EQ(engine::lookup_account("id1"), "甲");
    EXPECT_EQ(engine::lookup_account("id2"), "乙");
    EXPECT_EQ(engine::lookup_account("id3"), "丙");
    EXPECT_EQ(engine::remark_table()->size(), 3u);
}

TEST_F(AccountsTest, NewRecordWritesItsKeysInOrder) {
    // An empty balance argument is written as 0, and the nickname loses its brackets while the
    // double-byte character ending in 0x5B stays whole.
    ASSERT_TRUE(engine::create_user("[VIP]小明\xC0\x5B", "xm", "1", "", "0", "无"));
    EXPECT_EQ(
        user_file(),
        "[xm]\r\n昵称=VIP小明\xC0\x5B\r\n微信号=xm\r\n代理=1\r\n余额=0\r\n消费=0\r\n备注=无\r\n");
    EXPECT_TRUE(engine::user_exists("xm"));
    // Accounts are found regardless of letter case.
    EXPECT_TRUE(engine::user_exists("XM"));
    EXPECT_FALSE(engine::user_exists("nobody"));
}

TEST_F(AccountsTest, AccountWithBracketsGetsNoRecord) {
    EXPECT_FALSE(engine::create_user("n", "a[b", "1", "0", "0", "无"));
    EXPECT_FALSE(engine::create_user("n", "ab]", "1", "0", "0", "无"));
    EXPECT_FALSE(engine::create_user("n", "  ", "1", "0", "0", "无"));
    // No refused record creates user.ini at all.
    EXPECT_FALSE(platform::path_exists(engine::user_ini()));
}

TEST_F(AccountsTest, CreatingAnExistingUserLosesNothing) {
    // Recreating an existing account changes none of the values it holds.
    ASSERT_TRUE(engine::create_user("old", "u1", "3", "50", "120", "note"));
    ASSERT_TRUE(engine::create_user("new", "u1", "1", "0", "0", "无"));
    EXPECT_EQ(engine::read_user_value("u1", "昵称"), "old");
    EXPECT_EQ(engine::read_user_value("u1", "代理"), "3");
    EXPECT_EQ(engine::read_user_value("u1", "余额"), "50");
    EXPECT_EQ(engine::read_user_value("u1", "消费"), "120");
    EXPECT_EQ(engine::read_user_value("u1", "备注"), "note");
}

TEST_F(AccountsTest, MoneyCreditedBeforeTheFirstMessageSurvives) {
    // Crediting an account with no record returns the new balance in cents; user_exists stays
    // false, since a balance alone is not a record.
    ASSERT_EQ(engine::add_balance("u2", 3000), engine::Cents{3000});
    EXPECT_FALSE(engine::user_exists("u2"));
    ASSERT_TRUE(engine::create_user("nick", "u2", "1", "0", "0", "无"));
    // The record keeps the credited 3000 cents, shown as 30, and fills in the other keys.
    EXPECT_EQ(engine::read_user_value("u2", "余额"), "30");
    EXPECT_EQ(engine::read_user_value("u2", "代理"), "1");
    EXPECT_TRUE(engine::user_exists("u2"));
}

TEST_F(AccountsTest, EmptyNicknameRecordKeepsItsBalanceAndGetsANicknameLater) {
    ASSERT_TRUE(engine::create_user("", "u3", "1", "0", "0", "无"));
    // A record with an empty nickname does not count as existing, so the next message tries again,
    // and it must keep the balance credited meanwhile.
    EXPECT_FALSE(engine::user_exists("u3"));
    ASSERT_TRUE(engine::add_balance("u3", 2500));
    ASSERT_TRUE(engine::create_user("", "u3", "1", "0", "0", "无"));  // the next message
    EXPECT_EQ(engine::read_balance("u3"), 2500);
    ASSERT_TRUE(engine::create_user("named", "u3", "1", "0", "0", "无"));
    EXPECT_EQ(engine::read_user_value("u3", "昵称"), "named");
    EXPECT_EQ(engine::read_balance("u3"), 2500);
}

// The record every event makes for a new customer: level 1, the opening balance of the settings,
// nothing spent, note 无; a record that exists (or money credited before it) is left as it is.
TEST_F(AccountsTest, CustomerRecordTakesTheOpeningBalanceOnce) {
    // 金额 is the opening balance written into a new record.
    setting("金额", "5.5");
    ASSERT_TRUE(engine::ensure_user_record("nick", "u4"));
    EXPECT_EQ(user_file(),
              "[u4]\r\n昵称=nick\r\n微信号=u4\r\n代理=1\r\n余额=5.5\r\n消费=0\r\n备注=无\r\n");
    ASSERT_TRUE(engine::add_balance("u4", 100));
    ASSERT_TRUE(engine::ensure_user_record("other", "u4"));
    EXPECT_EQ(engine::read_user_value("u4", "昵称"), "nick");
    // 5.5 plus 100 cents gives 650 cents; the second call changes nothing, not even the nickname.
    EXPECT_EQ(engine::read_balance("u4"), 650);

    ASSERT_EQ(engine::add_balance("u5", 300), engine::Cents{300});
    ASSERT_TRUE(engine::ensure_user_record("n5", "u5"));
    // Money credited before the record exists is not replaced by the 550-cent opening balance.
    EXPECT_EQ(engine::read_balance("u5"), 300);
    EXPECT_EQ(engine::read_user_value("u5", "代理"), "1");

    EXPECT_FALSE(engine::ensure_user_record("n", "a]b"));
}

// Stored text that does not parse, or a missing key, counts as zero; full-width digits parse;
// 0.005 becomes one cent; and subtract_balance may go below zero.
TEST_F(AccountsTest, BalanceChangesAreExactInCents) {
    const struct {
        const char* stored;  // nullptr: no 余额 key
        bool subtract;
        const char* amount;
        const char* expected;
    } cases[] = {
        {"10.10", false, "0.2", "10.3"}, {"100", true, "100", "0"},
        {"5", true, "7.5", "-2.5"},      {"0.1", false, "0.2", "0.3"},
        {"abc", false, "1", "1"},        {nullptr, false, "5", "5"},
        {nullptr, true, "5", "-5"},      {"１２.５", false, "0", "12.5"},
        {"0", true, "0.005", "-0.01"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own account, so balances never carry over between cases.
        const std::string account = "b" + std::to_string(n++);
        if (c.stored != nullptr) {
            ASSERT_TRUE(engine::write_user_value(account, "余额", c.stored));
        }
        const engine::Cents amount = engine::parse_money(c.amount);
        const auto result = c.subtract ? engine::subtract_balance(account, amount)
                                       : engine::add_balance(account, amount);
        ASSERT_TRUE(result.has_value()) << account;
        EXPECT_EQ(engine::format_money(*result), c.expected) << account;
        EXPECT_EQ(engine::read_user_value(account, "余额"), c.expected) << account;
    }
}

// Each refusal names its reason; none of them changes user.ini.
TEST_F(AccountsTest, RefusedChangesSayWhy) {
    // "full" holds the largest allowed balance, so any credit would leave the range.
    ASSERT_TRUE(engine::write_user_value("full", "余额", engine::format_money(engine::kMaxCents)));
    const std::string before = user_file();
    struct Case {
        const char* what;
        std::function<std::optional<Code>()> run;
        Code expected;
    };
    const std::vector<Case> cases = {
        {"a record for an account holding a bracket",
         [] { return error_of(engine::create_user("n", "a[b", "1", "0", "0", "无")); },
         Code::invalid},
        {"a record for an empty account",
         [] { return error_of(engine::create_user("n", "  ", "1", "0", "0", "无")); },
         Code::invalid},
        {"a credit to an empty account", [] { return error_of(engine::add_balance("", 1)); },
         Code::invalid},
        {"a credit past the range of money",
         [] { return error_of(engine::add_balance("x", engine::kMaxCents + 1)); },
         Code::out_of_range},
        {"a debit past the range of money",
         [] { return error_of(engine::subtract_balance("x", engine::kMaxCents + 1)); },
         Code::out_of_range},
        {"a balance that would leave the range",
         [] { return error_of(engine::add_balance("full", 1)); }, Code::out_of_range},
        {"a level credit past the range",
         [] {
             // Even with a level callback, the out-of-range credit is refused before anything is
             // written.
             return error_of(engine::add_balance_with_level(
                 "full", 1, [](engine::Cents) { return std::optional<std::string>("2"); }));
         },
         Code::out_of_range},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
    EXPECT_EQ(user_file(), before);
}

TEST_F(AccountsTest, FailedBalanceChangesAreReported) {
    EXPECT_FALSE(engine::add_balance("", 100).has_value());
    EXPECT_FALSE(engine::add_balance("x", engine::kMaxCents + 1).has_value());
    ASSERT_TRUE(engine::write_user_value("x", "余额", "10"));
    // The folder of user.ini is gone: the write fails and is reported.
    std::error_code error;
    // With the folder of user.ini removed, writes can no longer reach the file.
    std::filesystem::remove_all(platform::native_path(engine::user_folder()), error);
    ASSERT_FALSE(platform::path_exists(engine::user_folder()));
    // Clearing the cached parse makes the changes below go back to the disk and meet the missing
    // folder.
    ini::clear_cache();
    EXPECT_FALSE(engine::add_balance("x", 100).has_value());
    // A zero charge still writes, so it too reports write_failed.
    EXPECT_EQ(error_of(engine::charge_balance("x", 0)), Code::write_failed);
    EXPECT_EQ(error_of(engine::add_balance("x", 100)), Code::write_failed);
    EXPECT_EQ(error_of(engine::write_user_value("x", "代理", "2")), Code::write_failed);
}

TEST_F(AccountsTest, ChargeTakesMoneyOnlyWhenTheBalanceCoversIt) {
    ASSERT_TRUE(engine::write_user_value("c", "余额", "10.5"));
    // 10.5 is 1050 cents, one cent short of the charge; the error's detail carries the balance
    // that was found.
    const auto short_by_one = engine::charge_balance("c", 1051);
    EXPECT_EQ(error_of(short_by_one), Code::insufficient);
    EXPECT_EQ(short_by_one ? -1 : short_by_one.error().detail, 1050);  // the balance found
    EXPECT_EQ(engine::read_user_value("c", "余额"), "10.5");
    EXPECT_EQ(error_of(engine::charge_balance("c", -100)), Code::invalid);
    EXPECT_EQ(error_of(engine::charge_balance("", 1)), Code::invalid);
    const auto exact = engine::charge_balance("c", 1050);
    EXPECT_EQ(error_of(exact), std::nullopt);
    // An exact charge succeeds, returns the remaining 0 cents and stores "0".
    EXPECT_EQ(exact, engine::Cents{0});
    EXPECT_EQ(engine::read_user_value("c", "余额"), "0");
}

TEST_F(AccountsTest, ConcurrentChargesNeverOverdraw) {
    // 500 cents against sixteen 100-cent charges: exactly five may pass and the balance ends at 0,
    // which holds only if the check and the debit share one lock.
    ASSERT_TRUE(engine::write_user_value("p", "余额", "5"));
    std::atomic<int> charged{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 2; ++k) {
                if (engine::charge_balance("p", 100)) {
                    ++charged;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(charged.load(), 5);
    EXPECT_EQ(engine::read_user_value("p", "余额"), "0");
}

TEST_F(AccountsTest, ConcurrentCreditsLoseNothing) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int k = 0; k < 10; ++k) {
                engine::add_balance("q", 1);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Forty one-cent credits from four threads make 40 cents, or 0.4, so no read-modify-write was
    // lost.
    EXPECT_EQ(engine::read_user_value("q", "余额"), "0.4");
}

}  // namespace
