// A small stand-in of the command page (command_page.h) for the sub-windows that fill the command
// editor and save through it, until the page itself is built: the command list with its two
// columns, the editor's keyword and reply boxes, loading a row into the editor, save_command,
// delete_command and the keyword rules, each done in the simplest way the header allows. The
// list is filled from 词库.ini as it is when the window is created and after every save or
// delete (the page's own reload_command_list is still the frame's placeholder).
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"

namespace settings {
namespace {

// Names the controls are created under in add_command_page and looked up by in every routine here,
// plus the 词库.ini section; renaming one means changing both sides.
constexpr std::string_view kTabs = "选择夹_主题框架";
constexpr std::string_view kPanel = "外形框_词库";
constexpr std::string_view kList = "超级列表框_命令_命令列表";
constexpr std::string_view kKeywordBox = "编辑框_命令_命令名";
constexpr std::string_view kReplyBox = "编辑框_命令_内容";
constexpr std::string_view kSection = "词库";
// INI keys end at the first "=", so a transfer keyword typed as "/转账=5.00" is kept in 词库.ini as
// "/转账-5.00" and mapped back to the typed form when the list is filled.
constexpr std::string_view kTransferTyped = "/转账=";
constexpr std::string_view kTransferStored = "/转账-";

// Answering Yes keeps the old entry and adds the new keyword; any other answer makes save_command
// delete the old key before writing.
constexpr const char* kRenameQuestion =
    "关键词被改变，是否新建命令？\r\n\r\n【是】新建命令\r\n【否】更改当前命令";
constexpr const char* kSystemCommandRefused = "系统定义命令无法删除，详情请看 特殊命令说明";

// The keyword last loaded into the editor.
std::string editing_keyword;

// Maps every typed transfer prefix to the stored one, so "/转账=5.00" becomes "/转账-5.00"; keywords
// without the prefix come back unchanged.
std::string stored_key(std::string_view keyword) {
    return gbk::replace_all(keyword, kTransferTyped, kTransferStored);
}

// Only keywords holding "/转账=" go through engine::normalise_amount, which brings the amount to two
// decimals (the form the stored keys use); every other keyword is copied as it is.
std::string with_transfer_amount(std::string_view keyword) {
    if (!gbk::contains(keyword, kTransferTyped)) {
        return std::string(keyword);
    }
    return engine::normalise_amount(keyword);
}

// Rebuilds every row from the file: column 0 is the key with "/转账-" turned back into "/转账=", and
// column 1 is the value escaped with flag 0 and the plugin line-break token so a multi-line reply
// fits in one cell. The rows are then sorted ascending on column 0. An empty or missing section
// gives an empty list.
void fill_command_list(ui::Form& window) {
    const std::string path = engine::lexicon_ini();
    std::vector<std::string> keys;
    ini::read_section_keys(path, kSection, keys);
    std::vector<ui::ListRow> rows;
    for (const std::string& key : keys) {
        rows.emplace_back(std::vector<std::string>{
            gbk::replace_all(key, kTransferStored, kTransferTyped),
            ini::escape_ini_value(ini::read(path, kSection, key), 0, ini::kPluginLineBreakToken)});
    }
    window.set_rows(kList, std::move(rows));
    window.sort_rows(kList, ui::sort_key(0, true));
}

// Runs on every change of the current row and does nothing when no row is current. editing_keyword
// is read back from the box after it is set, so save_command compares against exactly the text the
// box holds.
void show_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return;
    }
    window.set_text(kKeywordBox, window.cell(kList, row, 0));
    editing_keyword = window.text(kKeywordBox);
    window.set_text(kReplyBox, window.cell(kList, row, 1));
}

}  // namespace

// The list sits on page kCommandPage of the tab control, the two boxes sit inside the slide panel,
// and the Created binding fills the list once the window exists.
void add_command_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    window.controls.push_back(
        C(std::string(kList), K::ListView, "", {3, 42, 717, 340}, std::string(kTabs), kCommandPage)
            .with_columns({{"关键词", 200}, {"回复", 500}}));
    window.controls.emplace_back(std::string(kKeywordBox), K::Edit, "收到内容",
                                 ui::Rect{88, 28, 368, 40}, std::string(kPanel));
    window.controls.push_back(
        C(std::string(kReplyBox), K::Edit, "回复内容", {88, 172, 368, 208}, std::string(kPanel))
            .with_style(ui::kMultiLine));
    window.bindings.push_back(
        {std::string(kList), ui::EventKind::CurrentRowChanged, "show_command"});
    window.bindings.push_back({"", ui::EventKind::Created, "fill_command_list"});
}

// The keys must equal the routine names in add_command_page's bindings, or the events find no
// handler.
void add_command_handlers(ui::Handlers& handlers) {
    handlers["show_command"] = [](ui::Form& window, ui::Event&) { show_command(window); };
    handlers["fill_command_list"] = [](ui::Form& window, ui::Event&) { fill_command_list(window); };
}

// A system command's row that is current while the keyword box is empty ends the save silently.
// Otherwise the typed amount is normalised in the box first, so the check, the rename test and the
// stored key all see two decimals. The list reload, reselection and panel slide happen even when
// the write fails; the return value is the result of ini::write.
bool save_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row >= 0 && !is_user_command(window.cell(kList, row, 0)) &&
        window.text(kKeywordBox).empty()) {
        return false;
    }
    if (gbk::contains(window.text(kKeywordBox), kTransferTyped)) {
        window.set_text(kKeywordBox, with_transfer_amount(window.text(kKeywordBox)));
    }
    const std::string keyword = window.text(kKeywordBox);
    if (!check_keyword(window, keyword)) {
        return false;
    }
    const std::string path = engine::lexicon_ini();
    // A rename is asked about only when no wizard or system-commands window is open; those windows
    // set both boxes themselves.
    if (keyword != editing_keyword && !editor_window_open(window)) {
        const ui::MessageAnswer answer = window.services().message_box(
            ui::MessageRequest(kRenameQuestion, ui::MessageButtons::YesNo));
        if (answer != ui::MessageAnswer::Yes) {
            // Removes the previously loaded keyword in stored form, with every "=" in it turned
            // into "-".
            ini::delete_ini_key(path, kSection, gbk::replace_all(editing_keyword, "=", "-"));
        }
    }
    const bool written = static_cast<bool>(
        ini::write(path, kSection, stored_key(keyword),
                   ini::escape_ini_value(window.text(kReplyBox), 1, ini::kPluginLineBreakToken)));
    // The reload comes before the selection because select_command searches the rows currently
    // shown, and column 0 holds the typed form that keyword also uses.
    fill_command_list(window);
    select_command(window, keyword);
    slide_panel(window, kPanel, false);
    return written;
}

// Returns false with no message when no row is current. The use-counter file is removed before the
// key, and the list is reloaded whether or not the key could be deleted.
bool delete_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return false;
    }
    const std::string keyword = window.cell(kList, row, 0);
    if (!is_user_command(keyword)) {
        window.services().message_box(ui::MessageRequest(kSystemCommandRefused));
        return false;
    }
    const std::string key = stored_key(keyword);
    const std::string counter = engine::counter_file_path(key);
    if (platform::path_exists(counter)) {
        platform::remove_file(counter);
    }
    const bool deleted =
        static_cast<bool>(ini::delete_ini_key(engine::lexicon_ini(), kSection, key));
    fill_command_list(window);
    return deleted;
}

// Checks run in order and only the first failure is shown. Emptiness and the first character are
// tested on the trimmed text, while line breaks and "=" are tested on the whole keyword. The "="
// test runs after stored_key, so "/转账=5.00" passes, while "a=b" and "/转账=1=2" are refused. For
// example, "  [x" trims to "[x" and is refused for its leading bracket.
bool check_keyword(ui::Form& window, std::string_view keyword) {
    const std::string_view trimmed = ini::trim_blanks(keyword);
    const char* refusal = nullptr;
    if (trimmed.empty()) {
        refusal = "关键词不能为空";
    } else if (gbk::contains(keyword, "\r") || gbk::contains(keyword, "\n")) {
        refusal = "关键词不能换行";
    } else if (gbk::contains(stored_key(keyword), "=")) {
        refusal = "关键词不能包含“=”";
    } else if (trimmed.front() == '[' || trimmed.front() == ';') {
        refusal = "关键词不能以“[”或“;”开头";
    }
    if (refusal == nullptr) {
        return true;
    }
    window.services().message_box(ui::MessageRequest(refusal));
    return false;
}

// This is an exact comparison, so a built-in keyword with blanks around it counts as a user
// command.
bool is_user_command(std::string_view keyword) {
    for (std::string_view system :
         {"/红包", "/好友", "/失败", "/无卡", "/无效", "/首次", "商品", "菜单"}) {
        if (keyword == system) {
            return false;
        }
    }
    return true;
}

// The wanted keyword is normalised and then canonicalised, and each stored key is canonicalised as
// it is read. The first equal key makes the keyword taken; an empty section leaves every keyword
// free.
bool keyword_is_free(std::string_view keyword) {
    const std::string wanted = engine::canonical_command(with_transfer_amount(keyword));
    std::vector<std::string> keys;
    ini::read_section_keys(engine::lexicon_ini(), kSection, keys);
    for (const std::string& key : keys) {
        if (engine::canonical_command(key) == wanted) {
            return false;
        }
    }
    return true;
}

// Returns true at the first title in kEditorWindows that the main window's registry reports open.
bool editor_window_open(const ui::Form& window) {
    for (const char* title : kEditorWindows) {
        if (window.registry().is_open(title)) {
            return true;
        }
    }
    return false;
}

// This is a linear scan with an exact text match on column 0. Making the row current triggers the
// CurrentRowChanged binding, which loads that row into the editor.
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

}  // namespace settings
