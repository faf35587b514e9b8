// The administrator menu over chat: top-level commands, the card menu, the user menu and the
// income command, with the menu state held in memory under the engine lock.
#include "plugin/engine/chat/admin_menu.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/products.h"

namespace engine {
namespace {

constexpr const char* kNoWord = "空";
constexpr std::size_t kUsersPerPage = 10;
constexpr const char* kPageHeader = "号码   昵称  代理  余额\r\n";
constexpr double kSmallestLevelPrice = 1e-7;

// Menu states.
constexpr int kNoMenu = 0;
constexpr int kCardMenu = 1;
constexpr int kUserMenu = 2;

using MenuState = AdminMenuState;
static_assert(MenuState{}.state == kNoMenu);

// Guarded by the engine lock (every entry point takes it).
MenuState& menu() {
    return chat_state().admin_menu;
}

using Answer = std::optional<Reply>;

Reply fixed(const char* text) {
    return Reply(text);
}

// ---------------------------------------------------------------------------------------------
// Top-level commands

constexpr const char* kExitReply = "管理功能已经关闭，您可再次发送管理密码激活管理。";
constexpr const char* kUserMenuReply =
    "菜单→用户\r\n请选择要操作的类型：\r\n1.用户列表\r\n2.添加余额\r\n3.减少余额\r\n4.查看余额\r\n"
    "5.更改代理\r\n(\xF8\xBF直接回复序号)";

// The last line of every prompt of a card edit or user function: how to leave it (any word of
// the menu's first level does; until then every message is that function's input).
constexpr const char* kLeaveHint = "\r\n(\xF8\xBF回复：菜单 退出本功能)";

// Opens a menu with nothing chosen yet (the user pages built last stay).
void enter_menu(MenuState& m, int state) {
    m.state = state;
    m.item = 0;
    m.action = 0;
    m.product_file.clear();
}

Reply income();

// The words of the menu's first level. Each works in every state and leaves the card edit or
// user function being used, so that it is never taken as that function's input (stored as a
// code, say).
Answer top_level_command(const std::string& word) {
    MenuState& m = menu();
    if (word == "菜单") {
        enter_menu(m, kNoMenu);
        return fixed(kAdminMenuText);
    }
    if (word == "退出") {
        enter_menu(m, kNoMenu);
        set_admin_chat_id({});
        return fixed(kExitReply);
    }
    if (word == "收入") {
        enter_menu(m, kNoMenu);
        return income();
    }
    if (word == "刷新绑定") {
        enter_menu(m, kNoMenu);
        refresh_remark_table();
        return Reply("刷新成功，共有：" + std::to_string(remark_table()->size()) + "人免发骰子。");
    }
    if (word == "卡密") {
        enter_menu(m, kCardMenu);
        return Reply("菜单→卡密\r\n请选择要操作的卡密：\r\n")
            .literal(read_level_value("1", "商品", "无"))
            .add("\r\n(\xF8\xBF直接回复序号)");
    }
    if (word == "用户") {
        enter_menu(m, kUserMenu);
        return fixed(kUserMenuReply);
    }
    if (word == "命令") {
        enter_menu(m, kNoMenu);
        return fixed("菜单→命令\r\n本功能暂未添加");
    }
    if (word == "设置") {
        enter_menu(m, kNoMenu);
        return fixed("菜单→设置\r\n本功能暂未添加");
    }
    if (word == "管理功能") {
        enter_menu(m, kNoMenu);
        return fixed(kQuickAdminText);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Card menu

constexpr const char* kWrongProductNumber = "菜单→卡密\r\n您输入的卡密编号错误";
constexpr const char* kEditMenuReply =
    "菜单→卡密→编辑\r\n请选择要更改卡密属性：\r\n1.添加卡密\r\n2.改名称\r\n3.改价格\r\n4.改说明\r\n"
    "5.改代理价格\r\n(\xF8\xBF直接回复序号)";
constexpr const char* kAddCodesTitle = "菜单→卡密→添加卡密\r\n";
constexpr const char* kRenameTitle = "菜单→卡密→改名称\r\n";
constexpr const char* kPriceTitle = "菜单→卡密→改价格\r\n";
constexpr const char* kNotesTitle = "菜单→卡密→改说明\r\n";
constexpr const char* kLevelPriceTitle = "菜单→卡密→改代理价格\r\n";
constexpr const char* kWrongFormat = "您填写的格式错误";
constexpr const char* kWrongPrice = "您填写的价格错误";

Reply edit_prompt(int action) {
    switch (action) {
        case 1:
            return Reply("菜单→卡密→添加卡密\r\n请发送要添加的卡密，一行一条卡密").add(kLeaveHint);
        case 2:
            return Reply("菜单→卡密→改名称\r\n请发送要更改的卡密名称\r\n（例如：卡密）")
                .add(kLeaveHint);
        case 3:
            return Reply("菜单→卡密→改价格\r\n请发送要更改的卡密价格\r\n（例如：1.00）")
                .add(kLeaveHint);
        case 4:
            return Reply(
                       "菜单→卡密→改说明\r\n请发送要更改的卡密说明\r\n（格式：说明1说明内容）\r\n"
                       "（格式：说明2说明内容）\r\n(说明1或说明2后直接跟内容)")
                .add(kLeaveHint);
        default:
            return Reply("菜单→卡密→改代理价格\r\n请发送要更改的代理价格\r\n")
                .literal(*agent_list_text())
                .add("\r\n（格式：代理序号 价格）\r\n（代码名与价格之间有空格）")
                .add(kLeaveHint);
    }
}

bool product_still_listed(const std::string& file) {
    if (file.empty()) {
        return false;
    }
    const auto rows = product_table().get();
    for (const ProductRecord& row : *rows) {
        if (row.file_name == file) {
            return true;
        }
    }
    return false;
}

// The answer to a typed price that may not be stored; nothing when it may. A text whose number is
// not above zero is a wrong price; any other text that is not a typed money amount
// (common/money_input.h) is a wrong format: "10.005", "8元", " 8", "1e3" are never read as some
// other price.
std::optional<const char*> price_refusal(const std::string& text) {
    if (!(numbers::to_number(text) > kSmallestLevelPrice)) {
        return kWrongPrice;
    }
    if (!money_input::is_typed_money(text, money_input::Zero::refused)) {
        return kWrongFormat;
    }
    return std::nullopt;
}

// Why the administrator's codes were not added.
std::string add_codes_refusal(StockError error) {
    switch (error) {
        case StockError::not_gbk:
            return std::string(kAddCodesNotGbkReport);
        case StockError::name_missing:
        case StockError::price_not_money:
            return std::string(kAddCodesNotSellableReport);
        default:
            return std::string(kAddCodesFailedReport);
    }
}

// Writes the changed fields of the product (its direct-transfer rule follows a new price or new
// notes in the same step), reloads the table and the lists, and answers the edit's title with
// the store's report, or why nothing was written.
Reply save_and_report(const char* title, const std::string& file,
                      const ProductFieldChanges& changes) {
    const StockResult<std::string> saved = save_stock_header(file, changes);
    reload_products();
    if (saved) {
        return Reply(title).literal(*saved);
    }
    switch (saved.error()) {
        case StockError::transfer_price_taken:
            return Reply(title).add(std::string(kDirectPriceTakenReport));
        case StockError::transfer_rule_too_long:
            return Reply(title).add(std::string(kDirectRuleTooLongReport));
        default:
            return Reply(title).literal(std::string(kSaveFailedReport));
    }
}

Reply change_notes(const std::string& file, const std::string& text) {
    ProductFieldChanges changes;
    if (gbk::contains(text, "说明1")) {
        changes.head = gbk::replace_all(gbk::replace_all(text, "说明1", ""), "<br/>", "\r\n");
    } else {
        changes.tail = gbk::replace_all(gbk::replace_all(text, "说明2", ""), "<br/>", "\r\n");
    }
    return save_and_report(kNotesTitle, file, changes);
}

Reply change_level_price(const std::string& file, const std::string& text) {
    const std::vector<std::string> parts = gbk::split(text, " ");
    if (parts.size() != 2) {
        return Reply(kLevelPriceTitle).add(kWrongFormat);
    }
    if (const std::optional<const char*> refused = price_refusal(parts[1])) {
        return Reply(kLevelPriceTitle).add(*refused);
    }
    bool written = false;
    {
        CardFolderLock folder_lock;
        const std::string path = product_file_path(file);
        written = folder_lock.held() && !path.empty() &&
                  ini::write(path, "vip", parts[0], parts[1], platform::Durability::synced);
    }
    if (!written) {
        // A level number the file cannot hold as a key, or a file that cannot be written.
        return Reply(kLevelPriceTitle).add(std::string(kSaveFailedReport));
    }
    reload_products();
    return Reply(kLevelPriceTitle).add("更改价格完成");
}

Answer card_menu(const std::string& text, const std::string& word) {
    MenuState& m = menu();
    const int n = numbers::to_int(word);
    if (n > 0 && m.item == 0) {
        // Numbers are places in key.ini: a stock left out of the table leaves a gap.
        const std::string file = product_exists(std::to_string(n));
        if (file.empty()) {
            return fixed(kWrongProductNumber);
        }
        m.item = n;
        m.product_file = file;
        return fixed(kEditMenuReply);
    }
    if (n >= 1 && n <= 5 && m.action == 0) {
        m.action = n;
        return edit_prompt(n);
    }
    if (m.action == 0) {
        return std::nullopt;
    }
    if (m.action == 4 && !gbk::contains(text, "说明1") && !gbk::contains(text, "说明2")) {
        return std::nullopt;
    }
    if (!product_still_listed(m.product_file)) {
        // The product was removed since it was chosen: back to the choice of a product.
        enter_menu(m, kCardMenu);
        return fixed(kWrongProductNumber);
    }
    const std::string file = m.product_file;
    switch (m.action) {
        case 1: {
            const StockResult<std::string> added = add_card_codes(file, text);
            reload_products();
            return Reply(kAddCodesTitle).literal(added ? *added : add_codes_refusal(added.error()));
        }
        case 2: {
            ProductFieldChanges changes;
            changes.name = text;
            return save_and_report(kRenameTitle, file, changes);
        }
        case 3: {
            if (const std::optional<const char*> refused = price_refusal(text)) {
                return Reply(kPriceTitle).add(*refused);
            }
            ProductFieldChanges changes;
            changes.price = text;
            return save_and_report(kPriceTitle, file, changes);
        }
        case 4:
            return change_notes(file, text);
        default:
            return change_level_price(file, text);
    }
}

// ---------------------------------------------------------------------------------------------
// User menu

constexpr const char* kListTitle = "菜单→用户→用户列表\r\n";
constexpr const char* kAddTitle = "菜单→用户→添加余额\r\n";
constexpr const char* kDeductTitle = "菜单→用户→减少余额\r\n";
constexpr const char* kShowTitle = "菜单→用户→查询余额\r\n";
constexpr const char* kLevelTitle = "菜单→用户→更改代理\r\n";
constexpr const char* kNoSuchUser = "您所输入的微信号没有开户哦！";

Reply function_prompt(int item) {
    switch (item) {
        case 1:
            build_user_pages();
            return Reply(kListTitle)
                .add("当前共有：" + std::to_string(menu().pages.size()) +
                     "页用户\r\n回复：用户+页数\r\n(如：用户8)")
                .add(kLeaveHint);
        case 2:
            return Reply(kAddTitle)
                .add("准备为用户添加余额，请按如下格式回复：\r\n微信号+加+数量\r\n(如：yunduo加50)")
                .add(kLeaveHint);
        case 3:
            return Reply(kDeductTitle)
                .add("准备为用户扣除余额，请按如下格式回复：\r\n微信号+减+数量\r\n(如：yunduo减50)")
                .add(kLeaveHint);
        case 4:
            return Reply(kShowTitle).add("准备查询用户余额，请回复：微信号").add(kLeaveHint);
        default:
            return Reply(kLevelTitle)
                .add(
                    "更改用户的代理，当前代理有：\r\n[$代理列表]\r\n\r\n回复：微信号+代+"
                    "代理序号\r\n"
                    "（如：yunduo代1）")
                .add(kLeaveHint);
    }
}

Reply list_page(const std::string& word) {
    const std::vector<std::string>& pages = menu().pages;
    const int page = numbers::to_int(gbk::replace_all(word, "用户", ""));
    if (page <= 0) {
        return Reply(kListTitle).add("格式错误，请回复：用户+页数");
    }
    if (static_cast<std::size_t>(page) > pages.size()) {
        return Reply(kListTitle).add("并没有这么多页哦，请重新回复 用户+页数");
    }
    return Reply().literal(pages[static_cast<std::size_t>(page) - 1]);
}

// Adds (credit) or deducts the amount of "account加50" / "account减50".
Reply change_balance(const std::string& word, bool credit) {
    const char* title = credit ? kAddTitle : kDeductTitle;
    const char* sign = credit ? "加" : "减";
    const std::vector<std::string> parts = gbk::split(word, sign);
    if (parts.empty() || !user_exists(parts[0])) {
        return Reply(title).add(kNoSuchUser);
    }
    // The amount is a typed money amount above zero ("加-50" must not take money away, "加1e309"
    // must not credit 1); anything else, and a second sign, is a format error.
    std::optional<Cents> amount;
    if (parts.size() == 2) {
        if (const auto typed = money_input::parse_typed_money(parts[1], money_input::Zero::refused);
            typed.ok()) {
            amount = *typed;
        }
    }
    if (!amount) {
        return Reply(title).add(std::string("您输入的格式错误，请输入：\r\n微信号+") + sign +
                                "+数量\r\n(如：yunduo" + sign + "50)");
    }
    const AccountResult<Cents> balance =
        credit ? add_balance(parts[0], *amount) : subtract_balance(parts[0], *amount);
    return Reply(title)
        .add("用户：")
        .literal(parts[0])
        .add(std::string(" ") + sign + "：")
        .literal(parts[1])
        .add(balance ? " 成功\r\n当前余额：" : " 失败\r\n当前余额：")
        .literal(read_user_value(parts[0], "余额"));
}

Reply show_balance(const std::string& word) {
    if (!user_exists(word)) {
        return Reply(kShowTitle).add(kNoSuchUser);
    }
    return Reply(kShowTitle)
        .add("用户")
        .literal(word)
        .add("余额：")
        .literal(read_user_value(word, "余额"));
}

Reply change_level(const std::string& word) {
    const std::vector<std::string> parts = gbk::split(word, "代");
    if (parts.empty() || !user_exists(parts[0])) {
        return Reply(kLevelTitle).add(kNoSuchUser);
    }
    if (parts.size() < 2 || !level_exists(parts[1])) {
        return Reply(kLevelTitle).add("输入代理名错误\r\n[$代理列表]");
    }
    const bool written = write_user_value(parts[0], "代理", parts[1]).ok();
    return Reply(kLevelTitle)
        .add("用户：")
        .literal(parts[0])
        .add(written ? "改代理成功\r\n当前代理：" : "改代理失败\r\n当前代理：")
        .literal(read_user_value(parts[0], "代理"));
}

Answer user_menu(const std::string& word) {
    MenuState& m = menu();
    const int n = numbers::to_int(word);
    if (n > 0 && m.item == 0) {
        m.item = n;
        if (n > 5) {
            return std::nullopt;
        }
        return function_prompt(n);
    }
    switch (m.item) {
        case 1:
            return list_page(word);
        case 2:
            return change_balance(word, true);
        case 3:
            return change_balance(word, false);
        case 4:
            return show_balance(word);
        case 5:
            return change_level(word);
        default:
            return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Income

// Today's ".hj" file, whole.
Reply income() {
    std::string text;
    platform::read_file(financial_folder() + helpers::make_timestamp().substr(0, 8) + ".hj", text);
    if (text.empty()) {
        return fixed("今日暂未售出卡密，请稍后查看");
    }
    return Reply().literal(text);
}

}  // namespace

std::vector<std::string> split_admin_words(const std::string& text) {
    std::vector<std::string> words = gbk::split(text, " ");
    if (words.size() <= 4) {
        words.insert(words.end(), 4, kNoWord);
    }
    return words;
}

void build_user_pages() {
    EngineLock lock;
    std::vector<std::string>& pages = menu().pages;
    // One pass over user.ini under one hold of its lock, so that the pages show one state of the
    // file: each listed section with its values as a read of the account gives them (cut as
    // ini::read cuts them), so that a page shows what every other reader of a user's record sees.
    static const std::string kKeys[] = {"昵称", "代理", "余额"};
    // A page is written into one buffer, row by row, then copied out whole into the string of
    // the page of that number built last (100,000 users make 10,000 pages: a few copies a row
    // instead of a string append for every piece, and no allocation for a page).
    const std::string_view header = kPageHeader;
    std::vector<char> text;
    std::size_t used = 0;
    std::size_t on_page = 0;
    std::size_t page_count = 0;
    const auto finish_page = [&] {
        if (page_count < pages.size()) {
            pages[page_count].assign(text.data(), used);
        } else {
            pages.emplace_back(text.data(), used);
        }
        ++page_count;
        used = 0;
        on_page = 0;
    };
    const auto put = [&](std::string_view piece) {
        if (!piece.empty()) {
            std::memcpy(text.data() + used, piece.data(), piece.size());
            used += piece.size();
        }
    };
    ini::for_each_listed_section(
        user_ini(), kKeys, {},
        [&](std::string_view account, std::span<const std::string_view> values) {
            std::array<std::string_view, std::size(kKeys)> shown;
            std::size_t row = account.size() + 2;
            for (std::size_t k = 0; k < shown.size(); ++k) {
                shown[k] = gbk::cut_at_char_boundary(values[k], ini::kMaxValueBytes);
                row += 1 + shown[k].size();
            }
            if (on_page == 0) {
                row += header.size();
            }
            if (text.size() < used + row) {
                text.resize(std::max(used + row, 2 * text.size()));
            }
            if (on_page == 0) {
                put(header);
            }
            put(account);
            for (const std::string_view value : shown) {
                text[used++] = ' ';
                put(value);
            }
            put("\r\n");
            if (++on_page == kUsersPerPage) {
                finish_page();
            }
        });
    if (on_page != 0) {
        finish_page();
    }
    pages.resize(page_count);
}

std::vector<std::string> user_pages() {
    EngineLock lock;
    return menu().pages;
}

void reset_admin_menu() {
    EngineLock lock;
    menu() = MenuState{};
}

Reply handle_admin_command(const std::string& text) {
    EngineLock lock;
    const std::vector<std::string> words = split_admin_words(text);
    const std::string& word = words.front();
    if (Answer answer = top_level_command(word)) {
        return *answer;
    }
    Answer answer;
    if (menu().state == kCardMenu) {
        answer = card_menu(text, word);
    } else if (menu().state == kUserMenu) {
        answer = user_menu(word);
    }
    if (answer) {
        return *answer;
    }
    return Reply();
}

}  // namespace engine
