// The shop through the stand-in host: morvex loads the real plug-in, the shop's files are written
// into its run directory first, and an event script plays customers, transfers, the robot's own
// account and the administrator. Each scenario compares every host call the plug-in made after
// its start-up (texts byte for byte) and the files it left: balances, sold counts, used codes,
// purchase logs, sales and transfer records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using shop::HostCall;
using shop::text;
using test_support::IniText;

// Every run is given this clock. Its hour is why expect_transfer looks for "上午 10:0", and its date
// must match kDay.
constexpr const char* kClock = "2024-05-20 10:00:00";
// The day of kClock as yyyyMMdd. It names the day's financial files and is the prefix that
// is_stamp_key expects on record keys.
constexpr const char* kDay = "20240520";

// Chat ids of the host's contacts. 张三 has no remark (no account); the others are bound.
constexpr const char* kZhang = "wxid_zhang";
constexpr const char* kLi = "wxid_li";
constexpr const char* kWang = "wxid_wang";
// SetUp gives boss no record in user.ini. Where a test shows one with balance 0, it appeared after
// this chat's first message.
constexpr const char* kBoss = "wxid_boss";

// The GBK user-defined characters the fixed texts use.
#define E10E "\xAC\xF3"
// These are macros rather than constants so that each one joins the neighbouring string literals
// into one literal inside the fixed texts below.
#define E332 "\xFA\xE3"
#define E333 "\xFA\xE4"
#define E252 "\xF8\xBF"
#define E035 "\xAA\xD6"
#define E056 "\xAA\xF7"
// The last line of the administrator menu's prompts of its edits and user functions.
#define LEAVE_HINT "\r\n(" E252 "回复：菜单 退出本功能)"

// Replies of the shop's lexicon (as sent: "/换行/" becomes CRLF).
const std::string kFriendReply = "欢迎光临小店\r\n发送：菜单  查看功能";
// This is what the "/红包" entry of the lexicon sends once /换行/ has become CRLF. It is answered to a
// red packet from a bound contact.
const std::string kRedPacketReply = "谢谢您的红包\r\n充值请直接转账";
// The "/无卡" text. It also replaces a code tag's code when the product has no deliverable code, as
// the charge-tag and no-delivery scenarios show.
const std::string kNoStockReply = "卡密不足，请联系管理员添加（并未扣款）。";
// The "/无效" text. It is sent for a message that matches neither lexicon nor fuzzy entries, and for
// a transfer rule typed as chat.
const std::string kInvalidReply = "不知道您在说什么，回复：菜单";
// The "/首次" text. In the scenario with 提示无法购买 set to 假 it is the reply, with kBindingHint
// appended, to anything an unbound contact sends that needs an account.
const std::string kFirstContactReply = "请先发送：绑定+微信号\r\n如：绑定abc123";
const std::string kMenuReply = "商品\r\n余额\r\n签到";

// Level 1's product list as the start-up writes it (显示库存 on).
const std::string kList1 =
    "1： 月卡  10元   5张\r\n2： 周卡  3元   4张\r\n3： 季卡  25元   0张\r\n";

// The fixed texts of the engine (byte for byte).
const std::string kAdminMenu =
    E10E E10E "管理功能开启" E10E E10E "\r\n" E332 "菜单\r\n（显示管理功能）\r\n" E332
              "卡密\r\n（管理卡密）\r\n" E332 "用户\r\n（管理用户）\r\n" E333
              "命令\r\n（改/添/删 命令）\r\n" E332 "收入\r\n（查看今日收入）\r\n" E333
              "设置\r\n（管理设置）\r\n" E332 "刷新绑定\r\n（手动备注后刷新）\r\n" E332
              "管理功能\r\n（查看快捷管理菜单）\r\n" E252 "退出\r\n（退出管理功能）";
// The robot's own account triggers this notice on its first message of a run. It goes to that
// message's chat before the message's own reply, and afterwards Config.ini [设置] holds 首次使用=1. Its
// length is checked against 300 bytes.
const std::string kFirstUseNotice = E056 E056
    "由于首次使用本机器人，请仔细阅读本消息：\r\n\r\n"
    "请对已有好友进行昵称备注，否则其有可能无法正常购买。\r\n"
    "机器人会自动提示已有好友手动备注，新好友会自动备注，所以您只需对重要好友备注即可。\r\n\r\n\r\n"
    "发送：\r\n" E332 "管理功能\r\n（查看快捷管理功能）\r\n\r\n" E332
    "管理员密码（软件中查看）\r\n（激活高级管理，可手机补卡等操作）\r\n\r\n";
// The reply to the robot's own "管理功能" message, checked at 260 bytes. Each line pair is a command
// and its explanation in parentheses.
const std::string kQuickAdmin = E10E E10E
    "快捷管理功能" E10E E10E "\r\n" E332 "刷新备注\r\n（手动备注后务必执行）\r\n" E332
    "充值+金额\r\n（收到给接受方充值）\r\n" E332 "扣款+金额\r\n（收到给接受方扣款）\r\n" E332
    "补卡+卡密序号\r\n（收到给接受方补卡）\r\n" E332
    "群发消息+"
    "群发内容\r\n（给所有好友及群发消息）\r\n\r\n\r\n（仅限机器人手机端）\r\n（直接发给用户即可）";
// This suffix appears on the replies to an unbound contact in the scenario that sets 提示无法购买 to 假.
// The binding scenario leaves that key unset, and its replies come without it.
const std::string kBindingHint =
    "\r\n===========\r\n" E333
    "您未绑定微信号，暂时无法购买商品，请回复：绑定+微信号  进行账号绑定";
// Credit replies start with this, followed by "\r\n本次充值：" with the amount at two decimals and
// "\r\n当前余额：" with the new balance.
const std::string kCreditedHead = E035 E035 E035 "充值成功" E035 E035 E035;
// The reply to a plain transfer from a contact without a remark. The transfer is then neither
// credited nor recorded, so the same id can still be served once the sender has bound.
const std::string kNoAccountTransfer =
    E333 E333 E333 "充值失败" E333 E333 E333
                   "\r\n未读取到微信号\r\n请先对我发送一个骰子表情再进行充值。\r\n"
                   "发骰子后，点开之前的转账，点击：（重发转账消息）  可重新充值";
// The refusal for a binding name that another user.ini record already holds. The expected texts
// append "3" to it.
const std::string kNameTaken =
    "对不起，您输入的内容他人已经使用，请再次发送绑定命令，如：\r\n绑定张三";

// Each test gets a fresh temporary folder. SetUp writes the default shop, and a test may rewrite
// any of those files before play, because each ShopFiles call replaces its whole file.
class ShopScenario : public ::testing::Test {
  protected:
    // Runs before every test, so every scenario starts from these files unless it rewrites one of
    // them.
    void SetUp() override {
        // Only 卡密不足 is set. The low-stock notices of the administrator chat quote the figure 2,
        // and tests that rewrite settings restate this key.
        files_.settings({{"卡密不足", "2"}});
        // Three levels, numbered 1 to 3 in this order. In the transfer scenario lisi's credit to
        // 150 earns 银牌, reported with 折扣 9 shown as 0.9.
        files_.levels({{"普通", "10", "0"}, {"银牌", "9", "100"}, {"金牌", "8", "500"}});
        // Entries starting with "/" are the fixed replies and the transfer rules keyed by amount.
        // [$sec=n] limits uses per account, [$rmb=n] charges the balance and [$key=n] hands out a
        // code of product n; for example 抽奖 charges 5 and gives a 周卡 code.
        files_.lexicon({
            {"/好友", "欢迎光临小店/换行/发送：菜单  查看功能"},
            {"/红包", "谢谢您的红包/换行/充值请直接转账"},
            {"/无卡", "卡密不足，请联系管理员添加（并未扣款）。"},
            {"/无效", "不知道您在说什么，回复：菜单"},
            {"/首次", "请先发送：绑定+微信号/换行/如：绑定abc123"},
            {"菜单", "商品/换行/余额/换行/签到"},
            {"商品", "在售：/换行/[$卡密列表]"},
            {"余额", "余额：[$余额]/换行/消费：[$消费]"},
            {"签到", "签到成功，今日好运[$sec=2]"},
            {"抽奖", "[$rmb=5]恭喜您抽中周卡：[$key=2]"},
            {"领卡", "免费周卡：[$key=2]"},
            {"/转账-10.00", "感谢支持，赠送周卡：[$key=2][$sec=1]"},
            {"/转账-6.66", "六六大顺！已收到您的心意"},
        });
        // A fuzzy entry fires when its key occurs anywhere in a message. Its reply is prefixed
        // with the key in parentheses, as in "(发货)\r\n…".
        files_.fuzzy({{"发货", "购买后自动发货/换行/卡密立即送达"}});
        // Products are numbered 1 to 3 in this order. 季卡's single code is already counted as sold,
        // so the start-up list shows 5, 4 and 0 in stock, as kList1 does. The stored "[\n]" in
        // 月卡's head is sent as CRLF.
        files_.products({
            {.file = "yueka",
             .name = "月卡",
             .price = "10",
             .codes = {"YK-001", "YK-002", "YK-003", "YK-004", "YK-005"},
             .head = "月卡已发货[\\n]请在30天内激活",
             .vip = "2=9\r\n",
             .mark_sold = true},
            {.file = "zhouka",
             .name = "周卡",
             .price = "3",
             .codes = {"ZK-01", "ZK-02", "ZK-03", "ZK-04"},
             .tail = "有问题请回复：菜单",
             .vip = "",
             .mark_sold = true},
            {.file = "jika",
             .name = "季卡",
             .price = "25",
             .codes = {"JK-1"},
             .sold = 1,
             .vip = "",
             .mark_sold = true},
        });
        // wangwu's 4.99 lies just below 抽奖's charge of 5 and 月卡's price of 10, which is what the
        // refusals rely on.
        files_.users({
            {"lisi", "李四", "1", "100", "0"},
            {"wangwu", "王五", "1", "4.99", "0"},
        });
    }

    // Plays the events after the host's contact list (by default 张三 without a remark and three
    // bound contacts).
    shop::MorvexRun play(std::vector<std::string> events,
                         const std::vector<shop::Contact>& contacts = {{kZhang, "张三", ""},
                                                                       {kLi, "李四", "lisi"},
                                                                       {kWang, "王五", "wangwu"},
                                                                       {kBoss, "店长", "boss"}}) {
        // The contact list must come first, because the plug-in maps chat ids to accounts through
        // the remarks it reports.
        events.insert(events.begin(), shop::contacts_event(contacts));
        // morvex runs in the same run directory that files_ wrote into. The event file goes to the
        // temporary folder itself.
        shop::MorvexRun run = shop::run_morvex(run_dir(), folder_.path(), events, kClock);
        // A non-zero exit or any standard-error output fails the test but still returns the run,
        // so the call comparisons also report what happened.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }

    // This is the same path that files_ was built with, so morvex reads exactly the files that
    // SetUp and the tests wrote.
    std::string run_dir() const { return folder_.file("run"); }
    // Each call parses the file afresh from disk, so reading after play sees what the plug-in
    // left. Calling it again after a second play re-reads the file.
    IniText file(const std::string& relative) const { return IniText(files_.path(relative)); }
    IniText users() const { return file("user\\user.ini"); }
    IniText product(const std::string& name) const { return file("key\\" + name + ".ini"); }
    // The day's transfer records: one section per transfer id that was served, each with the five
    // keys checked by expect_transfer.
    IniText transfers() const { return file(std::string("financial\\") + kDay + ".txt"); }
    // The day's sales: one section per product file, with stamped records and the 数量 and 价格
    // totals.
    IniText sales() const { return file(std::string("financial\\") + kDay + ".db"); }

    // Declared before files_ because members are initialised in declaration order and files_'s
    // initializer reads folder_. Swapping the two would use an unconstructed folder.
    test_support::TempFolder folder_{"cardbot_shop_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

// The values of the time-stamped records of one section, in file order; every other key must be
// one of `other_keys`.
std::vector<std::string> stamped(const IniText& ini, const std::string& section,
                                 const std::vector<std::string>& other_keys = {}) {
    // Stamped values are collected in file order, so the checks also pin the order of the records.
    std::vector<std::string> values;
    for (const auto& [key, value] : ini.entries(section)) {
        // A key counts as a record if it starts with kDay followed by six time digits, optionally
        // with "-n" for a second record in the same second.
        if (test_support::is_stamp_key(key, kDay)) {
            values.push_back(value);
        } else {
            // EXPECT rather than ASSERT, so that one unexpected key is reported without dropping
            // the values collected so far. For a sales section the callers allow 数量 and 价格.
            EXPECT_NE(std::find(other_keys.begin(), other_keys.end(), key), other_keys.end())
                << "unexpected key in [" << section << "]";
        }
    }
    return values;
}

// The texts sent to one chat, in order.
std::vector<std::string> sent_to(const std::vector<HostCall>& calls, const std::string& chat_id) {
    // Only sends are collected; Change_name, get_allMembers and other calls are skipped.
    std::vector<std::string> texts;
    for (const HostCall& call : calls) {
        // A set_msg_text whose argument count is not two is skipped rather than indexed, so a
        // malformed call cannot read past args.
        if (call.api == "set_msg_text" && call.args.size() == 2 && call.args[0] == chat_id) {
            texts.push_back(call.args[1]);
        }
    }
    return texts;
}

// The five keys of a transfer record (the time as "上午 hh:mm:ss" of the fixed clock's hour).
void expect_transfer(const IniText& records, const std::string& id, const std::string& account,
                     const std::string& amount, const std::string& memo,
                     const std::string& nickname) {
    // Reads the section named by the transfer id. A missing section gives no entries and fails the
    // size check below.
    const IniText::Entries entries = records.entries(id);
    // ASSERT returns from this helper only, so the test goes on, but entries[4] is never read when
    // fewer than five keys exist.
    ASSERT_EQ(entries.size(), 5u) << id;
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"微信号", account}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"金额", amount}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"备注", memo}));
    EXPECT_EQ(entries[3], (std::pair<std::string, std::string>{"昵称", nickname}));
    EXPECT_EQ(entries[4].first, "时间");
    // A prefix test: rfind from position 0 equals 0 only when the text starts with the pattern.
    // This accepts any time from 10:00:00 to 10:09:59 of the run.
    EXPECT_EQ(entries[4].second.rfind("上午 10:0", 0), 0u) << entries[4].second;
}

// Walks through the binding refusals in order before one name is accepted; later binding attempts
// and a balance query then show that the account is in effect.
TEST_F(ShopScenario, BindingAcceptsAFreeNameAndRefusesLongInvalidAndTakenOnes) {
    files_.users({{"lisi", "李四", "1", "100", "0"}, {"laoke", "老客", "1", "30", "0"}});
    // 张三 has no remark, so every message here goes through binding. In GBK 张三丰 takes 6 bytes, so
    // "张三丰abcdefgh" is 14 bytes and passes, while "abcdefghijklmno" at 15 bytes is refused.
    const shop::MorvexRun run = play({
        shop::chat(kZhang, "绑定abcdefghijklmno", "张三"),  // 15 bytes
        shop::chat(kZhang, "绑定a/b", "张三"),
        shop::chat(kZhang, "绑定", "张三"),
        shop::chat(kZhang, "绑定LISI", "张三"),   // another contact's account, in other case
        shop::chat(kZhang, "绑定laoke", "张三"),  // a record of user.ini without a contact
        shop::chat(kZhang, "绑定张三丰abcdefgh", "张三"),  // 14 bytes
        shop::chat(kZhang, "绑定zs002", "张三"),
        shop::chat(kZhang, "余额", "张三"),
    });
    const std::string invalid =
        "对不起，绑定的名称不能为空，不能是“.”或“..”，也不能含有 [ ] = \\ / : * ? \" < > | "
        "等字符或控制字符，请再次发送绑定命令，如：\r\n绑定张三";
    // The accepted name is first set as 张三's remark with Change_name, then confirmed. The later
    // "绑定zs002" is refused because the chat now has an account.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kZhang, "请输入小于15个字符长度的内容"),
                             text(kZhang, invalid),
                             text(kZhang, invalid),
                             text(kZhang, kNameTaken + "3"),
                             text(kZhang, kNameTaken + "3"),
                             {"Change_name", {kZhang, "张三丰abcdefgh"}},
                             text(kZhang, "绑定：张三丰abcdefgh成功，您现在可以正常购物了！"),
                             text(kZhang, "您已经绑定过账号了，无需再次绑定。"),
                             text(kZhang, "余额：0\r\n消费：0"),
                         }));
    // The first message after the binding opened the record; the other records are untouched.
    const IniText users = this->users();
    // The new record is appended after the existing sections; "LISI" was refused without creating
    // anything.
    EXPECT_EQ(users.section_names(), (std::vector<std::string>{"lisi", "laoke", "张三丰abcdefgh"}));
    // The record takes 昵称 from the message's nickname and starts at level 1 with balance and
    // spending 0.
    EXPECT_EQ(users.entries("张三丰abcdefgh"), (IniText::Entries{{"昵称", "张三"},
                                                                 {"微信号", "张三丰abcdefgh"},
                                                                 {"代理", "1"},
                                                                 {"余额", "0"},
                                                                 {"消费", "0"},
                                                                 {"备注", "无"}}));
    EXPECT_EQ(users.value("laoke", "余额"), "30");
}

// The settings file is rewritten whole, so 卡密不足 is repeated next to 提示无法购买.
TEST_F(ShopScenario, ContactWithoutAccountIsAskedToBindAndNeverServedCodesOrCounts) {
    // With 提示无法购买 off every reply to a contact without an account carries the binding hint.
    files_.settings({{"卡密不足", "2"}, {"提示无法购买", "假"}});
    // Covers each kind of reply that needs an account (purchase, code tag, use limit, charge,
    // transfer-rule text) next to the plain, fuzzy and unknown replies.
    const shop::MorvexRun run = play({
        shop::chat(kZhang, "购买月卡", "张三"),  // purchases need an account
        shop::chat(kZhang, "你好", "张三"),      // no lexicon entry
        shop::chat(kZhang, "菜单", "张三"),      // a plain lexicon reply is served
        shop::chat(kZhang, "领卡", "张三"),      // a code tag
        shop::chat(kZhang, "签到", "张三"),      // a use limit
        shop::chat(kZhang, "抽奖", "张三"),      // a charge
        shop::chat(kZhang, "什么时候发货", "张三"),
        shop::chat(kZhang, "/转账-6.66", "张三"),  // transfer rules are not chat commands
    });
    // Every refused case gets this same text, the /首次 reply plus the hint. Only the plain lexicon
    // reply and the fuzzy reply are served, and they carry the hint.
    const std::string first = kFirstContactReply + kBindingHint;
    EXPECT_EQ(run.calls,
              (std::vector<HostCall>{
                  text(kZhang, first),
                  text(kZhang, first),
                  text(kZhang, kMenuReply + kBindingHint),
                  text(kZhang, first),
                  text(kZhang, first),
                  text(kZhang, first),
                  text(kZhang, "(发货)\r\n购买后自动发货\r\n卡密立即送达" + kBindingHint),
                  text(kZhang, first),
              }));
    // No code was handed out: 周卡's first code is still unmarked and 已售 stays 0.
    EXPECT_EQ(product("zhouka").value("zhouka", "已售"), "0");
    EXPECT_EQ(product("zhouka").value("key", "1"), "ZK-01");
    // With no sale the day's sales file is never created.
    EXPECT_FALSE(sales().exists());
    // Unbound messages never open a user record.
    EXPECT_EQ(users().section_names(), (std::vector<std::string>{"lisi", "wangwu"}));
}

TEST_F(ShopScenario, LexiconFuzzyLimitedAndChargedReplies) {
    // lisi's third 签到 exceeds [$sec=2]. wangwu's count is separate, but his 抽奖 fails at 4.99
    // against 5. lisi's 抽奖 takes 100 - 5 = 95 and gives the next 周卡 code.
    const shop::MorvexRun run = play({
        shop::chat(kLi, "菜单", "李四"),
        shop::chat(kLi, "请问什么时候发货", "李四"),
        shop::chat(kLi, "随便说说", "李四"),
        shop::chat(kLi, "/转账=6.66", "李四"),  // transfer rules are served to transfers only
        shop::chat(kLi, "签到", "李四"),
        shop::chat(kLi, "签到", "李四"),
        shop::chat(kLi, "签到", "李四"),
        shop::chat(kWang, "签到", "王五"),  // counted per account
        shop::chat(kWang, "抽奖", "王五"),  // balance 4.99, price 5
        shop::chat(kLi, "抽奖", "李四"),
        shop::chat(kLi, "升级2", "李四"),  // automatic upgrade is on: no level purchase
        shop::chat(kLi, "余额", "李四"),
    });
    // The charged reply appends "( 扣除余额：5 )" after the code. The refusal quotes the price and the
    // balance as stored.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, kMenuReply),
                             text(kLi, "(发货)\r\n购买后自动发货\r\n卡密立即送达"),
                             text(kLi, kInvalidReply),
                             text(kLi, kInvalidReply),
                             text(kLi, "签到成功，今日好运"),
                             text(kLi, "签到成功，今日好运"),
                             text(kLi, "抱歉，您回复该命令的次数已达上限。"),
                             text(kWang, "签到成功，今日好运"),
                             text(kWang, "抱歉，该命令收费，余额不足\r\n价格：5\r\n余额：4.99"),
                             text(kLi, "恭喜您抽中周卡：ZK-01\r\n( 扣除余额：5 )"),
                             text(kLi, "当前未开启代理购买功能，请联系客服开启。"),
                             text(kLi, "余额：95\r\n消费：0"),
                         }));
    // A limited command keeps its counts in data\<command>.db, one section per account. The
    // refused third 签到 was not counted, so lisi has 2.
    const IniText counts = file("data\\签到.db");
    EXPECT_EQ(counts.value("lisi", "次数"), "2");
    EXPECT_EQ(counts.value("wangwu", "次数"), "1");
    EXPECT_EQ(users().value("lisi", "余额"), "95");
    EXPECT_EQ(users().value("wangwu", "余额"), "4.99");
    // The code of the charged reply left stock once, booked as handed out (paid by the charge).
    const IniText zhouka = product("zhouka");
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "1");
    EXPECT_EQ(zhouka.value("key", "1"), "ZK-01<已被使用>");
    EXPECT_EQ(zhouka.value("key", "2"), "ZK-02");
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 领取 1张周卡 花费 0"}));
}

TEST_F(ShopScenario, PurchaseFromTheBalanceAndItsRefusals) {
    // boss is written at level 2, so 月卡's level price 9 applies. His 20 covers it, leaving 11.
    files_.users({{"lisi", "李四", "1", "100", "0"},
                  {"wangwu", "王五", "1", "4.99", "0"},
                  {"boss", "店长", "2", "20", "0"}});
    // In order: 10 for 月卡, then product 2 twice at 3 each. The refusals cover a short balance, a
    // sold-out 季卡, a larger quantity than the two 周卡 left, an unknown name, a product number with
    // no product, and bad quantities. lisi ends at 100 - 10 - 6 = 84.
    const shop::MorvexRun run = play({
        shop::chat(kLi, "购买月卡", "李四"),
        shop::chat(kLi, "购买2数量2", "李四"),
        shop::chat(kBoss, "购买 月卡", "店长"),    // level 2 pays its own price, 9
        shop::chat(kWang, "购买月卡", "王五"),     // 4.99 does not cover 10
        shop::chat(kLi, "购买季卡", "李四"),       // sold out
        shop::chat(kLi, "购买周卡数量3", "李四"),  // two left
        shop::chat(kLi, "购买年卡", "李四"),
        shop::chat(kLi, "购买9", "李四"),
        shop::chat(kLi, "购买月卡数量0", "李四"),
        shop::chat(kLi, "购买月卡数量两张", "李四"),
        shop::chat(kLi, "余额", "李四"),
    });
    // The list at the time of the unknown-name refusal: 月卡 5 - 2 = 3 and 周卡 4 - 2 = 2 after the
    // two sales.
    const std::string list =
        "1： 月卡  10元   3张\r\n2： 周卡  3元   2张\r\n3： 季卡  25元   0张\r\n";
    // A delivery is head, codes and tail joined by CRLF, leaving out a part stored as 空. 月卡 has
    // only a head, 周卡 only a tail.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, "月卡已发货\r\n请在30天内激活\r\nYK-001"),
                             text(kLi, "ZK-01\r\nZK-02\r\n有问题请回复：菜单"),
                             text(kBoss, "月卡已发货\r\n请在30天内激活\r\nYK-002"),
                             text(kWang, "余额不足，请回复：充值"),
                             text(kLi, kNoStockReply),
                             text(kLi, kNoStockReply),
                             text(kLi, "您输入的卡密名称有误\r\n" + list),
                             text(kLi, kNoStockReply),
                             text(kLi, "您输入的购买数量有误"),
                             text(kLi, "您输入的购买数量有误"),
                             text(kLi, "余额：84\r\n消费：16"),
                         }));

    // Only the successful purchases moved balance and spending; every refusal left all three
    // records as they were.
    const IniText users = this->users();
    EXPECT_EQ(users.value("lisi", "余额"), "84");
    EXPECT_EQ(users.value("lisi", "消费"), "16");
    EXPECT_EQ(users.value("boss", "余额"), "11");
    EXPECT_EQ(users.value("boss", "消费"), "9");
    EXPECT_EQ(users.value("wangwu", "余额"), "4.99");
    EXPECT_EQ(users.value("wangwu", "消费"), "0");

    // Codes are used from the lowest number up and marked "<已被使用>" in place; the unused ones keep
    // their text.
    const IniText yueka = product("yueka");
    EXPECT_EQ(yueka.value("yueka", "已售"), "2");
    EXPECT_EQ(yueka.entries("key"), (IniText::Entries{{"1", "YK-001<已被使用>"},
                                                      {"2", "YK-002<已被使用>"},
                                                      {"3", "YK-003"},
                                                      {"4", "YK-004"},
                                                      {"5", "YK-005"}}));
    const IniText zhouka = product("zhouka");
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "2");
    EXPECT_EQ(zhouka.value("key", "2"), "ZK-02<已被使用>");
    EXPECT_EQ(zhouka.value("key", "3"), "ZK-03");
    // The sold-out refusal did not touch 季卡's count.
    EXPECT_EQ(product("jika").value("jika", "已售"), "1");

    // One log line per purchase, even when one purchase takes two codes.
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 购买 1张月卡 花费 10", "lisi 购买 2张周卡 花费 6"}));
    EXPECT_EQ(stamped(file("user\\boss.ini"), "boss"),
              (std::vector<std::string>{"boss 购买 1张月卡 花费 9"}));
    // Sections appear in order of the first sale. 季卡, which sold nothing, has none.
    const IniText sales = this->sales();
    EXPECT_EQ(sales.section_names(), (std::vector<std::string>{"yueka", "zhouka"}));
    EXPECT_EQ(stamped(sales, "yueka", {"数量", "价格"}),
              (std::vector<std::string>{"lisi|月卡|1|10", "boss|月卡|1|9"}));
    // 数量 counts codes and 价格 sums the prices actually paid: 10 from lisi and 9 from boss give 19.
    EXPECT_EQ(sales.value("yueka", "数量"), "2");
    EXPECT_EQ(sales.value("yueka", "价格"), "19");
    EXPECT_EQ(stamped(sales, "zhouka", {"数量", "价格"}),
              (std::vector<std::string>{"lisi|周卡|2|6"}));
    EXPECT_EQ(sales.value("zhouka", "数量"), "2");
    EXPECT_EQ(sales.value("zhouka", "价格"), "6");
    // The stock figures of every level's list went down with the sales.
    EXPECT_EQ(
        file("data\\代理.ini").value("1", "商品"),
        "1： 月卡  10元   3张\\换行\\2： 周卡  3元   2张\\换行\\3： 季卡  25元   0张\\换行\\");
    // Each level's list is stored with "\换行\" between lines and rebuilt after a sale. Level 2
    // shows its own price of 9 for 月卡.
    EXPECT_EQ(file("data\\代理.ini").value("2", "商品"),
              "1： 月卡  9元   3张\\换行\\2： 周卡  3元   2张\\换行\\3： 季卡  25元   0张\\换行\\");
}

// A product number typed with leading zeros or blanks around it buys that product; a text that
// only begins with digits names none; a number of no product is out of stock however long it is
// (2^32 + 1 does not wrap to product 1). A transfer memo is still compared exactly.
TEST_F(ShopScenario, LooselyTypedProductNumberBuysThatProductAndAMemoStaysExact) {
    // Accepted: "01", " 2 ", and a full-width blank before "02 数量2". Refused: "2张" as a name, and
    // two oversized numbers that match no product. The transfer memo "02" fails the exact match
    // with product 2.
    const shop::MorvexRun run = play({
        shop::chat(kLi, "购买01", "李四"),
        shop::chat(kLi, "购买 2 ", "李四"),
        shop::chat(kLi,
                   "购买\xA1\xA1"
                   "02 数量2",
                   "李四"),  // a full-width blank first
        shop::chat(kLi, "购买2张", "李四"),
        shop::chat(kLi, "购买99999999999999999999", "李四"),
        shop::chat(kLi, "购买4294967297", "李四"),
        shop::transfer(kLi, "李四", "3", "M1", "02"),
        shop::chat(kLi, "余额", "李四"),
    });
    // The list after the three purchases: 月卡 5 - 1 = 4 and 周卡 4 - 3 = 1.
    const std::string list =
        "1： 月卡  10元   4张\r\n2： 周卡  3元   1张\r\n3： 季卡  25元   0张\r\n";
    // The transfer with memo "02" gets the 卡密编号有误 refusal, not a sale and not a plain credit. The
    // balance of 81 shows that its 3 were not credited.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, "月卡已发货\r\n请在30天内激活\r\nYK-001"),
                             text(kLi, "ZK-01\r\n有问题请回复：菜单"),
                             text(kLi, "ZK-02\r\nZK-03\r\n有问题请回复：菜单"),
                             text(kLi, "您输入的卡密名称有误\r\n" + list),
                             text(kLi, kNoStockReply),
                             text(kLi, kNoStockReply),
                             text(kLi, "您输入的卡密编号有误\r\n" + list),
                             text(kLi, "余额：81\r\n消费：19"),
                         }));
    // 100 - 10 - 3 - 6 = 81, and 消费 is 10 + 3 + 6 = 19.
    EXPECT_EQ(users().value("lisi", "余额"), "81");
    EXPECT_EQ(users().value("lisi", "消费"), "19");
    const IniText yueka = product("yueka");
    // Only "购买01" took a 月卡. The number 4294967297 did not land on product 1.
    EXPECT_EQ(yueka.value("yueka", "已售"), "1");
    EXPECT_EQ(yueka.value("key", "1"), "YK-001<已被使用>");
    EXPECT_EQ(yueka.value("key", "2"), "YK-002");
    const IniText zhouka = product("zhouka");
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "3");
    EXPECT_EQ(zhouka.value("key", "3"), "ZK-03<已被使用>");
    EXPECT_EQ(zhouka.value("key", "4"), "ZK-04");
    EXPECT_EQ(product("jika").value("jika", "已售"), "1");
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 购买 1张月卡 花费 10", "lisi 购买 1张周卡 花费 3",
                                        "lisi 购买 2张周卡 花费 6"}));
    // The refused memo transfer left no record section.
    EXPECT_EQ(transfers().section_names(), std::vector<std::string>{});
}

TEST_F(ShopScenario, MemoPurchaseBuysTheNamedProductOrRefusesWithoutARecord) {
    // M2's 2.5 is below 价值 3. M3 names product 9 even though a rule for 6.66 exists, and the memo
    // refusal wins. M5 names the sold-out 季卡 and is credited instead. M6 comes from 张三 without an
    // account and is still served.
    const shop::MorvexRun run = play({
        shop::transfer(kLi, "李四", "3", "M1", "2"),
        shop::transfer(kLi, "李四", "2.5", "M2", "2"),  // below 价值 3
        shop::transfer(kLi, "李四", "6.66", "M3",
                       "9"),  // no product 9 (a rule for 6.66 exists)
        shop::transfer(kLi, "李四", "12", "M4", "年卡"),
        shop::transfer(kLi, "李四", "25", "M5", "3"),       // 季卡 is sold out: credited instead
        shop::transfer(kZhang, "张三", "3.00", "M6", "2"),  // no account: booked as "other"
    });
    // The list at M3's refusal: 周卡 has 4 - 1 = 3 after M1.
    const std::string list =
        "1： 月卡  10元   5张\r\n2： 周卡  3元   3张\r\n3： 季卡  25元   0张\r\n";
    // Refused memo transfers (M2, M3, M4) get only a reply. The credit reply quotes 25.00 with two
    // decimals and the new balance 100 + 25 = 125 without them.
    EXPECT_EQ(run.calls,
              (std::vector<HostCall>{
                  text(kLi, "ZK-01\r\n有问题请回复：菜单"),
                  text(kLi, "您的转账金额不足\r\n卡密：周卡\r\n价值：3\r\n请使转账金额大于3"),
                  text(kLi, "您输入的卡密编号有误\r\n" + list),
                  text(kLi, "您输入的卡密编号有误\r\n" + list),
                  text(kLi, "卡密不足，本次转账已存入余额\r\n本次充值：25.00\r\n当前余额：125"),
                  text(kZhang, "ZK-02\r\n有问题请回复：菜单"),
              }));
    const IniText records = transfers();
    // Only served transfers are recorded, in arrival order: M1 and M6 sold a code, M5 was
    // credited.
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"M1", "M5", "M6"}));
    expect_transfer(records, "M1", "lisi", "3.00", "2", "李四");
    expect_transfer(records, "M5", "lisi", "25.00", "3", "李四");
    // The unbound sender's record has an empty 微信号 but keeps the message's nickname.
    expect_transfer(records, "M6", "", "3.00", "2", "张三");
    EXPECT_EQ(users().value("lisi", "余额"), "125");
    // Codes paid by transfer add nothing to 消费.
    EXPECT_EQ(users().value("lisi", "消费"), "0");

    const IniText zhouka = product("zhouka");
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "2");
    EXPECT_EQ(zhouka.value("key", "1"), "ZK-01<已被使用>");
    EXPECT_EQ(zhouka.value("key", "2"), "ZK-02<已被使用>");
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 领取 1张周卡 花费 0"}));
    // A sale to a sender without an account is logged under the name "other".
    EXPECT_EQ(stamped(file("user\\other.ini"), "other"),
              (std::vector<std::string>{"other 领取 1张周卡 花费 0"}));
    // The day's totals count the price of codes paid by transfer too.
    const IniText sales = this->sales();
    // Each record's price field is 0, yet the 价格 total adds the product's price for both, 3 + 3 =
    // 6.
    EXPECT_EQ(stamped(sales, "zhouka", {"数量", "价格"}),
              (std::vector<std::string>{"lisi|周卡|1|0", "other|周卡|1|0"}));
    EXPECT_EQ(sales.value("zhouka", "数量"), "2");
    EXPECT_EQ(sales.value("zhouka", "价格"), "6");
}

// A memo purchase that pays more than the sender's price for the code: the rest goes to a bound
// sender's balance (at an agent level's lower price the rest is larger) and the reply says so;
// an unbound sender's rest is noted in the record, the sender asked to contact the shop and the
// administrator chat told. An exact payment is the plain sale.
TEST_F(ShopScenario, OverpaidMemoPurchaseCreditsTheRestOrNotesIt) {
    // wangwu is raised to level 2, so his 12 for 月卡 is measured against 9 and leaves 3 rather than
    // 2.
    files_.users({
        {"lisi", "李四", "1", "100", "0"},
        {"wangwu", "王五", "2", "4.99", "0"},  // level 2 pays 9 for 月卡 (价值 10)
    });
    // The first message makes boss's chat the administrator chat, so the notices later in this run
    // reach it. P2 is reported twice; the second report is ignored.
    const shop::MorvexRun run = play({
        shop::chat(kBoss, "581739", "店长"),  // the administrator chat
        shop::transfer(kLi, "李四", "3", "P1", "2"), shop::transfer(kLi, "李四", "8", "P2", "2"),
        shop::transfer(kWang, "王五", "12", "P3", "1"),
        shop::transfer(kZhang, "张三", "5", "P4", "2"),
        shop::transfer(kLi, "李四", "8", "P2", "2"),  // reported again: nothing
    });
    // Shared middle of the credited-rest replies. The amount follows with two decimals, then the
    // new balance: 100 + 5 = 105 and 4.99 + 3 = 7.99.
    const std::string credited = "\r\n转账金额多于商品价格，多付部分已存入余额\r\n本次充值：";
    // P4 comes from an unbound sender. The administrator chat first gets 周卡's low-stock notice
    // quoting 2, then the transfer notice with the rest 5 - 3 = 2.00. The sender is told the rest
    // was only recorded.
    EXPECT_EQ(run.calls,
              (std::vector<HostCall>{
                  text(kBoss, kAdminMenu),
                  text(kLi, "ZK-01\r\n有问题请回复：菜单"),
                  text(kLi, "ZK-02\r\n有问题请回复：菜单" + credited + "5.00\r\n当前余额：105"),
                  text(kWang, "月卡已发货\r\n请在30天内激活\r\nYK-001" + credited +
                                  "3.00\r\n当前余额：7.99"),
                  text(kBoss, "卡密：周卡(zhouka)数量已不足：2\r\n【请及时加卡】"),
                  text(kBoss,
                       "转账通知\r\n张三(wxid_zhang)\r\n金额：5.00\r\n备注：2\r\n结果：已按"
                       "备注发卡，多付2.00元，未绑定微信号，未存入余额，请人工处理"),
                  text(kZhang,
                       "ZK-03\r\n有问题请回复：菜单\r\n转账金额多于商品价格，多付部分已"
                       "记录\r\n请联系客服人员处理。\r\n多付金额：2.00"),
              }));
    // The records: the five keys, and the note of the rest after them.
    const IniText records = transfers();
    // The repeated P2 added no section.
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
    expect_transfer(records, "P1", "lisi", "3.00", "2", "李四");
    // Each overpaid record carries a sixth key 多付 with the rest at two decimals; the exact P1
    // keeps only five keys.
    const std::pair<const char*, const char*> overpaid[] = {
        {"P2", "5.00"}, {"P3", "3.00"}, {"P4", "2.00"}};
    for (const auto& [id, excess] : overpaid) {
        const IniText::Entries entries = records.entries(id);
        ASSERT_EQ(entries.size(), 6u) << id;
        EXPECT_EQ(entries[5], (std::pair<std::string, std::string>{"多付", excess})) << id;
    }
    EXPECT_EQ(records.value("P3", "微信号"), "wangwu");
    EXPECT_EQ(records.value("P4", "微信号"), "");
    const IniText users = this->users();
    // A credit appends 入账单号 naming the transfer that was credited. An exact payment adds no key,
    // so lisi's record shows P2.
    EXPECT_EQ(users.entries("lisi"), (IniText::Entries{{"昵称", "李四"},
                                                       {"微信号", "lisi"},
                                                       {"代理", "1"},
                                                       {"余额", "105"},
                                                       {"消费", "0"},
                                                       {"备注", "无"},
                                                       {"入账单号", "P2"}}));
    EXPECT_EQ(users.value("wangwu", "余额"), "7.99");
    EXPECT_EQ(users.value("wangwu", "代理"), "2");  // no level change with the rest
    EXPECT_EQ(users.value("wangwu", "入账单号"), "P3");
    // The unbound sender's rest went nowhere (the administrator's record comes from his chat).
    EXPECT_EQ(users.section_names(), (std::vector<std::string>{"lisi", "wangwu", "boss"}));
    EXPECT_EQ(users.value("boss", "余额"), "0");

    // 周卡 sold to P1, P2 and P4, three codes; 月卡 sold one, to P3.
    EXPECT_EQ(product("zhouka").value("zhouka", "已售"), "3");
    EXPECT_EQ(product("yueka").value("yueka", "已售"), "1");
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 领取 1张周卡 花费 0", "lisi 领取 1张周卡 花费 0"}));
    // The day's totals count what each sender is charged for the codes: 3 each, 9 at level 2.
    const IniText sales = this->sales();
    // Three 周卡 at 3 give 9; the single level-2 月卡 gives 9 as well.
    EXPECT_EQ(sales.value("zhouka", "价格"), "9");
    EXPECT_EQ(sales.value("yueka", "价格"), "9");
}

TEST_F(ShopScenario, TransferCreditsTheBalanceRaisesTheLevelAndIsServedOnce) {
    // C1 from an unbound sender is refused and not recorded. The repeat of C2 and the transfer
    // without an id do nothing. R1's 6.66 matches a rule, so it gets the rule's reply instead of a
    // credit. C1, sent again after binding, is credited.
    const shop::MorvexRun run = play({
        shop::transfer(kZhang, "张三", "50", "C1", ""),  // no account: not recorded
        shop::transfer(kLi, "李四", "50", "C2", ""),
        shop::transfer(kLi, "李四", "50", "C2", ""),  // reported again: nothing
        shop::transfer(kLi, "李四", "5.5", "C3", ""),
        shop::transfer(kWang, "王五", "6.66", "R1", ""),  // the rule for 6.66
        shop::transfer(kLi, "李四", "1", "", ""),         // no id: ignored
        shop::chat(kZhang, "绑定zs001", "张三"),
        shop::transfer(kZhang, "张三", "50", "C1",
                       ""),  // the same transfer, resent after binding
    });
    // The credit of C2 takes lisi from 100 to 150 and appends the level-up text for 银牌. C3 adds
    // 5.50 for 155.5 and reports 累计充值.
    EXPECT_EQ(
        run.calls,
        (std::vector<HostCall>{
            text(kZhang, kNoAccountTransfer),
            text(kLi, kCreditedHead + "\r\n本次充值：50.00\r\n当前余额：150\r\n" E035 E035
                                      "恭喜您升级了！" E035 E035
                                      "\r\n等级：银牌   折扣：0.9\r\n（回复：购买+商品名 提卡）"),
            text(kLi, kCreditedHead + "\r\n本次充值：5.50\r\n当前余额：155.5\r\n累计充值：155.5"),
            text(kWang, "六六大顺！已收到您的心意"),
            {"Change_name", {kZhang, "zs001"}},
            text(kZhang, "绑定：zs001成功，您现在可以正常购物了！"),
            text(kZhang, kCreditedHead + "\r\n本次充值：50.00\r\n当前余额：50\r\n累计充值：50"),
        }));
    const IniText records = transfers();
    // Records follow the order in which transfers were served, so C1 comes last although it
    // arrived first.
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"C2", "C3", "R1", "C1"}));
    expect_transfer(records, "C2", "lisi", "50.00", "", "李四");
    expect_transfer(records, "C3", "lisi", "5.50", "", "李四");
    // A rule transfer is recorded with the sender's account even though nothing was credited.
    expect_transfer(records, "R1", "wangwu", "6.66", "", "王五");
    expect_transfer(records, "C1", "zs001", "50.00", "", "张三");
    const IniText users = this->users();
    EXPECT_EQ(users.value("lisi", "余额"), "155.5");
    // The level-up is stored as 代理 2.
    EXPECT_EQ(users.value("lisi", "代理"), "2");
    // The 6.66 went to the rule, not to the balance.
    EXPECT_EQ(users.value("wangwu", "余额"), "4.99");
    // The record of the newly bound account was made before the credit (with the nickname); the
    // credit names its transfer, so that a start-up after a power cut can tell it was made.
    EXPECT_EQ(users.entries("zs001"), (IniText::Entries{{"昵称", "张三"},
                                                        {"微信号", "zs001"},
                                                        {"代理", "1"},
                                                        {"余额", "50"},
                                                        {"消费", "0"},
                                                        {"备注", "无"},
                                                        {"入账单号", "C1"}}));
    // Each credit overwrites 入账单号, so lisi names his last credit, C3.
    EXPECT_EQ(users.value("lisi", "入账单号"), "C3");
}

TEST_F(ShopScenario, TransferRuleWithAUseLimitIsServedUpToItsLimitPerAccount) {
    // "10", "10.00" and "10.0" all match the rule stored as "/转账-10.00". L4 has no account, so its
    // use cannot be counted and it gets the no-account reply.
    const shop::MorvexRun run = play({
        shop::transfer(kLi, "李四", "10", "L1", ""),
        shop::transfer(kLi, "李四", "10.00", "L2", ""),   // the limit of 1 is reached
        shop::transfer(kWang, "王五", "10.0", "L3", ""),  // another account has its own count
        shop::transfer(kZhang, "张三", "10", "L4", ""),   // no account: uses cannot be counted
    });
    // L2 exceeds the limit of 1 and is told the money will go back. It is neither recorded nor
    // credited.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, "感谢支持，赠送周卡：ZK-01"),
                             text(kLi,
                                  "抱歉，您获取该命令的次数已达上限，转账将在24小时后退回。\r\n"
                                  "其他问题请联系客服人员。"),
                             text(kWang, "感谢支持，赠送周卡：ZK-02"),
                             text(kZhang, kNoAccountTransfer),
                         }));
    const IniText records = transfers();
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"L1", "L3"}));
    expect_transfer(records, "L1", "lisi", "10.00", "", "李四");
    expect_transfer(records, "L3", "wangwu", "10.00", "", "王五");
    const IniText counts = file("data\\转账-10.00.db");
    EXPECT_EQ(counts.value("lisi", "次数"), "1");
    EXPECT_EQ(counts.value("wangwu", "次数"), "1");
    EXPECT_EQ(product("zhouka").value("zhouka", "已售"), "2");
    // Rule transfers never credit the balance.
    EXPECT_EQ(users().value("lisi", "余额"), "100");
    EXPECT_EQ(users().value("wangwu", "余额"), "4.99");
}

TEST_F(ShopScenario, AdministratorAddsCodesAndBalanceFromTheChatAndGetsTheLowStockNotice) {
    // The fixed texts as transcribed here have their documented lengths.
    ASSERT_EQ(kAdminMenu.size(), 257u);
    ASSERT_EQ(kFirstUseNotice.size(), 300u);
    ASSERT_EQ(kQuickAdmin.size(), 260u);
    // One administrator session: card menu, bad number 9, product 2, adding codes, then the user
    // menu. "收入" ends the adding and answers itself, and "谢谢" then finds no pending input. After
    // 退出 the chat is ordinary and no longer gets notices.
    const shop::MorvexRun run = play({
        shop::chat(kBoss, "581739", "店长"),
        shop::chat(kBoss, "卡密", "店长"),
        shop::chat(kBoss, "9", "店长"),
        shop::chat(kBoss, "2", "店长"),
        shop::chat(kBoss, "1", "店长"),
        shop::chat(kBoss, "ZK-05<br/>ZK-06<br/><br/>ZK-07", "店长"),
        shop::chat(kBoss, "收入", "店长"),    // leaves the adding: no code
        shop::chat(kBoss, "谢谢", "店长"),    // no menu input any more
        shop::chat(kLi, "购买季卡", "李四"),  // the administrator chat is told of the low stock
        shop::chat(kBoss, "用户", "店长"),
        shop::chat(kBoss, "2", "店长"),
        shop::chat(kBoss, "lisi加50", "店长"),
        shop::chat(kBoss, "nobody加50", "店长"),
        shop::chat(kBoss, "lisi", "店长"),
        shop::chat(kBoss, "用户", "店长"),
        shop::chat(kBoss, "1", "店长"),
        shop::chat(kBoss, "用户1", "店长"),
        shop::chat(kBoss, "用户2", "店长"),
        shop::chat(kBoss, "退出", "店长"),
        shop::chat(kBoss, "卡密", "店长"),    // no longer the administrator chat
        shop::chat(kLi, "购买季卡", "李四"),  // no administrator chat: no notice
    });
    // The three lines sent as codes hold one empty line, so 4 + 3 = 7. The low-stock notice for 季卡
    // goes out before lisi's no-stock reply. The user list shows boss, whose record came from his
    // chat.
    EXPECT_EQ(run.calls,
              (std::vector<HostCall>{
                  text(kBoss, kAdminMenu),
                  text(kBoss, "菜单→卡密\r\n请选择要操作的卡密：\r\n" + kList1 +
                                  "\r\n(" E252 "直接回复序号)"),
                  text(kBoss, "菜单→卡密\r\n您输入的卡密编号错误"),
                  text(kBoss,
                       "菜单→卡密→编辑\r\n请选择要更改卡密属性：\r\n1.添加卡密\r\n2.改名称\r\n"
                       "3.改价格\r\n4.改说明\r\n5.改代理价格\r\n(" E252 "直接回复序号)"),
                  text(kBoss, "菜单→卡密→添加卡密\r\n请发送要添加的卡密，一行一条卡密" LEAVE_HINT),
                  text(kBoss,
                       "菜单→卡密→添加卡密\r\n原有卡密：4\r\n添加卡密：3\r\n现有卡密：7\r\n"
                       "已售卡密：0\r\n可售卡密；7"),
                  text(kBoss, "今日暂未售出卡密，请稍后查看"),
                  text(kBoss, kInvalidReply),
                  text(kBoss, "卡密：季卡(jika)数量已不足：2\r\n【请及时加卡】"),
                  text(kLi, kNoStockReply),
                  text(kBoss,
                       "菜单→用户\r\n请选择要操作的类型：\r\n1.用户列表\r\n2.添加余额\r\n"
                       "3.减少余额\r\n4.查看余额\r\n5.更改代理\r\n(" E252 "直接回复序号)"),
                  text(kBoss,
                       "菜单→用户→添加余额\r\n准备为用户添加余额，请按如下格式回复：\r\n"
                       "微信号+加+数量\r\n(如：yunduo加50)" LEAVE_HINT),
                  text(kBoss, "菜单→用户→添加余额\r\n用户：lisi 加：50 成功\r\n当前余额：150"),
                  text(kBoss, "菜单→用户→添加余额\r\n您所输入的微信号没有开户哦！"),
                  text(kBoss,
                       "菜单→用户→添加余额\r\n您输入的格式错误，请输入：\r\n微信号+加+数量\r\n"
                       "(如：yunduo加50)"),
                  text(kBoss,
                       "菜单→用户\r\n请选择要操作的类型：\r\n1.用户列表\r\n2.添加余额\r\n"
                       "3.减少余额\r\n4.查看余额\r\n5.更改代理\r\n(" E252 "直接回复序号)"),
                  text(kBoss,
                       "菜单→用户→用户列表\r\n当前共有：1页用户\r\n回复：用户+页数\r\n("
                       "如：用户8)" LEAVE_HINT),
                  text(kBoss,
                       "号码   昵称  代理  余额\r\nlisi 李四 1 150\r\nwangwu 王五 1 4.99\r\n"
                       "boss 店长 1 0\r\n"),
                  text(kBoss, "菜单→用户→用户列表\r\n并没有这么多页哦，请重新回复 用户+页数"),
                  text(kBoss, "管理功能已经关闭，您可再次发送管理密码激活管理。"),
                  text(kBoss, kInvalidReply),
                  text(kLi, kNoStockReply),
              }));
    // Added codes get the next numbers after the existing four, and 数量 is raised to 7.
    const IniText zhouka = product("zhouka");
    EXPECT_EQ(zhouka.value("zhouka", "数量"), "7");
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "0");
    EXPECT_EQ(zhouka.entries("key"), (IniText::Entries{{"1", "ZK-01"},
                                                       {"2", "ZK-02"},
                                                       {"3", "ZK-03"},
                                                       {"4", "ZK-04"},
                                                       {"5", "ZK-05"},
                                                       {"6", "ZK-06"},
                                                       {"7", "ZK-07"}}));
    // The lists were rebuilt with the new stock.
    EXPECT_EQ(
        file("Config.ini").value("设置", "商品列表"),
        "1： 月卡  10元   5张\\换行\\2： 周卡  3元   7张\\换行\\3： 季卡  25元   0张\\换行\\");
    // Only "lisi加50" changed a balance: 100 + 50 = 150.
    EXPECT_EQ(users().value("lisi", "余额"), "150");
    EXPECT_EQ(product("jika").value("jika", "已售"), "1");
}

TEST_F(ShopScenario, RobotAccountRechargesDeductsAndIgnoresItsOwnEchoes) {
    // A receipt message that carries transfer id T9.
    const std::string receipt = "<msg><transferid><![CDATA[T9]]></transferid></msg>";
    // Own messages are typed on the robot's account in a contact's chat. 充值20 makes 120, 充值+20
    // makes 140 and 扣款5.5 makes 134.5. The two echoes, 1e309 and 10.005 are refused or ignored,
    // and the balance stays 134.5.
    const shop::MorvexRun run = play({
        shop::own(kLi, "充值20", "李四"),
        shop::own(kLi, kFirstUseNotice, "李四"),            // the host reports the plug-in's
        shop::own(kLi, "充值成功，当前余额：120", "李四"),  // own sends back: both ignored
        shop::own(kLi, "充值+20", "李四"),                  // typed again by the operator
        shop::own(kLi, "扣款5.5", "李四"),
        shop::own(kLi, "充值1e309", "李四"),  // no typed amount: refused, not read as 1
        shop::own(kLi, "扣款10.005", "李四"),
        shop::own(kZhang, "充值10", "张三"),
        shop::own(kLi, "补卡1", "李四"),
        shop::own(kLi, "管理功能", "李四"),
        shop::own(kLi, "刷新备注", "李四"),
        shop::own(kLi, receipt, "李四"),
        // A missing or empty direction flag never reaches the robot's commands.
        shop::call("_privatemsg", {std::nullopt, kLi, "充值20", "李四", "", "", "", ""}),
        shop::call("_privatemsg", {"", kLi, "充值20", "李四", "", "", "", ""}),
    });
    // The first-use notice comes before the first command's reply. The refresh asks the host for
    // all members and counts three, as many as the default contacts with a remark.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, kFirstUseNotice),
                             text(kLi, "充值成功，当前余额：120"),
                             text(kLi, "充值成功，当前余额：140"),
                             text(kLi, "扣款成功，当前余额：134.5"),
                             text(kLi, "您输入的格式错误，请输入：\r\n充值+金额\r\n(如：充值50)"),
                             text(kLi, "您输入的格式错误，请输入：\r\n扣款+金额\r\n(如：扣款50)"),
                             text(kZhang, "未对：张三设置备注，充值失败！"),
                             text(kLi, "补卡成功，卡密如下：\r\nYK-001"),
                             text(kLi, kQuickAdmin),
                             {"get_allMembers", {}},
                             text(kLi, "刷新成功，共有：3人。"),
                         }));
    EXPECT_EQ(users().value("lisi", "余额"), "134.5");
    EXPECT_EQ(file("Config.ini").value("设置", "首次使用"), "1");
    EXPECT_EQ(product("yueka").value("yueka", "已售"), "1");
    EXPECT_EQ(product("yueka").value("key", "1"), "YK-001<已被使用>");
    // A code handed out with 补卡 is logged in user\补卡.ini as taken at 花费 0.
    EXPECT_EQ(stamped(file("user\\补卡.ini"), "补卡"),
              (std::vector<std::string>{"补卡 领取 1张月卡 花费 0"}));
    // The receipt is answered with nothing. It only records T9 as received with 已收=真.
    EXPECT_EQ(transfers().entries("T9"), (IniText::Entries{{"已收", "真"}}));
}

TEST_F(ShopScenario, FriendRequestIsAcceptedBoundAndGreetedAndRedPacketIsAnswered) {
    // Two requests are accepted and remarked with new accounts. Then the first friend asks for a
    // balance, and a red packet from lisi is answered.
    const shop::MorvexRun run = play({
        shop::friend_request({"wxid_new1", "新朋友", "c", "d", "ticket-1"}),
        shop::friend_request({"wxid_new2", "新朋友2", "c", "d", "ticket-2"}),
        shop::chat("wxid_new1", "余额", "小新"),
        shop::red_packet({kLi, "lisi", "x"}),
    });
    // ASSERT stops here if the count is wrong, so the indexes 1 and 4 below stay in range.
    ASSERT_EQ(run.calls.size(), 8u);
    // Each new friend is named by a time stamp of its own.
    const std::string first = run.calls[1].args.size() == 2 ? run.calls[1].args[1] : "";
    const std::string second = run.calls[4].args.size() == 2 ? run.calls[4].args[1] : "";
    // Fourteen characters are the eight date digits and six time digits, so neither name carries a
    // "-n" suffix.
    EXPECT_TRUE(test_support::is_stamp_key(first, kDay) && first.size() == 14) << first;
    EXPECT_TRUE(test_support::is_stamp_key(second, kDay) && second.size() == 14) << second;
    // Two requests in the same second still get different names.
    EXPECT_NE(first, second);
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             {"Add_friend", {"wxid_new1", "ticket-1"}},
                             {"Change_name", {"wxid_new1", first}},
                             text("wxid_new1", kFriendReply + "\r\n已经自动为您绑定：" + first),
                             {"Add_friend", {"wxid_new2", "ticket-2"}},
                             {"Change_name", {"wxid_new2", second}},
                             text("wxid_new2", kFriendReply + "\r\n已经自动为您绑定：" + second),
                             text("wxid_new1", "余额：0\r\n消费：0"),
                             text(kLi, kRedPacketReply),
                         }));
    // The record's 昵称 is the nickname of the chat message, 小新, not the request's 新朋友.
    EXPECT_EQ(users().value(first, "昵称"), "小新");

    // With automatic acceptance off a request does nothing.
    files_.settings({{"好友", "假"}});
    // A second morvex run in the same run directory, reading the files the first run left.
    const shop::MorvexRun off = play({
        shop::friend_request({"wxid_new3", "b", "c", "d", "ticket-3"}),
    });
    EXPECT_EQ(off.calls, std::vector<HostCall>{});
}

// Through the real plug-in and two loads of it: transfer ids that
// cannot be section names as they stand are recorded (escaped) and not served again by the next
// morvex run; a transfer or friend request whose chat id is a null pointer is ignored.
TEST_F(ShopScenario, OddTransferIdsAreServedOnceAcrossRestartsAndNullSendersAreIgnored) {
    // Ids with brackets, CR LF, edge blanks, "=" and a bracketed id. Each would break an INI
    // section name if written as it stands.
    const std::vector<std::string> ids = {"x]y", "a\r\nb", " lead", "trail ", "a=b", "[T]"};
    std::vector<std::string> events;
    for (const std::string& id : ids) {
        events.push_back(shop::transfer(kWang, "王五", "1", id, ""));
    }
    // Null and empty chat ids for transfers and friend requests. The expected calls show all four
    // produce nothing.
    events.push_back(shop::call("_transfer", {std::nullopt, "无名", "5", "N1", ""}));
    events.push_back(shop::call("_transfer", {"", "无名", "5", "N2", ""}));
    events.push_back(shop::call("_RequestFriend", {std::nullopt, "b", "c", "d", "ticket"}));
    events.push_back(shop::call("_RequestFriend", {"", "b", "c", "d", "ticket"}));
    const shop::MorvexRun first = play(events);
    std::vector<HostCall> credited;
    // Six credits of 1.00 on wangwu's 4.99 give 5.99 up to 10.99. 累计充值 equals the balance because
    // wangwu had no earlier credit.
    const char* const balances[] = {"5.99", "6.99", "7.99", "8.99", "9.99", "10.99"};
    for (const char* balance : balances) {
        credited.push_back(text(kWang, kCreditedHead + "\r\n本次充值：1.00\r\n当前余额：" +
                                           balance + "\r\n累计充值：" + balance));
    }
    EXPECT_EQ(first.calls, credited);

    // The plug-in loaded again: the same reports serve nothing.
    const shop::MorvexRun second = play(events);
    EXPECT_EQ(second.calls, std::vector<HostCall>{});
    EXPECT_EQ(users().value("wangwu", "余额"), "10.99");
    EXPECT_EQ(users().section_names(), (std::vector<std::string>{"lisi", "wangwu"}));
    const IniText records = transfers();
    // "]", CR, LF and blanks are percent-encoded, while "=" and "[" stay; for example "[T]"
    // becomes "[T%5D".
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"x%5Dy", "a%0D%0Ab", "%20lead",
                                                                 "trail%20", "a=b", "[T%5D"}));
    // The escaped section holds the same five keys as any other record.
    expect_transfer(records, "x%5Dy", "wangwu", "1.00", "", "王五");
}

// On Windows a file named con (whatever its extension) is the console; the
// purchase log of an account named so goes to user\_con.ini instead and keeps its lines.
TEST_F(ShopScenario, PurchaseLogOfAnAccountNamedLikeADeviceKeepsItsLines) {
    // Both accounts start at 100 and are bound through the contact remarks given to play below.
    files_.users({{"con", "小康", "1", "100", "0"}, {"COM1", "小串", "1", "100", "0"}});
    const shop::MorvexRun run = play(
        {
            shop::chat("wxid_con", "购买月卡", "小康"),
            shop::chat("wxid_com", "购买周卡", "小串"),
        },
        {{"wxid_con", "小康", "con"}, {"wxid_com", "小串", "COM1"}});
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text("wxid_con", "月卡已发货\r\n请在30天内激活\r\nYK-001"),
                             text("wxid_com", "ZK-01\r\n有问题请回复：菜单"),
                         }));
    // The log file name gets a "_" prefix, but the section inside keeps the account name.
    EXPECT_EQ(stamped(file("user\\_con.ini"), "con"),
              (std::vector<std::string>{"con 购买 1张月卡 花费 10"}));
    EXPECT_EQ(stamped(file("user\\_COM1.ini"), "COM1"),
              (std::vector<std::string>{"COM1 购买 1张周卡 花费 3"}));
    // The purchase itself was charged normally: 100 - 10 = 90.
    EXPECT_EQ(users().value("con", "余额"), "90");
}

// 月卡's first code is already marked used while 已售 is 0, and 周卡 is sold out. Rewriting the products
// removes 季卡 from this run.
TEST_F(ShopScenario, NothingIsChargedOrCountedWhenTheCodesCannotBeDelivered) {
    // 周卡 is sold out; 月卡's first code was handed out by hand without raising 已售.
    files_.products({
        {.file = "yueka",
         .name = "月卡",
         .price = "10",
         .codes = {"YK-001<已被使用>", "YK-002"},
         .vip = "",
         .mark_sold = true},
        {.file = "zhouka",
         .name = "周卡",
         .price = "3",
         .codes = {"ZK-01", "ZK-02"},
         .sold = 2,
         .vip = "",
         .mark_sold = true},
    });
    // Every path that needs a code has none to give: the charged draw, a purchase, a limited rule,
    // and a memo purchase from a bound and an unbound sender.
    const shop::MorvexRun run = play({
        shop::chat(kBoss, "581739", "店长"),
        shop::chat(kLi, "抽奖", "李四"),                 // charge tag + code tag
        shop::chat(kLi, "购买月卡", "李四"),             // a used code in the range
        shop::transfer(kLi, "李四", "10", "F1", ""),     // limited rule with a code tag
        shop::transfer(kLi, "李四", "3", "F2", "2"),     // memo purchase
        shop::transfer(kZhang, "张三", "3", "F3", "2"),  // the same, without an account
        shop::chat(kLi, "余额", "李四"),
    });
    // The administrator's notice about 张三's memo purchase begins like this; the result text
    // follows.
    const std::string urgent = "转账通知\r\n张三(wxid_zhang)\r\n金额：3.00\r\n备注：2\r\n结果：";
    // The draw sends the no-stock text where the code would go and charges nothing. The used first
    // 月卡 code stops delivery with a notice to the administrator chat. F1 and F2 are credited in
    // full, 100 + 10 + 3 = 113, and F3 is recorded for manual handling.
    EXPECT_EQ(
        run.calls,
        (std::vector<HostCall>{
            text(kBoss, kAdminMenu),
            text(kLi, "恭喜您抽中周卡：" + kNoStockReply),
            text(kBoss, "卡密：月卡(yueka)数量已不足：2\r\n【请及时加卡】"),
            text(kBoss, "卡密：月卡(yueka)第1张卡密为空或已被使用，已停止发卡\r\n【请检查卡密】"),
            text(kLi, kNoStockReply),
            text(kLi, "卡密不足，本次转账已存入余额\r\n本次充值：10.00\r\n当前余额：110"),
            text(kLi, "卡密不足，本次转账已存入余额\r\n本次充值：3.00\r\n当前余额：113"),
            text(kBoss, urgent + "卡密不足，未发卡，请人工处理"),
            text(kZhang, "抱歉，卡密不足，本次转账已记录\r\n请联系客服人员处理。"),
            text(kLi, "余额：113\r\n消费：0"),
        }));
    EXPECT_EQ(users().value("lisi", "余额"), "113");
    EXPECT_EQ(users().value("lisi", "消费"), "0");
    // The rule's count file was never created, so the failed F1 did not use up the limit.
    EXPECT_FALSE(file("data\\转账-10.00.db").exists());  // no use was counted
    const IniText records = transfers();
    // All three transfers are recorded although none delivered a code.
    EXPECT_EQ(records.section_names(), (std::vector<std::string>{"F1", "F2", "F3"}));
    expect_transfer(records, "F3", "", "3.00", "2", "张三");
    // 已售 stays 0 and YK-002 stays unmarked: the refusal did not skip past the used code.
    EXPECT_EQ(product("yueka").value("yueka", "已售"), "0");
    EXPECT_EQ(product("yueka").value("key", "2"), "YK-002");
    EXPECT_EQ(product("zhouka").value("zhouka", "已售"), "2");
    EXPECT_FALSE(sales().exists());
}

TEST_F(ShopScenario, ChargeTagWithoutAPriceIssuesChargesAndCountsNothing) {
    // Discount commands as stored, one per price, each limited to two uses; a transfer rule whose
    // charge tag is negative.
    const char* const prices[] = {"abc", "-5", "", "5.555", "3"};
    // The lexicon is rebuilt from scratch here, so only these entries and the five 特价 commands
    // exist in this run.
    test_support::Entries lexicon = {
        {"/无卡", "卡密不足，请联系管理员添加（并未扣款）。"},
        {"/无效", "不知道您在说什么，回复：菜单"},
        {"/转账-8.00", "[$key=1][$rmb=-5]"},
    };
    std::vector<std::string> events;
    // Builds 特价1 to 特价5; for example index 3 gives "特价4" with
    // "[$key=2][$sec=2][$rmb=5.555]/换行/周卡特价".
    for (std::size_t i = 0; i < std::size(prices); ++i) {
        const std::string command = "特价" + std::to_string(i + 1);
        lexicon.emplace_back(command,
                             "[$key=2][$sec=2][$rmb=" + std::string(prices[i]) + "]/换行/周卡特价");
        events.push_back(shop::chat(kLi, command, "李四"));
    }
    files_.lexicon(lexicon);
    // The rule for 8.00 pairs a code of product 1 with a negative charge.
    events.push_back(shop::transfer(kLi, "李四", "8", "T1", ""));
    const shop::MorvexRun run = play(events);
    // The prices abc, -5 and empty hand out no code and answer with the no-stock text. The 5.555
    // reply quotes the charge as stored, while the balance moves by 5.56. The transfer gets the
    // no-stock text and a credit of 8.
    EXPECT_EQ(run.calls, (std::vector<HostCall>{
                             text(kLi, kNoStockReply),
                             text(kLi, kNoStockReply),
                             text(kLi, kNoStockReply),
                             text(kLi, "ZK-01\r\n周卡特价\r\n( 扣除余额：5.555 )"),
                             text(kLi, "ZK-02\r\n周卡特价\r\n( 扣除余额：3 )"),
                             text(kLi, kNoStockReply + "\r\n本次充值：8.00\r\n当前余额：99.44"),
                         }));
    EXPECT_EQ(users().value("lisi", "余额"), "99.44");  // 100 - 5.56 - 3 + 8
    EXPECT_EQ(users().value("lisi", "消费"), "0");
    const IniText zhouka = product("zhouka");
    // Only 特价4 and 特价5 took codes, ZK-01 and ZK-02, and 月卡 gave none to the rule.
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "2");
    EXPECT_EQ(zhouka.value("key", "2"), "ZK-02<已被使用>");
    EXPECT_EQ(zhouka.value("key", "3"), "ZK-03");
    EXPECT_EQ(product("yueka").value("yueka", "已售"), "0");
    // The refused commands left no count file, while each served one counted a single use.
    for (const char* unused : {"特价1", "特价2", "特价3"}) {
        EXPECT_FALSE(file(std::string("data\\") + unused + ".db").exists()) << unused;
    }
    EXPECT_EQ(file("data\\特价4.db").value("lisi", "次数"), "1");
    EXPECT_EQ(file("data\\特价5.db").value("lisi", "次数"), "1");
    EXPECT_EQ(transfers().section_names(), (std::vector<std::string>{"T1"}));
    expect_transfer(transfers(), "T1", "lisi", "8.00", "", "李四");
    // Charged codes are logged as taken at 花费 0, so 消费 stays 0.
    EXPECT_EQ(stamped(file("user\\lisi.ini"), "lisi"),
              (std::vector<std::string>{"lisi 领取 1张周卡 花费 0", "lisi 领取 1张周卡 花费 0"}));
}

TEST_F(ShopScenario, CustomerTextsAndCodesReachTheChatAsTyped) {
    // Sensitive words are filtered in the shop's own texts, never in codes or customers' texts;
    // the transfer notices of the administrator chat are on.
    files_.settings({{"卡密不足", "2"}, {"转账通知", "真"}});
    files_.products({
        {.file = "yueka",
         .name = "月卡",
         .price = "10",
         .codes = {"YK-001"},
         .vip = "",
         .mark_sold = true},
        {.file = "zhouka",
         .name = "周卡",
         .price = "3",
         .codes = {"ZK-01", "ZK-02"},
         .sold = 2,
         .tail = "加微信客服",
         .vip = "",
         .mark_sold = true},
    });
    // Written straight to disk because ShopFiles has no call for this file. It maps 微信 to VX in
    // the shop's own texts.
    ASSERT_TRUE(
        platform::write_file_atomic(files_.path("data\\敏感词.ini"), "[敏感词]\r\n微信=VX\r\n"));
    // Two codes split at <br/>. The first carries a tag, a line-break marker and the sensitive
    // word; the second contains literal backslashes.
    const std::string codes = "ZK-[$余额]/换行/微信<br/>ZK-\\z\\05";
    // The codes are added to the sold-out 周卡 and bought at once. The transfer's nickname and memo
    // hold tags, and 张三's own-message nickname holds a tag and a break marker.
    const shop::MorvexRun run = play({
        shop::chat(kBoss, "581739", "店长"),
        shop::chat(kBoss, "卡密", "店长"),
        shop::chat(kBoss, "2", "店长"),
        shop::chat(kBoss, "1", "店长"),
        shop::chat(kBoss, codes, "店长"),
        shop::chat(kLi, "购买周卡数量2", "李四"),
        shop::transfer(kLi, "李四[$余额]", "12", "N1", "[$余额]/换行/x"),
        shop::own(kZhang, "充值10", "小明/换行/[$微信号]"),
    });
    // The same list appears before the adding and at the transfer refusal. The refusal comes after
    // the purchase brought 周卡 back to 0.
    const std::string list = "1： 月卡  10元   1张\r\n2： 周卡  3元   0张\r\n";
    // The codes arrive exactly as added, and only the stored tail is filtered to "加VX客服". The
    // transfer notice and the no-remark reply quote the customer texts raw.
    EXPECT_EQ(run.calls,
              (std::vector<HostCall>{
                  text(kBoss, kAdminMenu),
                  text(kBoss, "菜单→卡密\r\n请选择要操作的卡密：\r\n" + list +
                                  "\r\n(" E252 "直接回复序号)"),
                  text(kBoss,
                       "菜单→卡密→编辑\r\n请选择要更改卡密属性：\r\n1.添加卡密\r\n2.改名称\r\n"
                       "3.改价格\r\n4.改说明\r\n5.改代理价格\r\n(" E252 "直接回复序号)"),
                  text(kBoss, "菜单→卡密→添加卡密\r\n请发送要添加的卡密，一行一条卡密" LEAVE_HINT),
                  text(kBoss,
                       "菜单→卡密→添加卡密\r\n原有卡密：2\r\n添加卡密：2\r\n现有卡密：4\r\n"
                       "已售卡密：2\r\n可售卡密；2"),
                  text(kBoss, "卡密：周卡(zhouka)数量已不足：2\r\n【请及时加卡】"),
                  text(kLi, "ZK-[$余额]/换行/微信\r\nZK-\\z\\05\r\n加VX客服"),
                  text(kBoss,
                       "转账通知\r\n李四[$余额](wxid_li)\r\n金额：12.00\r\n备注：[$余额]/换行/x\r\n"
                       "结果：卡密编号有误，未处理"),
                  text(kLi, "您输入的卡密编号有误\r\n" + list),
                  text(kZhang, kFirstUseNotice),
                  text(kZhang, "未对：小明/换行/[$微信号]设置备注，充值失败！"),
              }));
    const IniText zhouka = product("zhouka");
    // The two codes added to the sold-out 周卡 took numbers 3 and 4, and both were sold, so 已售 is 4.
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "4");
    EXPECT_EQ(zhouka.value("key", "3"), "ZK-[$余额]/换行/微信<已被使用>");
    EXPECT_EQ(zhouka.value("key", "4"), "ZK-\\z\\05<已被使用>");
    // 100 - 2 × 3 = 94.
    EXPECT_EQ(users().value("lisi", "余额"), "94");
    // The refused memo transfer left no file for the day.
    EXPECT_FALSE(transfers().exists());
}

TEST_F(ShopScenario, MassMessageRunsReportsPausesResumesWithoutRepeatsAndStops) {
    // Commands typed on the robot's own account in this chat control the mass message; its replies
    // go back here.
    const std::string robot = "filehelper";
    // Only 张三 and lisi are listed as contacts, so the run sends to exactly two chats.
    const shop::MorvexRun run = play(
        {
            shop::own(robot, "群发消息新品上架</br>欢迎选购", "小店"),
            // The two contacts are sent 2 s apart; the run has ended well before the status.
            shop::sleep_ms(3500),
            shop::own(robot, "群发状态", "小店"),
            shop::own(robot, "暂停群发", "小店"),
            shop::own(robot, "群发状态", "小店"),
            shop::own(robot, "继续群发", "小店"),  // every contact has it: nobody gets it twice
            shop::own(robot, "群发状态", "小店"),
            shop::own(robot, "停止群发", "小店"),
            shop::own(robot, "群发状态", "小店"),
        },
        {{kZhang, "张三", ""}, {kLi, "李四", "lisi"}});
    // The worker sends on its own thread: its sends are compared per chat.
    const std::string status = "lisi\r\n\r\n已发：2\r\n剩余：0";
    // The first command also gets the first-use notice. Pausing after the run has finished leaves
    // the status at 未开始群发, resuming sends nobody anything, and stopping ends it.
    EXPECT_EQ(sent_to(run.calls, robot),
              (std::vector<std::string>{
                  kFirstUseNotice,
                  "已经开始群发消息了，您可以发送：\r\n停止群发\r\n暂停继续群发\r\n群发状态",
                  status,
                  "暂停群发，您可再次发送：暂停继续群发\r\n（继续之前的群发）",
                  "未开始群发",
                  "继续群发中",
                  status,
                  "群发消息任务已经停止",
                  "未开始群发",
              }));
    // Each contact got the message once, with "</br>" turned into CRLF, even after the resume.
    EXPECT_EQ(sent_to(run.calls, kZhang), (std::vector<std::string>{"新品上架\r\n欢迎选购"}));
    EXPECT_EQ(sent_to(run.calls, kLi), (std::vector<std::string>{"新品上架\r\n欢迎选购"}));
    // The contact list was fetched once, for the start; resuming did not fetch it again.
    EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), HostCall{"get_allMembers", {}}), 1);
    // Nine replies to the robot chat, two sends and one get_allMembers make 12.
    EXPECT_EQ(run.calls.size(), 12u);
    // The task is stored with its text as typed, "</br>" kept.
    EXPECT_EQ(file("data\\群发.ini").entries("群发"),
              (IniText::Entries{{"群发", "新品上架</br>欢迎选购"}}));
}

}  // namespace
