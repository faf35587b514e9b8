// The settings window's edits through the stores (settings, sensitive words, the shared card
// folder, the users page's record edits): a table of edits, each on the fault-injecting file
// layer with each fault at each of its writes: the file is afterwards as it was or as the edit
// writes it (a record deletion: each record whole or gone), a success is reported only when it
// is written, and a refused or failed edit leaves the settings in use as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/sensitive_words.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;

// u3, also in the fresh user file, is not named here, so these edits act on only part of the
// records.
const std::vector<std::string> kTwoUsers = {"u1", "u2"};

// An edit, the file it writes, the states that file may be left in besides the old and the new
// one (each made by an edit from the old state), and what the settings in use show of it.
struct EditCase {
    const char* what;
    // The file the edit writes, looked up per run after fresh_shop has remade the data folders.
    std::function<std::string()> path;
    // Runs the edit once and reports whether it claimed success.
    std::function<bool()> edit;
    // Each is run alone from a fresh shop; the file it leaves becomes one more allowed end state.
    // For the deletion of two users, that is one record gone and the other whole.
    std::vector<std::function<void()>> partial_edits = {};
    // The default gives an empty string, so cases without an in-use view compare two empty strings
    // and check nothing in use.
    std::function<std::string()> in_use = [] { return std::string(); };
};

// Packs the two switches in use into two letters, upper case for on. With both on the result is
// "SU", and turning show_stock off gives "sU".
std::string flags() {
    const auto s = engine::settings();
    return std::string(s->show_stock ? "S" : "s") + (s->auto_upgrade ? "U" : "u");
}

const std::vector<EditCase> kCases = {
    {"a switch the product lists show",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_switch(engine::SettingSwitch::show_stock, false)); },
     {},
     flags},
    {"the upgrade switch",
     [] { return engine::config_ini(); },
     [] {
         return static_cast<bool>(engine::set_switch(engine::SettingSwitch::auto_upgrade, false));
     },
     {},
     flags},
    {"the purchase keyword",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_purchase_keyword("买")); },
     {},
     [] { return engine::settings()->purchase_keyword; }},
    {"the quantity keyword",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_quantity_keyword("共\\s")); },
     {},
     [] { return engine::settings()->quantity_keyword; }},
    {"sharing stopped",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::stop_sharing_card_folder()); },
     {},
     [] { return engine::card_folder(); }},
    {"the opening balance",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_opening_balance("5.50")); },
     {},
     [] { return engine::settings()->opening_balance; }},
    {"the password",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_admin_password("2468")); },
     {},
     [] { return engine::settings()->admin_password; }},
    {"the low-stock threshold",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::set_low_stock_threshold("3")); },
     {},
     [] { return std::to_string(engine::settings()->low_stock_threshold); }},
    {"the ad text",
     [] { return engine::ad_txt(); },
     [] { return static_cast<bool>(engine::set_ad_text("新广告\r\n第二行")); },
     {},
     [] { return *engine::ad_text().get(); }},
    {"sharing a card folder",
     [] { return engine::config_ini(); },
     [] { return static_cast<bool>(engine::share_card_folder(engine::financial_folder())); },
     {},
     [] { return engine::card_folder(); }},
    {"a new sensitive word", [] { return engine::sensitive_ini(); },
     [] { return static_cast<bool>(engine::save_sensitive_word("", "转账", "转帐")); }},
    {"a sensitive word moved to another word", [] { return engine::sensitive_ini(); },
     [] { return static_cast<bool>(engine::save_sensitive_word("微信", "薇信", "VX")); }},
    {"a sensitive word respelled", [] { return engine::sensitive_ini(); },
     [] { return static_cast<bool>(engine::save_sensitive_word("qq", "QQ", "扣扣")); }},
    {"a sensitive word deleted", [] { return engine::sensitive_ini(); },
     [] { return static_cast<bool>(engine::delete_sensitive_word("微信")); }},
    {"two users' balances", [] { return engine::user_ini(); },
     [] {
         return static_cast<bool>(
             engine::edit_user_records(kTwoUsers, engine::UserField::balance, "7.5"));
     }},
    {"two users deleted",
     [] { return engine::user_ini(); },
     [] { return static_cast<bool>(engine::delete_user_records(kTwoUsers)); },
     {[] { engine::delete_user_record("u1"); }, [] { engine::delete_user_record("u2"); }}},
};

// Each run arms the fixture's files_ with one fault at one numbered write, then checks the file's
// bytes with bytes_of.
class PageEditsTest : public test_support::FaultyFilesTest<> {
  protected:
    // Remakes the data folders and writes a known config, ad text, word list and three user
    // records. It then resets the engine state, loads the data and clears the ini cache. Thus
    // every sweep step starts from the same bytes and the same settings in use, whatever the
    // previous faulted run left.
    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        put(engine::config_ini(),
            "[设置]\r\n显示库存=真\r\n代理自动升级=真\r\n购买关键词=购买\r\n金额=0\r\n密码=1357\r\n"
            "卡密不足=10\r\n");
        put(engine::ad_txt(), "旧广告");
        put(engine::sensitive_ini(), "[敏感词]\r\n微信=VX\r\nqq=企鹅\r\n");
        put(engine::user_ini(), test_support::user_record("u1", "甲", "1", "10", "0") +
                                    test_support::user_record("u2", "乙", "2", "20", "0") +
                                    test_support::user_record("u3", "丙", "1", "30", "0"));
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::initialise_data();
        // Cleared so that later ini reads go to the files just written rather than to cached
        // entries.
        ini::clear_cache();
    }
};

TEST_F(PageEditsTest, EachEditLeavesItsFileAsItWasOrAsWrittenUnderEveryFault) {
    for (const EditCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fresh_shop());
        const std::string old_bytes = bytes_of(c.path());
        const std::string old_in_use = c.in_use();
        std::vector<std::string> allowed = {old_bytes};
        // Each partial edit is applied and its result recorded, then the shop is rebuilt so the
        // full edit below starts from the old state.
        for (const auto& partial : c.partial_edits) {
            partial();
            allowed.push_back(bytes_of(c.path()));
            ASSERT_NO_FATAL_FAILURE(fresh_shop());
        }
        // A clean run records the new bytes and the in-use view, and counts the writes that the
        // fault sweep enumerates.
        files_.arm(Fault::none);
        ASSERT_TRUE(c.edit());
        const platform::FaultyFiles::Counts counts = files_.counts();
        const std::string new_bytes = bytes_of(c.path());
        const std::string new_in_use = c.in_use();
        // If the edit left the file unchanged, old and new would coincide and every fault check
        // would pass vacuously.
        ASSERT_NE(new_bytes, old_bytes);
        allowed.push_back(new_bytes);

        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            ASSERT_NO_FATAL_FAILURE(fresh_shop());
            files_.arm(at.fault, at.at);
            const bool reported = c.edit();
            // The fault must actually be hit at its position; otherwise this step tests only a
            // clean run.
            EXPECT_TRUE(files_.fired());
            // Read before the power-cut restore, so it shows what the engine kept in memory after
            // the faulted edit.
            const std::string in_use = c.in_use();
            // After a power cut only the file's bytes are checked, once files_ has brought back
            // what the disk holds.
            if (at.fault == Fault::power_cut) {
                ASSERT_TRUE(files_.restore_after_power_cut());
            }
            files_.arm(Fault::none);
            // Dropped so no read below is served from entries cached during the faulted edit.
            ini::clear_cache();
            const std::string now = bytes_of(c.path());
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end()) << now;
            if (at.fault != Fault::power_cut) {
                // Success is reported exactly when the file holds the new bytes; a failure that
                // left them written, or a success that did not, both fail here.
                EXPECT_EQ(reported, now == new_bytes);
                // What is in use is what was written.
                EXPECT_EQ(in_use, reported ? new_in_use : old_in_use);
            }
        });
    }
}

// Each bad input returns its own error, and the config, word and user files keep their bytes. A
// purchase keyword with a line break and a word starting with ";" are reported as write_failed
// rather than refused. The opening balance and password in use stay "0" and "1357".
TEST_F(PageEditsTest, RefusedEditsWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    const std::string config = bytes_of(engine::config_ini());
    const std::string words = bytes_of(engine::sensitive_ini());
    const std::string users = bytes_of(engine::user_ini());
    EXPECT_EQ(engine::set_opening_balance("abc").error(), engine::SettingError::refused);
    EXPECT_EQ(engine::set_opening_balance("-1").error(), engine::SettingError::refused);
    EXPECT_EQ(engine::set_admin_password("").error(), engine::SettingError::refused);
    EXPECT_EQ(engine::set_purchase_keyword("a\r\nb").error(), engine::SettingError::write_failed);
    EXPECT_EQ(engine::share_card_folder(engine::config_ini()).error(),
              engine::SettingError::not_a_folder);
    EXPECT_EQ(engine::save_sensitive_word("", "", "x").error(), engine::WordError::missing);
    EXPECT_EQ(engine::save_sensitive_word("", "a=b", "x").error(), engine::WordError::word_refused);
    EXPECT_EQ(engine::save_sensitive_word("", "ab", "[x]").error(),
              engine::WordError::replacement_refused);
    EXPECT_EQ(engine::save_sensitive_word("", ";ab", "x").error(), engine::WordError::write_failed);
    EXPECT_FALSE(engine::edit_user_records(kTwoUsers, engine::UserField::balance, "abc"));
    EXPECT_EQ(bytes_of(engine::config_ini()), config);
    EXPECT_EQ(bytes_of(engine::sensitive_ini()), words);
    EXPECT_EQ(bytes_of(engine::user_ini()), users);
    EXPECT_EQ(engine::settings()->opening_balance, "0");
    EXPECT_EQ(engine::settings()->admin_password, "1357");
}

// Sharing points card_folder at the shared path and stores it under kSharedCardFolder. Stopping
// returns card_folder to the local path read before sharing.
TEST_F(PageEditsTest, SharingAFolderSellsFromItAndStoppingGoesBackToTheLocalOne) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    const std::string local = engine::card_folder();
    const std::string shared = engine::financial_folder();
    EXPECT_FALSE(engine::card_folder_shared());
    ASSERT_TRUE(engine::share_card_folder(shared));
    EXPECT_TRUE(engine::card_folder_shared());
    EXPECT_EQ(engine::card_folder(), shared);
    EXPECT_EQ(engine::read_setting(engine::setting_key::kSharedCardFolder), shared);
    ASSERT_TRUE(engine::stop_sharing_card_folder());
    EXPECT_FALSE(engine::card_folder_shared());
    EXPECT_EQ(engine::card_folder(), local);
}

}  // namespace
