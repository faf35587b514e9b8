/*
 * Builds the console's main window and drives it: the window definition (a title strip, a
 * four-page tab control and a side panel of navigation buttons), the table of named routines bound
 * to one shared ConsoleState, and the tray and file-drop handlers. Controls, bindings and handlers
 * are joined only by string names, so a routine named in console_window_definition works only if
 * console_window_handlers registers that key. On creation, set_up_console_window moves the
 * navigation buttons into the side panel, prepares the data folders, fills the keyword and product
 * lists, loads the switches and runs the startup check, in that order. Keyword and product edits
 * go through run_list_action one at a time and refresh their list from the files once an editor
 * reports a save through state.editor_saved.
 */
#include "console/console_window.h"

#include <utility>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "console/console_files.h"
#include "console/console_pictures.h"
#include "console/keyword_editor.h"
#include "console/product_editor.h"
#include "platform/environment.h"
#include "ui/pictures.h"

namespace console {

namespace {

// The control names the routines look up; each must equal the name given to that control in
// console_window_definition and in its bindings.
constexpr const char* kTitleLabel = "标签EX10";
constexpr const char* kTitleStrip = "addbkg";
constexpr const char* kSidePanel = "图片框EX1";
constexpr const char* kMarker = "图片框EX2";
constexpr const char* kTabs = "选择夹EX1";
constexpr const char* kSiteLink = "标签EX19";
constexpr const char* kReloginLink = "标签EX21";
constexpr const char* kRestartLink = "标签EX22";
constexpr const char* kSiteLabel = "标签EX5";
constexpr const char* kEmailLabel = "标签EX8";
constexpr const char* kCloseButton = "按钮EX5";
constexpr const char* kHideButton1 = "按钮EX6";
constexpr const char* kHideButton2 = "按钮EX7";
constexpr const char* kKeywordList = "超级列表框_词库";
constexpr const char* kProductList = "超级列表框_卡密";
constexpr const char* kLogList = "超级列表框EX3";
constexpr const char* kAddKeyword = "按钮EX8";
constexpr const char* kEditKeyword = "按钮EX10";
constexpr const char* kDeleteKeyword = "按钮EX12";
constexpr const char* kAddProduct = "按钮EX9";
constexpr const char* kEditProduct = "按钮EX11";
constexpr const char* kDeleteProduct = "按钮EX13";
constexpr const char* kSalesLogButton = "按钮EX19";
constexpr const char* kTransferLogButton = "按钮EX15";
constexpr const char* kFriendLogButton = "按钮EX16";
constexpr const char* kNewMenuSwitch = "图片框EX9";
constexpr const char* kTuringBox = "选择框EX1";
constexpr const char* kPluginFilesBox = "列表框1";
constexpr const char* kHostFilesBox = "列表框2";

// Counted in GBK characters through first_characters, not bytes; the same number is handed to the
// prompt as max_length.
constexpr int kTuringKeyLength = 40;  // characters

// The numbers popup_menu returns for tray_menu_items; the separators sit at 4 and 7, so those
// numbers have no entry.
enum TrayMenuEntry {
    kMenuRelogin = 0,
    kMenuAutoPayment = 1,
    kMenuGroup = 2,
    kMenuSite = 3,
    kMenuHide = 5,
    kMenuShow = 6,
    kMenuExit = 8,
};

// The navigation buttons with the page each one asks for (1-based; there is no page 5).
struct NavigationButton {
    const char* name;
    const char* routine;
    int page;
};
// The order matters: console_window_definition gives entry i the caption captions[i] and the place
// kPanelPlaces[i + 1], so the three lists must move together.
constexpr NavigationButton kNavigation[] = {
    {"按钮EX0", "select_top_page", 5},   {"按钮EX1", "select_catalogue_page", 1},
    {"按钮EX2", "select_log_page", 2},   {"按钮EX3", "select_replies_page", 3},
    {"按钮EX4", "select_about_page", 4},
};

// What the side panel holds once the window is set up, at these places inside it.
struct PanelPlace {
    const char* name;
    ui::Rect rect;
};
// Rects are left, top, width, height inside the side panel. Entry 0 must stay the marker, 1 to 5
// the navigation buttons in kNavigation order and 6 msg, because console_window_definition reads
// them by position. The marker starts at top 42, level with 按钮EX1.
constexpr PanelPlace kPanelPlaces[] = {
    {"图片框EX2", {41, 42, 10, 42}}, {"按钮EX0", {0, 0, 41, 42}},   {"按钮EX1", {0, 42, 41, 42}},
    {"按钮EX2", {0, 84, 41, 42}},    {"按钮EX3", {0, 126, 41, 42}}, {"按钮EX4", {0, 168, 41, 42}},
    {"msg", {31, 97, 12, 12}},
};
// Window coordinates of the side panel; on_window adds its left and top to each panel place, so
// the controls show at the same spot before and after they are moved into it.
constexpr ui::Rect kSidePanelRect{10, 10, 50, 500};
// Where a page's area begins below the top of the tab control (its page tabs above).
constexpr int kPageTop = 24;

const ui::Color kPanelColor = kSkinBlue;
const ui::Color kMarkerColor = ui::rgb(255, 255, 255);
const ui::Color kLinkColor = ui::rgb(0, 102, 204);
// Texts on the blue title strip: plain ones white, links a light gold.
const ui::Color kStripText = ui::rgb(255, 255, 255);
const ui::Color kStripLink = ui::rgb(255, 226, 140);

const char* const kAboutText =
    "Tarvi发卡机器人 NUV 单机版\r\n"
    "\r\n"
    "本软件仅供学习与交流使用。使用者须遵守所在地的法律法规，"
    "因使用本软件而产生的一切后果由使用者自行承担。";

// A variable that is unset and one set to an empty text both keep the fallback.
std::string from_environment(const char* name, const std::string& fallback) {
    const std::optional<std::string> value = platform::get_env(name);
    return value && !value->empty() ? *value : fallback;
}

// The first `count` characters of a GBK text.
std::string first_characters(std::string_view text, int count) {
    // Steps by gbk::char_length so a double-byte character is never split; a text shorter than
    // `count` characters comes back whole.
    std::size_t end = 0;
    for (int i = 0; i < count && end < text.size(); ++i) {
        end += gbk::char_length(text, end);
    }
    return std::string(text.substr(0, end));
}

// Trims space and tab like trim_blanks but returns its own copy, which the Turing key keeps after
// the prompt's answer goes.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Runs a list action unless another one runs; true when it ran.
template <typename Action>
bool run_list_action(ConsoleState& state, Action action) {
    // A flag, not a lock: a request arriving while another list action is still running is dropped
    // rather than queued, and the caller only learns it through the return value.
    if (state.list_busy) {
        return false;
    }
    state.list_busy = true;
    action();
    state.list_busy = false;
    return true;
}

// Rows follow state.products in vector order, with the columns No., 名称, 价格 and 剩余 filled from
// number, name, price and count.
void show_products(ConsoleState& state, ui::Form& form) {
    std::vector<ui::ListRow> rows;
    rows.reserve(state.products.size());
    for (const ProductRow& product : state.products) {
        rows.emplace_back(
            std::vector<std::string>{product.number, product.name, product.price, product.count});
    }
    form.set_rows(kProductList, std::move(rows));
}

// The product list and 商品列表.ini rebuilt from the product files.
void refresh_products(ConsoleState& state, ui::Form& form) {
    // state.products is rebuilt from the product files first, so the rows shown always come from
    // disk, not from an earlier list.
    refresh_product_list(state.environment.folders, state.products);
    show_products(state, form);
}

// The keyword list: row i = i + 1 and the i-th keyword of the exact lexicon.
void refresh_keywords(ConsoleState& state, ui::Form& form) {
    // state.keywords keeps the row order, so row i shows keyword i and the number i + 1; the third
    // keyword shows as "3".
    state.keywords = lexicon_keywords(state.environment.folders);
    std::vector<ui::ListRow> rows;
    rows.reserve(state.keywords.size());
    for (std::size_t i = 0; i < state.keywords.size(); ++i) {
        rows.emplace_back(std::vector<std::string>{std::to_string(i + 1), state.keywords[i]});
    }
    form.set_rows(kKeywordList, std::move(rows));
}

void show_host_lists(ConsoleState& state, ui::Form& form) {
    // Each file name becomes one item of the hidden list box, in the order the lists hold them.
    auto items = [](const std::vector<std::string>& files) {
        std::vector<ui::Item> list;
        list.reserve(files.size());
        for (const std::string& file : files) {
            list.emplace_back(file);
        }
        return list;
    };
    form.set_items(kPluginFilesBox, items(state.lists.plugin_files));
    form.set_items(kHostFilesBox, items(state.lists.host_files));
}

// The selected row (0-based), -1 when none.
int selected_row(const ui::Form& form, std::string_view list) {
    // current_row is used only when something is selected; with an empty selection the result is
    // -1 whatever current_row holds.
    const ui::ControlState& c = form.control(list);
    return c.selected.empty() ? -1 : c.current_row;
}

// The shown picture compared byte for byte with the "on" picture.
bool switch_shows_on(const ui::Form& form) {
    // When the on picture is missing or empty the switch always reads as off, so each press then
    // turns it on.
    const std::string_view on = ui::picture_bytes(kSwitchOnPicture);
    return !on.empty() && ui::picture_bytes(form.control(kNewMenuSwitch).picture) == on;
}

void load_switches(ConsoleState& state, ui::Form& form) {
    const DataFolders& folders = state.environment.folders;
    // Any stored value other than "1" shows the off picture, while state keeps the raw value.
    state.new_menu_switch = read_console_setting(folders, kNewMenuKey, "1");
    form.set_picture(kNewMenuSwitch, std::string(state.new_menu_switch == "1" ? kSwitchOnPicture
                                                                              : kSwitchOffPicture));
    state.turing_switch = read_console_setting(folders, kTuringSwitchKey, "2");
    // Only "1" ticks the box; any other value leaves the box as it was rather than clearing it.
    if (state.turing_switch == "1") {
        form.set_checked(kTuringBox, true);
    }
}

void toggle_new_menu_switch(ConsoleState& state, ui::Form& form) {
    // The new state comes from the picture shown, not from state.new_menu_switch. The write's
    // result is not used, so picture and state change even when Config.ini is left as it was.
    const bool on = !switch_shows_on(form);
    form.set_picture(kNewMenuSwitch, std::string(on ? kSwitchOnPicture : kSwitchOffPicture));
    state.new_menu_switch = on ? "1" : "2";
    write_console_setting(state.environment.folders, kNewMenuKey, state.new_menu_switch);
}

// Only a confirmed, non-empty key turns the Turing reply on; every other way out turns it off.
// The box then shows what the file holds.
void toggle_turing_switch(ConsoleState& state, ui::Form& form) {
    const DataFolders& folders = state.environment.folders;
    ui::Services& services = form.services();
    // on starts false, so every path other than a confirmed, non-empty key that was written ends
    // with "2" stored.
    bool on = false;
    ui::ChoiceRequest question;
    question.title = "注意";
    question.icon = std::string(kInfoPicture);
    question.text = "开启 图灵 后将无法转账直接发卡\r\n是否开启？";
    question.buttons = {"取消", "开启"};
    // choice_box answers with the 1-based button, so 2 is 开启; 取消 or closing the box skips the
    // prompt.
    if (services.choice_box(question) == 2) {
        ui::PromptRequest input;
        input.icon = std::string(kInfoPicture);
        input.prompt = "请输入图灵 KEY";
        input.buttons = {"申请", "确定"};
        input.initial = read_console_setting(folders, kTuringKeyKey, "");
        input.max_length = kTuringKeyLength;
        const ui::PromptAnswer answer = services.prompt_box(input);
        // The answer is cut to 40 characters, then blanks are trimmed, so "  abc  " gives "abc"
        // and an answer of only blanks gives an empty key.
        const std::string key = trimmed(first_characters(answer.text, kTuringKeyLength));
        // 申请 only opens the help page and leaves the switch off; the operator toggles again once a
        // key is at hand.
        if (answer.button == 1) {
            services.open_url(state.turing_help);
        } else if (answer.button == 2 && !key.empty()) {
            // on follows the write: a key the INI engine refuses, or a file it cannot write,
            // leaves the switch off.
            on = write_console_setting(folders, kTuringKeyKey, key).ok();
        }
    }
    // The box is set from the value read back from the file, so if this write fails the box shows
    // what Config.ini held before.
    write_console_setting(folders, kTuringSwitchKey, on ? "1" : "2");
    state.turing_switch = read_console_setting(folders, kTuringSwitchKey, "2");
    form.set_checked(kTuringBox, state.turing_switch == "1");
}

void select_page(ConsoleState&, ui::Form& form, const NavigationButton& button) {
    // The marker and the buttons share the side panel, so copying the button's top places the
    // marker beside it, e.g. 按钮EX3 at 126.
    form.set_top(kMarker, form.control(button.name).rect.top);
    form.set_page(kTabs, button.page - 1);  // no page 5: the tab control keeps its page
}

void show_log(ConsoleState& state, ui::Form& form, std::string_view section) {
    // The log is read for today's date at each press, so after midnight the next press shows the
    // new day's file.
    const std::vector<LogRow> rows =
        read_log_section(state.environment.folders, section, helpers::now_date());
    std::vector<ui::ListRow> list;
    list.reserve(rows.size());
    for (const LogRow& row : rows) {
        list.emplace_back(std::vector<std::string>{row.time, row.content});
    }
    form.set_rows(kLogList, std::move(list));
    // Only the transfer section rewrites its button's caption, e.g. "转账" becomes "15.5元"; showing
    // another section leaves the last sum standing.
    if (section == "转账") {
        form.set_text(kTransferLogButton, transfer_sum_caption(rows));
    }
}

// state.shown is what tray clicks toggle, so every hide or show goes through here to keep the two
// in step.
void set_visible(ConsoleState& state, ui::Form& form, bool visible) {
    state.shown = visible;
    form.set_window_visible(visible);
}

void add_keyword(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        // editor_saved is reset before the editor opens, so an earlier save cannot trigger a
        // refresh; an empty current_keyword marks a new entry.
        state.editor_saved = 0;
        state.current_keyword.clear();
        open_keyword_editor(state, form.registry());
        if (state.editor_saved == 1) {
            refresh_keywords(state, form);
        }
    });
}

void edit_selected_keyword(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        const int row = selected_row(form, kKeywordList);
        if (row < 0) {
            return;
        }
        // Column 1 holds the keyword; column 0 only holds its number.
        state.current_keyword = form.cell(kKeywordList, row, 1);
        state.editor_saved = 0;
        open_keyword_editor(state, form.registry());
        if (state.editor_saved == 1) {
            refresh_keywords(state, form);
        }
    });
}

void delete_selected_keyword(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        const int row = selected_row(form, kKeywordList);
        if (row >= 0) {
            // The delete result is not shown; the list is read again from the lexicon either way,
            // so the rows show what the file now holds.
            delete_lexicon_entry(state.environment.folders, form.cell(kKeywordList, row, 1));
        }
        refresh_keywords(state, form);
    });
}

void add_product(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        // A new product gets the number after the rows shown, e.g. 3 rows give "4".
        state.current_product = std::to_string(form.row_count(kProductList) + 1);
        open_product_editor(state, form.registry());
        if (state.editor_saved == 1) {
            refresh_products(state, form);
        }
    });
}

void edit_selected_product(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        const int row = selected_row(form, kProductList);
        if (row < 0) {
            return;
        }
        // Column 0 holds the product number that names its file.
        state.current_product = form.cell(kProductList, row, 0);
        open_product_editor(state, form.registry());
        if (state.editor_saved == 1) {
            refresh_products(state, form);
        }
    });
}

void delete_selected_product(ConsoleState& state, ui::Form& form) {
    run_list_action(state, [&] {
        const int row = selected_row(form, kProductList);
        if (row < 0) {
            return;
        }
        // Passes the selected row as a 1-based number with the row count; state.products goes to
        // delete_product and is then shown as it stands, without reading the product files again.
        delete_product(state.environment.folders, row + 1, form.row_count(kProductList),
                       state.products);
        show_products(state, form);
    });
}

// The creation routine, in the order the window is built.
void set_up_console_window(ConsoleState& state, ui::Form& form) {
    // The labels take maker_site and contact_email as they are now, so read_console_links must run
    // before the window is created for any override to show.
    form.set_title(kConsoleCaption);
    form.set_text(kSiteLabel, state.maker_site);
    form.set_text(kEmailLabel, state.contact_email);
    // The tray icon with its tip; its events reach the window while it is open.
    state.tray_icon = true;
    if (state.tray != nullptr) {
        ui::WindowRegistry* registry = &form.registry();
        // The callback keeps a reference to state and a pointer to the registry, which must both
        // outlive the icon; only events from kTrayClick through kTrayMenu are passed on.
        state.tray->put(std::string(kTrayIconPicture), kTrayTip, [&state, registry](int kind) {
            if (kind >= ui::kTrayClick && kind <= ui::kTrayMenu) {
                handle_tray_event(state, *registry, static_cast<TrayEvent>(kind));
            }
        });
    }
    // Into the side panel: the marker beside 按钮EX1, page 1 shown.
    for (const PanelPlace& place : kPanelPlaces) {
        // After the move, the kPanelPlaces rects count from the panel's corner and match the
        // window positions given in the definition, so nothing jumps on screen.
        form.set_parent(place.name, kSidePanel, place.rect);
    }
    // The list columns.
    form.set_columns(kKeywordList, {{"No.", 80}, {"关键词", 120}});
    form.set_columns(kProductList, {{"No.", 80}, {"名称", 160}, {"价格", 100}, {"剩余", 100}});
    form.set_columns(kLogList, {{"时间", 180}, {"内容", 480}});
    // The title strip beside the side panel.
    form.set_left(kTitleStrip, form.control(kSidePanel).rect.width + 20);

    HostEnvironment& environment = state.environment;
    // The folders must be prepared before any list is filled, since both refreshes read from them;
    // on a first run the default exact lexicon is written here.
    environment.folders = prepare_data_folders(environment.run_directory);
    // The first fill goes through run_list_action so no list action can start in the middle of it.
    run_list_action(state, [&] {
        refresh_products(state, form);
        refresh_keywords(state, form);
    });
    load_switches(state, form);
    // The window may already be closed when the check returns, so the steps after it that touch
    // the form are skipped in that case.
    state.startup = run_startup_check(environment, state.lists);
    if (!form.is_open()) {
        return;
    }
    show_host_lists(state, form);
    const std::string failure = startup_failure_text(*state.startup);
    if (!failure.empty()) {
        form.services().message_box(
            ui::MessageRequest(failure, ui::MessageButtons::Ok, "启动检查"));
    }
}

// nullopt means the download window was closed before any outcome; done has no reason and gives an
// empty text.
std::string download_reason(const std::optional<helpers::DownloadOutcome>& outcome) {
    if (!outcome) {
        return "下载窗口已关闭";
    }
    switch (*outcome) {
        case helpers::DownloadOutcome::refused:
            return "下载地址为空";
        case helpers::DownloadOutcome::bad_status:
            return "服务器拒绝了请求";
        case helpers::DownloadOutcome::failed:
            return "无法连接或下载中断";
        case helpers::DownloadOutcome::write_failed:
            return "无法写入文件";
        case helpers::DownloadOutcome::replace_failed:
            return "无法替换文件";
        case helpers::DownloadOutcome::cancelled:
            return "下载已取消";
        case helpers::DownloadOutcome::done:
            break;
    }
    return {};
}

}  // namespace

// Each link can be replaced by a non-empty environment variable; otherwise the value already in
// state stays.
void read_console_links(ConsoleState& state) {
    state.maker_site = from_environment("SHOPDESK_SITE_URL", state.maker_site);
    state.payment_article = from_environment("SHOPDESK_PAYMENT_URL", state.payment_article);
    state.group_invitation = from_environment("SHOPDESK_GROUP_URL", state.group_invitation);
    state.turing_help = from_environment("SHOPDESK_TURING_URL", state.turing_help);
    state.emoticon_help = from_environment("SHOPDESK_EMOTICON_URL", state.emoticon_help);
    state.contact_email = from_environment("SHOPDESK_CONTACT_EMAIL", state.contact_email);
}

// Collects one line for each failed step and joins them with CRLF under a heading, ending with the
// retry hint. An empty result means every step passed, and set_up_console_window then shows no
// message.
std::string startup_failure_text(const StartupReport& report) {
    std::vector<std::string> failed;
    if (report.host_missing && report.host_download != helpers::DownloadOutcome::done) {
        failed.push_back("下载微信框架失败：" + download_reason(report.host_download));
    }
    if (report.page_failed) {
        failed.push_back("读取版本信息失败，未检查插件更新");
    }
    // Names the remote edition for both update lines; it is built even when no update line
    // follows.
    const std::string edition = "Nuv " + std::to_string(report.page.remote_version);
    if (report.update == UpdateStep::refused) {
        failed.push_back("更新插件 " + edition + " 失败：版本信息中没有可用的插件文件");
    } else if (report.update == UpdateStep::failed) {
        failed.push_back("更新插件 " + edition + " 失败：" +
                         download_reason(report.plugin_download) + "，仍使用原插件");
    }
    // Reported only when the host window was neither found nor started.
    if (!report.host_window_found && !report.host_started) {
        failed.push_back("未能启动微信框架");
    }
    if (failed.empty()) {
        return {};
    }
    std::string text = "启动检查未全部完成：";
    for (const std::string& line : failed) {
        text += "\r\n" + line;
    }
    text += "\r\n请检查网络后点击“检测更新”重试。";
    return text;
}

// Without a console window the editor keeps the rect from its own definition.
void open_over_console(ui::WindowRegistry& registry, ui::WindowDefinition editor,
                       ui::Handlers handlers) {
    if (const ui::Form* main = registry.find(kConsoleWindow); main != nullptr) {
        editor.rect = centered_over(main->rect(), editor.rect.width, editor.rect.height);
    }
    registry.open_modal(editor, std::move(handlers));
}

// The positions here are the numbers in TrayMenuEntry, so moving an entry means changing both
// lists.
std::vector<std::string> tray_menu_items() {
    return {"重登机器人", "自动收款", "交流群",           "官网", ui::kMenuSeparator,
            "隐藏",       "显示",     ui::kMenuSeparator, "退出"};
}

// Only describes the window; the controls are created from it later. Page controls get kPageTop
// added to their tops, and the side panel's controls are listed in window coordinates.
ui::WindowDefinition console_window_definition() {
    using ui::ControlDefinition;
    using ui::ControlKind;
    using ui::EventKind;
    ui::WindowDefinition w;
    w.id = kConsoleWindowId;
    w.title = kConsoleWindow;
    w.rect = ui::Rect{100, 60, 820, 520};
    w.skinned = true;
    auto& c = w.controls;

    // The title strip: its picture, title, links and the window's own buttons.
    c.push_back(ControlDefinition(kTitleStrip, ControlKind::PictureBox, "", {10, 10, 748, 40})
                    .with_picture(std::string(kTitleStripPicture)));
    // strip_text and strip_link differ only in colour; the link look alone does not bind a
    // routine, which comes from the bindings below.
    auto strip_text = [&c](const char* name, const char* text, ui::Rect rect) {
        c.push_back(
            ControlDefinition(name, ControlKind::Label, text, rect).with_text_color(kStripText));
    };
    auto strip_link = [&c](const char* name, const char* text, ui::Rect rect) {
        c.push_back(
            ControlDefinition(name, ControlKind::Label, text, rect).with_text_color(kStripLink));
    };
    strip_text(kTitleLabel, "Tarvi发卡机器人 NUV", ui::Rect{80, 12, 200, 20});
    strip_text("标签_使用步骤", "使用步骤：扫码登录 → 功能设置 → 右击 发卡插件 → 设置",
               ui::Rect{80, 32, 400, 16});
    strip_text("标签_自动收款", "自动收款", ui::Rect{400, 14, 52, 18});
    strip_text("标签_使用教程", "使用教程", ui::Rect{456, 14, 52, 18});
    strip_text("标签_加交流群", "加交流群", ui::Rect{512, 14, 52, 18});
    strip_link(kSiteLink, "进入官网", {568, 14, 52, 18});
    strip_link(kReloginLink, "重新登陆", {624, 14, 52, 18});
    strip_link(kRestartLink, "检测更新", {680, 14, 52, 18});
    c.emplace_back(kHideButton1, ControlKind::Button, "－", ui::Rect{738, 14, 22, 22});
    c.emplace_back(kHideButton2, ControlKind::Button, "▼", ui::Rect{762, 14, 22, 22});
    c.emplace_back(kCloseButton, ControlKind::Button, "×", ui::Rect{786, 14, 22, 22});

    // The pages.
    c.push_back(ControlDefinition(kTabs, ControlKind::TabControl, "", {10, 53, 800, 457})
                    .with_pages({"1", "2", "3", "4"}));
    // Adds kPageTop to the top, e.g. a label at 8 lies at 32 in the tab control. page is 0-based
    // here, while kNavigation's pages are 1-based. The returned reference points into c and is
    // used at once, before a later emplace can move the vector.
    auto on_page = [&c](int page, const char* name, ControlKind kind, const char* text,
                        ui::Rect rect) -> ControlDefinition& {
        rect.top += kPageTop;
        c.emplace_back(name, kind, text, rect, kTabs, page);
        return c.back();
    };
    // 1: keywords and products.
    on_page(0, "标签_导购词库", ControlKind::Label, "导购词库", {60, 8, 100, 20});
    on_page(0, kKeywordList, ControlKind::ListView, "", {60, 30, 240, 330});
    on_page(0, kAddKeyword, ControlKind::Button, "添加", {60, 370, 70, 28});
    on_page(0, kEditKeyword, ControlKind::Button, "更改", {145, 370, 70, 28});
    on_page(0, kDeleteKeyword, ControlKind::Button, "删除", {230, 370, 70, 28});
    on_page(0, "标签_在售卡密", ControlKind::Label, "在售卡密", {320, 8, 100, 20});
    on_page(0, kProductList, ControlKind::ListView, "", {320, 30, 460, 330});
    on_page(0, kAddProduct, ControlKind::Button, "添加", {320, 370, 70, 28});
    on_page(0, kEditProduct, ControlKind::Button, "更改", {405, 370, 70, 28});
    on_page(0, kDeleteProduct, ControlKind::Button, "删除", {490, 370, 70, 28});
    on_page(0, kTuringBox, ControlKind::CheckBox, "图灵", {700, 372, 70, 24});
    // 2: the day's work log.
    on_page(1, "标签_工作日志", ControlKind::Label, "工作日志", {60, 8, 100, 20});
    on_page(1, kSalesLogButton, ControlKind::Button, "商品", {60, 30, 80, 28});
    on_page(1, kTransferLogButton, ControlKind::Button, "转账", {150, 30, 80, 28});
    on_page(1, kFriendLogButton, ControlKind::Button, "新好友", {240, 30, 80, 28});
    on_page(1, kLogList, ControlKind::ListView, "", {60, 66, 700, 330});
    // 3: the replies and the new-menu switch.
    on_page(2, "标签_新好友回复", ControlKind::Label, "新好友回复", {60, 20, 100, 20});
    on_page(2, "标签_新好友说明", ControlKind::Label,
            "别人添加机器人好友后自动回复的内容\r\n在词库中对应：[新好友]", {170, 20, 580, 40});
    on_page(2, "标签_红包回复", ControlKind::Label, "红包回复", {60, 80, 100, 20});
    on_page(2, "标签_红包说明", ControlKind::Label,
            "机器人无法识别红包\r\n收到红包后回复的内容\r\n在词库中对应：[收到红包]",
            {170, 80, 580, 60});
    on_page(2, "标签_无效关键词", ControlKind::Label, "无效关键词", {60, 160, 100, 20});
    on_page(2, "标签_无效关键词说明", ControlKind::Label,
            "当用户发送的内容既不是商品名，也不是之前设置的关键词的情况下，\r\n机器人会自动回复 "
            "图灵 或\r\n词库中对应：[无效关键词]",
            {170, 160, 580, 60});
    on_page(2, "标签_新版菜单", ControlKind::Label, "开启新版菜单", {60, 250, 100, 20});
    // Starts as on; load_switches shows the stored setting once the window is set up.
    on_page(2, kNewMenuSwitch, ControlKind::PictureBox, "", {170, 239, 72, 42})
        .with_picture(std::string(kSwitchOnPicture));
    // 4: about.
    on_page(3, "图片框_关于", ControlKind::PictureBox, "", {60, 20, 200, 150})
        .with_picture(std::string(kAboutPicture));
    on_page(3, "标签_关于", ControlKind::Label, kAboutText, {280, 20, 480, 120});
    on_page(3, "标签_官网", ControlKind::Label, "官网：", {280, 160, 50, 20});
    on_page(3, kSiteLabel, ControlKind::Label, "", {330, 160, 400, 20}).with_text_color(kLinkColor);
    on_page(3, "标签_反馈邮箱", ControlKind::Label, "反馈邮箱：", {280, 190, 70, 20});
    on_page(3, kEmailLabel, ControlKind::Label, "", {350, 190, 380, 20})
        .with_text_color(kLinkColor);

    // The side panel, over the tab control's left edge; the navigation buttons, the marker and
    // msg go into it when the window is set up (until then they lie where they will show).
    c.push_back(ControlDefinition(kSidePanel, ControlKind::PictureBox, "", kSidePanelRect)
                    .with_back_color(kPanelColor));
    // Turns a place inside the side panel into window coordinates by adding the panel's left and
    // top.
    auto on_window = [](ui::Rect inside) {
        return ui::Rect{kSidePanelRect.left + inside.left, kSidePanelRect.top + inside.top,
                        inside.width, inside.height};
    };
    const char* const captions[] = {"★", "词库", "日志", "回复", "关于"};
    // E.g. 按钮EX1 with caption 词库 and panel place {0, 42} lands at window {10, 52}.
    for (int i = 0; i < 5; ++i) {
        c.emplace_back(kNavigation[i].name, ControlKind::Button, captions[i],
                       on_window(kPanelPlaces[i + 1].rect));
    }
    c.push_back(
        ControlDefinition(kMarker, ControlKind::PictureBox, "", on_window(kPanelPlaces[0].rect))
            .with_back_color(kMarkerColor));
    c.push_back(
        ControlDefinition("msg", ControlKind::PictureBox, "", on_window(kPanelPlaces[6].rect))
            .with_picture(std::string(kMessagePicture)));

    // Outside the visible area: the file lists of host control, and a timer without a routine.
    c.push_back(
        ControlDefinition(kPluginFilesBox, ControlKind::ListBox, "", {900, 0, 200, 100}).hidden());
    c.push_back(
        ControlDefinition(kHostFilesBox, ControlKind::ListBox, "", {900, 110, 200, 100}).hidden());
    // The timer has no binding, so it calls no routine.
    c.emplace_back("时钟1", ControlKind::Timer);

    auto& b = w.bindings;
    // Created runs the whole setup, and Destroyed ends the program, so closing this window ends
    // the console.
    b.push_back({"", EventKind::Created, "set_up_console_window"});
    b.push_back({"", EventKind::Destroyed, "console_window_destroyed"});
    for (const NavigationButton& button : kNavigation) {
        b.push_back({button.name, EventKind::Pressed, button.routine});
    }
    // 按钮EX2 has two bindings: pressing it selects the log page, and clicking it also shows the
    // transfer log.
    b.push_back({"按钮EX2", EventKind::Clicked, "show_transfer_log"});
    b.push_back({kCloseButton, EventKind::Pressed, "close_console_window"});
    b.push_back({kHideButton1, EventKind::Clicked, "hide_console_window"});
    b.push_back({kHideButton2, EventKind::Clicked, "hide_console_window"});
    // Pressing the title label, the title strip or the side panel drags the window.
    for (const char* strip : {kTitleLabel, kTitleStrip, kSidePanel}) {
        b.push_back({strip, EventKind::Pressed, "drag_window"});
    }
    b.push_back({kSiteLink, EventKind::Pressed, "open_maker_site"});
    b.push_back({kSiteLabel, EventKind::Pressed, "open_maker_site"});
    b.push_back({kEmailLabel, EventKind::Pressed, "copy_contact_email"});
    b.push_back({kReloginLink, EventKind::Pressed, "relogin_host"});
    b.push_back({kRestartLink, EventKind::Pressed, "restart_console"});
    b.push_back({kAddKeyword, EventKind::Clicked, "add_keyword"});
    b.push_back({kEditKeyword, EventKind::Clicked, "edit_selected_keyword"});
    b.push_back({kKeywordList, EventKind::DoubleClicked, "edit_selected_keyword"});
    b.push_back({kDeleteKeyword, EventKind::Clicked, "delete_selected_keyword"});
    b.push_back({kAddProduct, EventKind::Clicked, "add_product"});
    b.push_back({kEditProduct, EventKind::Clicked, "edit_selected_product"});
    b.push_back({kProductList, EventKind::DoubleClicked, "edit_selected_product"});
    b.push_back({kDeleteProduct, EventKind::Clicked, "delete_selected_product"});
    b.push_back({kSalesLogButton, EventKind::Clicked, "show_sales_log"});
    b.push_back({kFriendLogButton, EventKind::Clicked, "show_friend_log"});
    b.push_back({kTransferLogButton, EventKind::Clicked, "show_transfer_log"});
    b.push_back({kNewMenuSwitch, EventKind::Pressed, "toggle_new_menu_switch"});
    b.push_back({kTuringBox, EventKind::Clicked, "toggle_turing_switch"});
    return w;
}

ui::Handlers console_window_handlers(ConsoleState& state) {
    ui::Handlers h;
    // Wraps a plain routine; the routine key must equal the string in the bindings, or the event
    // finds no handler.
    auto bind = [&h, &state](const char* routine, void (*fn)(ConsoleState&, ui::Form&)) {
        h[routine] = [&state, fn](ui::Form& form, ui::Event&) { fn(state, form); };
    };
    bind("set_up_console_window", set_up_console_window);
    // The icon goes through state.tray when there is one, then the program ends with exit code 0.
    h["console_window_destroyed"] = [&state](ui::Form&, ui::Event&) {
        // The program ends with its window, and its tray icon goes.
        if (state.tray != nullptr) {
            state.tray->remove();
        }
        state.tray_icon = false;
        state.end_program(0);
    };
    for (const NavigationButton& button : kNavigation) {
        // kNavigation has static storage, so holding its entry by reference lasts as long as the
        // handler.
        h[button.routine] = [&state, &button](ui::Form& form, ui::Event&) {
            select_page(state, form, button);
        };
    }
    h["close_console_window"] = [](ui::Form& form, ui::Event&) { form.destroy(); };
    h["hide_console_window"] = [&state](ui::Form& form, ui::Event&) {
        set_visible(state, form, false);
    };
    h["drag_window"] = [](ui::Form& form, ui::Event&) { form.drag_window(); };
    h["open_maker_site"] = [&state](ui::Form& form, ui::Event&) {
        form.services().open_url(state.maker_site);
    };
    h["copy_contact_email"] = [&state](ui::Form& form, ui::Event&) {
        form.services().set_clipboard(state.contact_email);
    };
    h["relogin_host"] = [&state](ui::Form& form, ui::Event&) {
        relogin_host(state.environment, state.lists);
        show_host_lists(state, form);
    };
    h["restart_console"] = [&state](ui::Form&, ui::Event&) { restart_console(state.environment); };
    bind("add_keyword", add_keyword);
    bind("edit_selected_keyword", edit_selected_keyword);
    bind("delete_selected_keyword", delete_selected_keyword);
    bind("add_product", add_product);
    bind("edit_selected_product", edit_selected_product);
    bind("delete_selected_product", delete_selected_product);
    h["show_sales_log"] = [&state](ui::Form& form, ui::Event&) { show_log(state, form, "卡密"); };
    h["show_friend_log"] = [&state](ui::Form& form, ui::Event&) { show_log(state, form, "好友"); };
    h["show_transfer_log"] = [&state](ui::Form& form, ui::Event&) {
        show_log(state, form, "转账");
    };
    bind("toggle_new_menu_switch", toggle_new_menu_switch);
    bind("toggle_turing_switch", toggle_turing_switch);
    return h;
}

// Removes the icon through the system service; tray_icon keeps a second call from removing it
// again.
void exit_console(ConsoleState& state) {
    if (state.tray_icon) {
        state.environment.system->remove_tray_icon();
        state.tray_icon = false;
    }
    state.end_program(0);
}

void handle_tray_event(ConsoleState& state, ui::WindowRegistry& registry, TrayEvent event) {
    // Tray events that arrive after the console window is gone are ignored.
    ui::Form* form = registry.find(kConsoleWindow);
    if (form == nullptr) {
        return;
    }
    // Every event except a right click toggles visibility from state.shown, e.g. a left click on
    // the shown window hides it.
    if (event != TrayEvent::right_click) {
        set_visible(state, *form, !state.shown);
        return;
    }
    // Any other number, including the separators' 4 and 7, does nothing.
    switch (form->services().popup_menu(tray_menu_items())) {
        case kMenuRelogin:
            relogin_host(state.environment, state.lists);
            show_host_lists(state, *form);
            break;
        case kMenuAutoPayment:
            form->services().open_url(state.payment_article);
            break;
        case kMenuGroup:
            form->services().open_url(state.group_invitation);
            break;
        case kMenuSite:
            form->services().open_url(state.maker_site);
            break;
        case kMenuHide:
            set_visible(state, *form, false);
            break;
        case kMenuShow:
            set_visible(state, *form, true);
            break;
        case kMenuExit:
            exit_console(state);
            break;
        default:
            break;
    }
}

// The files are recorded in state even when the window takes no drops; false means only that no
// window has that name.
bool handle_dropped_files(ConsoleState& state, ui::WindowRegistry& registry,
                          const std::string& window, std::vector<std::string> files) {
    ui::Form* form = registry.find(window);
    if (form == nullptr) {
        return false;
    }
    state.dropped_files = files;
    if (form->accepts_files()) {
        form->user_drop_files(std::move(files));
    }
    return true;
}

}  // namespace console
