#include "plugin/settings/command_page.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "common/regex_matcher.h"
#include "platform/files.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kMainTab = control::kMainTabs;
constexpr std::string_view kPanel = control::kCommandPanel;
constexpr std::string_view kList = control::kCommandList;
constexpr std::string_view kNewButton = "按钮_命令_新建";
constexpr std::string_view kDeleteButton = "按钮_命令_删除";
constexpr std::string_view kEditButton = "按钮_命令_修改";
constexpr std::string_view kBackButton = "按钮_命令_保存1";
constexpr std::string_view kKeywordBox = control::kKeywordBox;
constexpr std::string_view kReplyBox = control::kReplyBox;
constexpr std::string_view kFuzzyBox = "选择框1";
constexpr std::string_view kSaveButton = "按钮_命令_保存";
constexpr std::string_view kSettingsGroup = control::kGuideGroup;
constexpr std::string_view kClearButton = "超级按钮_命令_还原1";
constexpr std::string_view kRestoreButton = "超级按钮_命令_还原";

// Files.
constexpr std::string_view kSection = "词库";
constexpr std::string_view kTransferTyped = "/转账=";
constexpr std::string_view kTransferStored = "/转账-";

// Texts.
constexpr const char* kNewKeyword = "新建关键词";
constexpr const char* kNewRowReply = "新建内容";
constexpr const char* kNewReply = "新建回复内容";
constexpr const char* kRenameQuestion =
    "关键词被改变，是否新建命令？\r\n\r\n【是】新建命令\r\n【否】更改当前命令";
constexpr const char* kSystemNotDeletable = "系统定义命令无法删除，详情请看 特殊命令说明";
constexpr const char* kClearQuestion = "您要清空的命令吗？\r\n[仅保留系统命令]";
constexpr const char* kRestoreQuestion =
    "您要恢复默认的命令吗？\r\n[此操作将清除您之前设置的所有命令]";
constexpr const char* kKeywordEmpty = "关键词不能为空。";
constexpr const char* kKeywordHasEquals = "关键词不能包含“=”。";
constexpr const char* kKeywordHasLineBreak = "关键词不能包含换行。";
constexpr const char* kKeywordBadStart = "关键词不能以“[”或“;”开头。";
constexpr const char* kSaveFailed = "保存失败：词库文件无法写入。";
constexpr const char* kChargeTagPrefix = "扣款标签";
constexpr const char* kChargeTagMiddle = "的金额有误：";

constexpr const char* kSystemCommands[] = {"/红包", "/好友", "/失败", "/无卡",
                                           "/无效", "/首次", "商品",  "菜单"};

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kSystemBack = ui::rgb(255, 168, 255);

// The lexicon "清空导购" leaves: the seven system entries. The bytes AA F7, FD AF, FC F6, FC F8
// and FA C1 are characters of GBK's user-defined area that the chat client shows as emoji.
#define EMOJI_SMILE "\xAA\xF7"
#define EMOJI_ROBOT "\xFD\xAF"
#define EMOJI_HEART "\xFC\xF6"
#define EMOJI_SORRY "\xFC\xF8"
#define EMOJI_POINT "\xFA\xC1"
constexpr std::string_view kSystemOnlyLexicon =
    "[词库]\r\n"
    "/首次=" EMOJI_SMILE EMOJI_SMILE
    "您是第一次给萌萌的机器人宝宝发消息呢，如果您想了解更多内容请回复：菜单\r\n"
    "/好友=" EMOJI_SMILE EMOJI_SMILE "您好，我就是萌萌哒的/换行/" EMOJI_ROBOT
    "发卡机器人" EMOJI_ROBOT
    "/换行/欢迎您的光临/换行/您可以发送：菜单  查看功能\r\n"
    "/红包=" EMOJI_HEART
    "您好，小机器人还不会看红包里有多少钱/换行/如果您要充值，请回复“充值”\r\n"
    "/无卡=" EMOJI_SORRY EMOJI_SORRY
    "当前所购买的卡密不足，请联系管理员添加卡密（并未扣款）。\r\n"
    "/无效=不知道您在说些什么。/换行/（删除 词库→/无效 的内容将不再回复）\r\n"
    "菜单=" EMOJI_POINT "功能/换行/（查看功能）/换行/" EMOJI_POINT
    "余额/换行/（查询余额）/换行/" EMOJI_POINT "充值/换行/（充值金额）/换行/" EMOJI_POINT
    "商品/换行/（查看正在销售商品）/换行/" EMOJI_POINT
    "低价购买/换行/（低价购买例子）/换行/" EMOJI_POINT
    "免费领卡/换行/（免费领卡例子）\r\n"
    "商品=当前正在销售的卡有：/换行/[$卡密列表]/换行/回复：/换行/" EMOJI_POINT
    "商品的名称/换行/(查看商品介绍)/换行/" EMOJI_POINT
    "购买+商品名 或 序号/换行/(购买该商品)/换行/" EMOJI_POINT
    "购买+商品名 或 序号+数量+购买数量/换行/（批量购买该商品）";
#undef EMOJI_SMILE
#undef EMOJI_ROBOT
#undef EMOJI_HEART
#undef EMOJI_SORRY
#undef EMOJI_POINT

// Keyword tips, tested in this order; each that holds replaces the one before.
enum class TipTest { contains, equals };
struct KeywordTip {
    TipTest test;
    const char* keyword;
    const char* tip;
};
constexpr KeywordTip kKeywordTips[] = {
    {TipTest::contains, "/转账",
     "用户转账后自动回复的内容，您可以搭配 [卡密] [限制] [扣款] "
     "等变量实现自动发卡\r\n若您输入 /转账=?  请输入小数点后两位\r\n如：/转账=1.00"},
    {TipTest::equals, "/无效",
     "机器人收到无法识别的命令时机器人回复该内容\r\n空留则代表什么也不回复"},
    {TipTest::equals, "/红包", "机器人收到红包后回复的内容"},
    {TipTest::equals, "/好友", "机器人同意新好友后自动回复的内容"},
    {TipTest::equals, "/无号",
     "无法识别用户微信号回复的内容\r\n2.4版本后自动绑定微信号，基本不存在这个问题"},
    {TipTest::equals, "/无卡",
     "卡密剩余数量不足时回复给用户的内容\r\n您也可以在【设置】面板 设置卡密不足时给管理员提示"},
    {TipTest::equals, "/转账=n", "把n更改为一个数，代表收到多少转账"},
    {TipTest::equals, "/首次", "收到某人发来的第一次消息时回复"},
};

// The keyword loaded into the editor ("新建关键词" while a new command has none yet)
// (window_state.h).
std::string& editing_keyword() {
    return window_state().editing_keyword;
}

std::string stored_key(std::string_view keyword) {
    return gbk::replace_all(keyword, kTransferTyped, kTransferStored);
}

// The reply box as a reply is stored (before the codec): CRLF line breaks.
std::string typed_reply(const ui::Form& window) {
    return crlf_line_breaks(window.text(kReplyBox));
}

// A charge tag typed into a reply takes its amount from the customer's balance at each reply: the
// amount is typed money above zero, as the charge tool inserts it. The refusal naming the first
// tag (any letter case, as the chat finds it) whose amount is not; "" when every one is.
std::string charge_tag_refusal(std::string_view reply) {
    if (gbk::find_nocase(reply, "[$rmb=") == gbk::npos) {
        return {};
    }
    helpers::RegexMatcher matcher;
    if (!matcher.create(R"(\[\$rmb=(.*?)\])", reply)) {
        return {};
    }
    for (int match = 1; match <= matcher.match_count(); ++match) {
        const auto amount = money_input::parse_typed_money(matcher.submatch_text(match, 1),
                                                           money_input::Zero::refused);
        if (!amount.ok()) {
            return kChargeTagPrefix + matcher.match_text(match) + kChargeTagMiddle +
                   money_input::refusal_text(amount.error());
        }
    }
    return {};
}

// Tells the operator why the lexicon store refused a write.
void show_write_refusal(ui::Form& window, const engine::LexiconWriteError& error) {
    if (error.code == engine::LexiconWriteError::Code::too_long) {
        show_message(window, engine::lexicon_too_long_text(error.encoded_bytes));
    } else {
        show_message(window, kSaveFailed);
    }
}

// One command of the section: its key as stored and its value (the first line of the key wins,
// as a read finds it).
struct Command {
    std::string key;
    std::string value;
};

unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Key order with ASCII letters folded, as INI keys match.
bool key_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = folded(a[i]);
        const unsigned char y = folded(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// FNV-1a over the key with ASCII letters folded.
std::uint64_t folded_hash(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : key) {
        hash = (hash ^ folded(c)) * 1099511628211ULL;
    }
    return hash;
}

// Keeps the first of every key (ASCII letters in either case), in file order.
void drop_repeated_keys(std::vector<Command>& commands) {
    std::vector<std::uint32_t> order(commands.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&commands](std::uint32_t a, std::uint32_t b) {
        return key_less(commands[a].key, commands[b].key);
    });
    std::vector<bool> repeated(commands.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (!key_less(commands[order[i - 1]].key, commands[order[i]].key)) {
            repeated[order[i]] = true;  // stable: the earlier line came first
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (repeated[i]) {
            continue;
        }
        if (kept != i) {
            commands[kept] = std::move(commands[i]);
        }
        ++kept;
    }
    commands.resize(kept);
}

// Every key of 词库.ini [词库] in file order, each once, read from the whole section however
// large the file.
std::vector<Command> stored_commands() {
    std::vector<Command> commands;
    std::vector<std::string> entries = ini::read_section(engine::lexicon_ini(), kSection);
    commands.reserve(entries.size());
    for (std::string& entry : entries) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos || equals == 0) {
            continue;  // a line without "=" names no key
        }
        Command command{entry.substr(0, equals), {}};
        entry.erase(0, equals + 1);
        if (entry.size() > ini::kMaxValueBytes) {
            entry.resize(gbk::cut_at_char_boundary(entry, ini::kMaxValueBytes).size());
        }
        command.value = std::move(entry);
        commands.push_back(std::move(command));
    }
    // A key given twice (ASCII letters in either case) is the first one, as a read finds it.
    // Keys whose folded hashes all differ are all different: the exact check runs only when two
    // hashes meet.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(commands.size());
    for (const Command& command : commands) {
        hashes.push_back(folded_hash(command.key));
    }
    std::sort(hashes.begin(), hashes.end());
    if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end()) {
        drop_repeated_keys(commands);
    }
    return commands;
}

// The reply as the list shows it: the codec decoded (nothing to decode in most replies).
std::string shown_reply(std::string&& value) {
    if (value.find('\\') == std::string::npos &&
        value.find(ini::kPluginLineBreakToken) == std::string::npos) {
        return std::move(value);
    }
    return ini::escape_ini_value(value, 0, ini::kPluginLineBreakToken);
}

// "/转账=" amounts with two decimals, as save_command stores them.
std::string normalised_keyword(std::string_view keyword) {
    if (gbk::contains(keyword, kTransferTyped)) {
        return engine::normalise_amount(keyword);
    }
    return std::string(keyword);
}

// A transfer command answers a transfer of its amount: the text after "/转账=" must be typed
// money above zero, as typed (before the normalisation to two decimals). The refusal's text; ""
// for such an amount and for a keyword that is no transfer command.
std::string transfer_amount_refusal(std::string_view keyword) {
    const std::size_t at = gbk::find(keyword, kTransferTyped);
    if (at == gbk::npos) {
        return {};
    }
    const auto amount = money_input::parse_typed_money(keyword.substr(at + kTransferTyped.size()),
                                                       money_input::Zero::refused);
    return amount.ok() ? std::string() : money_input::refusal_text(amount.error());
}

void show_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return;
    }
    window.set_enabled(kFuzzyBox, true);
    window.set_text(kKeywordBox, window.cell(kList, row, 0));
    const std::string keyword = window.text(kKeywordBox);
    const bool user = is_user_command(keyword);
    window.set_enabled(kKeywordBox, user);
    window.set_back_color(kKeywordBox, user ? kWhite : kSystemBack);
    editing_keyword() = keyword;
    window.set_text(kReplyBox, window.cell(kList, row, 1));
    window.set_checked(kFuzzyBox, !ini::read(engine::fuzzy_ini(), kSection, keyword).empty());
    if (gbk::contains(editing_keyword(), "转账=")) {
        // Transfer rules are never fuzzy.
        window.set_enabled(kFuzzyBox, false);
        window.set_checked(kFuzzyBox, false);
    }
}

void new_command(ui::Form& window) {
    if (slide_opening()) {
        slide_panel(window, kPanel, false);
        return;
    }
    slide_panel(window, kPanel, true);
    window.set_enabled(kKeywordBox, true);
    window.set_back_color(kKeywordBox, kWhite);
    window.add_row(kList, ui::ListRow(std::vector<std::string>{kNewKeyword, kNewRowReply}));
    window.set_text(kKeywordBox, kNewKeyword);
    window.set_text(kReplyBox, kNewReply);
    editing_keyword() = kNewKeyword;
}

void adopt_new_keyword(ui::Form& window) {
    if (editing_keyword() == kNewKeyword) {
        editing_keyword() = window.text(kKeywordBox);
    }
}

void toggle_fuzzy_command(ui::Form& window) {
    const bool on = window.checked(kFuzzyBox);
    const std::string keyword = engine::lexicon_keyword(window.text(kKeywordBox));
    if (on) {
        if (!check_keyword(window, keyword)) {
            window.set_checked(kFuzzyBox, false);
            return;
        }
        if (const std::string refused = charge_tag_refusal(typed_reply(window)); !refused.empty()) {
            show_message(window, refused);
            window.set_checked(kFuzzyBox, false);
            return;
        }
        const engine::LexiconWriteResult written =
            engine::write_lexicon_reply(engine::LexiconFile::fuzzy, keyword, typed_reply(window));
        if (!written) {
            show_write_refusal(window, written.error());
            window.set_checked(kFuzzyBox, false);
            return;
        }
    } else {
        ini::delete_ini_key(engine::fuzzy_ini(), kSection, keyword);
    }
    engine::load_fuzzy_entries();
}

void show_command_tip(ui::Form& window) {
    const std::string& keyword = window.text(kKeywordBox);
    for (const KeywordTip& tip : kKeywordTips) {
        const bool holds = tip.test == TipTest::contains ? gbk::contains(keyword, tip.keyword)
                                                         : keyword == tip.keyword;
        if (holds) {
            show_tip_at_mouse(window, tip.tip);
        }
    }
}

// Replaces the whole lexicon after the question; the list then shows the file.
void replace_lexicon(ui::Form& window, const char* question, std::string_view text) {
    if (!ask(window, question)) {
        return;
    }
    // One atomic rewrite: the chat engine never finds the file missing or half written.
    if (!ini::write_text(engine::lexicon_ini(), text)) {
        show_message(window, kSaveFailed);
    }
    reload_command_list(window);
}

void clear_commands(ui::Form& window) {
    replace_lexicon(window, kClearQuestion, kSystemOnlyLexicon);
}

void restore_default_commands(ui::Form& window) {
    replace_lexicon(window, kRestoreQuestion, engine::default_lexicon_ini());
}

void open_command_panel(ui::Form& window) {
    if (window.current_row(kList) >= 0) {
        slide_panel(window, kPanel, true);
    }
}

void close_command_panel(ui::Form& window) {
    slide_panel(window, kPanel, false);
}

}  // namespace

bool is_user_command(std::string_view keyword) {
    for (const char* command : kSystemCommands) {
        if (keyword == command) {
            return false;
        }
    }
    return true;
}

bool check_keyword(ui::Form& window, std::string_view keyword) {
    const char* refusal = nullptr;
    const std::string_view trimmed = ini::trim_blanks(gbk::trim_typed_blanks(keyword));
    if (gbk::contains(keyword, "\r") || gbk::contains(keyword, "\n")) {
        refusal = kKeywordHasLineBreak;
    } else if (trimmed.empty()) {
        refusal = kKeywordEmpty;
    } else if (gbk::contains(stored_key(keyword), "=")) {
        refusal = kKeywordHasEquals;
    } else if (trimmed.front() == '[' || trimmed.front() == ';') {
        refusal = kKeywordBadStart;
    }
    if (refusal != nullptr) {
        show_message(window, refusal);
        return false;
    }
    return true;
}

bool keyword_is_free(std::string_view keyword) {
    const std::string wanted =
        engine::canonical_command(normalised_keyword(engine::lexicon_keyword(keyword)));
    for (const Command& command : stored_commands()) {
        if (engine::canonical_command(command.key) == wanted) {
            return false;
        }
    }
    return true;
}

bool editor_window_open(const ui::Form& window) {
    for (const char* title : kEditorWindows) {
        if (window.registry().is_open(title)) {
            return true;
        }
    }
    return false;
}

bool select_command(ui::Form& window, std::string_view keyword) {
    const int rows = window.row_count(kList);
    for (int row = 0; row < rows; ++row) {
        if (window.cell(kList, row, 0) == keyword) {
            window.set_current_row(kList, row);
            return true;
        }
    }
    return false;
}

void reload_command_list(ui::Form& window) {
    trace_page_routine("reload_command_list");
    const std::string path = engine::lexicon_ini();
    {
        ini::IniLock lock(path);
        std::string text;
        if (!ini::read_text(path, text) || text.empty()) {
            ini::write_text(path, engine::default_lexicon_ini());
        }
    }
    std::vector<Command> commands = stored_commands();
    std::vector<ui::ListRow> rows;
    rows.reserve(commands.size());
    for (Command& command : commands) {
        std::vector<std::string> cells;
        cells.reserve(2);
        if (gbk::find(command.key, kTransferStored) != gbk::npos) {
            cells.push_back(gbk::replace_all(command.key, kTransferStored, kTransferTyped));
        } else {
            cells.push_back(std::move(command.key));
        }
        cells.push_back(shown_reply(std::move(command.value)));
        rows.emplace_back(std::move(cells));
    }
    window.set_rows(kList, std::move(rows));
    window.sort_rows(kList, ui::sort_key(0, true));
}

bool save_command(ui::Form& window, std::string_view replaced_key) {
    const int row = window.current_row(kList);
    if (row >= 0 && !is_user_command(window.cell(kList, row, 0)) &&
        window.text(kKeywordBox).empty()) {
        return false;
    }
    // The keyword is stored as it is listed: without the blanks typed around it.
    const std::string typed = engine::lexicon_keyword(window.text(kKeywordBox));
    if (const std::string refused = transfer_amount_refusal(typed); !refused.empty()) {
        show_message(window, refused);
        return false;
    }
    const std::string normalised = normalised_keyword(typed);
    if (normalised != window.text(kKeywordBox)) {
        window.set_text(kKeywordBox, normalised);
    }
    const std::string keyword = window.text(kKeywordBox);
    if (!check_keyword(window, keyword)) {
        return false;
    }
    const std::string reply = typed_reply(window);
    if (const auto refused = engine::check_lexicon_reply(reply)) {
        show_write_refusal(window, *refused);  // the editor stays open with the text
        return false;
    }
    if (const std::string refused = charge_tag_refusal(reply); !refused.empty()) {
        show_message(window, refused);  // the editor stays open with the text
        return false;
    }
    std::string replaced(replaced_key);
    // A keyword that differs from the loaded one only by the amount's normalisation or by the
    // blanks around it is the same command (a new "/转账=5" is not a rename of itself).
    const std::string& loaded = editing_keyword();
    if (keyword != normalised_keyword(engine::lexicon_keyword(loaded))) {
        if (!editor_window_open(window) && !ask(window, kRenameQuestion)) {
            replaced = gbk::replace_all(loaded, "=", "-");
        }
    } else if (replaced.empty() && engine::lexicon_keyword(loaded) != loaded) {
        // The command loaded was stored with blanks around its keyword: it is saved trimmed in
        // its place.
        replaced = stored_key(loaded);
    }
    // The move to a new keyword is one step for every reader of the lexicon.
    const engine::LexiconWriteResult written = engine::write_lexicon_reply(
        engine::LexiconFile::exact, stored_key(keyword), reply, replaced);
    if (!written) {
        show_write_refusal(window, written.error());
    }
    reload_command_list(window);
    select_command(window, window.text(kKeywordBox));
    slide_panel(window, kPanel, false);
    return written.ok();
}

bool delete_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return false;
    }
    const std::string keyword = window.cell(kList, row, 0);
    if (!is_user_command(keyword)) {
        show_message(window, kSystemNotDeletable);
        return false;
    }
    const std::string key = stored_key(keyword);
    {
        // Use counts are read and written under the engine lock.
        engine::EngineLock engine_lock;
        const std::string counter = engine::counter_file_path(key);
        if (platform::path_exists(counter)) {
            platform::remove_file(counter);
        }
    }
    const bool deleted =
        static_cast<bool>(ini::delete_ini_key(engine::lexicon_ini(), kSection, key));
    window.delete_row(kList, row);
    reload_command_list(window);
    return deleted;
}

void add_command_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string panel(kPanel);
    std::vector<C> controls = {
        C(std::string(kList), K::ListView, "", {3, 42, 717, 340}, tab, kCommandPage)
            .with_columns({{"关键词", 200}, {"回复", 500}}),
        C(std::string(kNewButton), K::PictureButton, "添加", {61, 390, 176, 84}, tab, kCommandPage),
        C(std::string(kDeleteButton), K::PictureButton, "删除", {276, 390, 176, 84}, tab,
          kCommandPage),
        C(std::string(kEditButton), K::PictureButton, "修改", {486, 390, 176, 84}, tab,
          kCommandPage),
        C(std::string(kBackButton), K::PictureButton, "返回", {3, 3, 74, 102}, panel),
        C(std::string(kKeywordBox), K::Edit, "收到内容", {88, 28, 368, 40}, panel),
        C(std::string(kReplyBox), K::Edit, "回复内容", {88, 172, 368, 208}, panel)
            .with_style(ui::kMultiLine),
        C(std::string(kFuzzyBox), K::CheckBox, "模糊回复", {344, 352, 88, 24}, panel),
        C(std::string(kSaveButton), K::PictureButton, "保存", {170, 392, 192, 52}, panel),
    };
    bool has_group = false;
    for (const C& control : window.controls) {
        has_group = has_group || control.name == kSettingsGroup;
    }
    if (!has_group) {
        // The settings page's "导购设置" group, when the settings page has not made it.
        controls.push_back(C(std::string(kSettingsGroup), K::GroupBox, "导购设置",
                             {24, 255, 557, 88}, control::kSettingsContent));
    }
    controls.push_back(C(std::string(kClearButton), K::Button, "清空导购", {376, 18, 134, 29},
                         std::string(kSettingsGroup)));
    controls.push_back(C(std::string(kRestoreButton), K::Button, "还原默认导购", {376, 52, 134, 29},
                         std::string(kSettingsGroup)));
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    const std::vector<ui::Binding> bindings = {
        {std::string(kList), E::CurrentRowChanged, "show_command"},
        {std::string(kList), E::DoubleClicked, "edit_command_on_double_click"},
        {std::string(kNewButton), E::Clicked, "new_command"},
        {std::string(kDeleteButton), E::Clicked, "delete_command"},
        {std::string(kEditButton), E::Clicked, "open_command_panel"},
        {std::string(kBackButton), E::Clicked, "close_command_panel"},
        {std::string(kKeywordBox), E::ContentChanged, "show_command_tip"},
        {std::string(kKeywordBox), E::FocusLeft, "adopt_new_keyword"},
        {std::string(kFuzzyBox), E::Clicked, "toggle_fuzzy_command"},
        {std::string(kSaveButton), E::Clicked, "save_command"},
        {std::string(kClearButton), E::Clicked, "clear_commands"},
        {std::string(kRestoreButton), E::Clicked, "restore_default_commands"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_command_handlers(ui::Handlers& handlers) {
    auto routine = routine_adder(handlers);
    routine("show_command", show_command);
    routine("new_command", new_command);
    routine("adopt_new_keyword", adopt_new_keyword);
    routine("save_command", [](ui::Form& window) { save_command(window); });
    routine("delete_command", [](ui::Form& window) { delete_command(window); });
    routine("toggle_fuzzy_command", toggle_fuzzy_command);
    routine("show_command_tip", show_command_tip);
    routine("open_command_panel", open_command_panel);
    routine("edit_command_on_double_click", open_command_panel);
    routine("close_command_panel", close_command_panel);
    routine("clear_commands", clear_commands);
    routine("restore_default_commands", restore_default_commands);
}

}  // namespace settings
