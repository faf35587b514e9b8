/*
 * Builds and runs a small editor window for seven built-in lexicon commands, all driven by the
 * kCommands table: each row yields a button, its click binding and the handler that binding names.
 * A click shows the command's explanation and stored reply and makes its row current in the main
 * settings window, which is found by title in the same registry. The chosen key is kept in the
 * shared chosen_key. 保存 writes the edited text through the main window's command editor and
 * save_command. chosen_key is cleared when the window is created, so a save needs a button click
 * in the current opening first.
 */
#include "plugin/settings/system_commands_window.h"

#include <string>
#include <string_view>

#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

constexpr const char* kExplanation = "标签1";
constexpr const char* kReplyEdit = "编辑框1";
constexpr const char* kSaveButton = "超级按钮_财务_清空记录7";
constexpr const char* kMainKeywordBox = control::kKeywordBox;
constexpr const char* kMainReplyBox = control::kReplyBox;
constexpr std::string_view kPlaceholder = "系统默认已有，需要时可手动在 词库 中更改";

// Each row holds the button's control name, caption and top edge, the routine name shared by
// binding and handler, the lexicon key, and the explanation shown above the reply.
struct SystemCommand {
    const char* button;
    const char* caption;
    int top;
    const char* routine;
    const char* key;
    const char* explanation;
};

// Tops run from 63 to 368 in steps of about 50, stacking the 142 x 40 buttons down the left side.
constexpr SystemCommand kCommands[] = {
    {"超级按钮_财务_清空记录6", "菜单", 63, "show_menu_command", "菜单",
     "这个关键词默认是：菜单/功能  主要是引导用户如何使用机器人"},
    {"超级按钮_财务_清空记录5", "商品", 114, "show_product_command", "商品",
     "这个关键词默认是：商品  主要是[$卡密列表]  这个变量起作用，您也可以在全部词库中自己定义一个 "
     "商品列表这样的命令"},
    {"超级按钮_财务_清空记录", "添加好友", 164, "show_friend_command", "/好友",
     "机器人自动添加好友后回复"},
    {"超级按钮_财务_清空记录1", "收到红包", 214, "show_red_packet_command", "/红包",
     "机器人无法识别红包，收到红包时回复"},
    {"超级按钮_财务_清空记录2", "卡密不足", 264, "show_no_stock_command", "/无卡",
     "用户购买的卡密不足时回复"},
    {"超级按钮_财务_清空记录3", "任意回复", 314, "show_any_reply_command", "/无效",
     "机器人收到任何无法识别的消息都会回复"},
    {"超级按钮_财务_清空记录4", "首次消息", 368, "show_first_use_command", "/首次",
     "收到用户消息时，无法识别其微信号且没有备注，则回复本内容"},
};

// The command chosen in the open window ("" until a button chose one; forgotten when the window
// opens) (window_state.h).
std::string& chosen_key = window_state().system_command_key;

// Returns null when the settings window is not open in this registry; every caller checks for it.
ui::Form* main_window(const ui::Form& window) {
    return window.registry().find(kSettingsWindowTitle);
}

void show_system_command(ui::Form& window, const SystemCommand& command) {
    window.set_text(kExplanation, command.explanation);
    std::string key = command.key;
    window.set_text(kReplyEdit, engine::lookup_lexicon(key));
    // The key is recorded even when the main window is absent; a later save still stops at its
    // null check.
    chosen_key = command.key;
    if (ui::Form* main = main_window(window)) {
        select_command(*main, command.key);
    }
}

// "保存": the chosen command's row is made current again, so that the editor holds that command
// and no other, then the text is saved as its reply.
void apply_system_command(ui::Form& window) {
    const std::string text = window.text(kReplyEdit);
    ui::Form* main = main_window(window);
    // Nothing is saved when no command has been chosen yet, when the placeholder text is
    // unchanged, or when there is no main window.
    if (chosen_key.empty() || text == kPlaceholder || main == nullptr) {
        return;
    }
    // Re-selecting loads the chosen command into the main editor again, in case another row was
    // made current since the click. A command with no row, or one that check_keyword refuses, is
    // not saved.
    if (!select_command(*main, chosen_key) || !check_keyword(window, chosen_key)) {
        return;
    }
    // The keyword box is forced to the chosen key, so save_command stores the text under that key
    // and not under whatever keyword the editor held.
    if (main->text(kMainKeywordBox) != chosen_key) {
        main->set_text_quietly(kMainKeywordBox, chosen_key);
    }
    main->set_text(kMainReplyBox, text);
    save_command(*main);
}

ui::WindowDefinition build_definition() {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    ui::WindowDefinition w;
    w.id = kSystemCommandsWindowId;
    w.title = kSystemCommandsWindowTitle;
    w.rect = ui::Rect{50, 50, 626, 448};
    w.single_instance = true;
    w.controls.emplace_back("标签4", K::Label, "导购管理", ui::Rect{0, 0, 624, 48});
    for (const SystemCommand& command : kCommands) {
        w.controls.emplace_back(command.button, K::PictureButton, command.caption,
                                ui::Rect{8, command.top, 142, 40});
        w.bindings.push_back({command.button, ui::EventKind::Clicked, command.routine});
    }
    w.controls.emplace_back(kExplanation, K::Label, "", ui::Rect{160, 64, 456, 88});
    w.controls.push_back(
        C(kReplyEdit, K::Edit, "", ui::Rect{160, 163, 456, 245}).with_style(ui::kMultiLine));
    w.controls.emplace_back(kSaveButton, K::PictureButton, "保存", ui::Rect{457, 367, 142, 40});
    w.bindings.push_back({kSaveButton, ui::EventKind::Clicked, "apply_system_command"});
    w.bindings.push_back({"", ui::EventKind::Created, "prepare_system_commands_window"});
    return w;
}

}  // namespace

const ui::WindowDefinition& system_commands_window_definition() {
    static const ui::WindowDefinition definition = build_definition();
    return definition;
}

ui::Handlers system_commands_window_handlers() {
    ui::Handlers handlers;
    for (const SystemCommand& command : kCommands) {
        // The lambda refers to an element of kCommands, which has static storage, so the reference
        // stays valid for the program's life.
        handlers[command.routine] = [&command](ui::Form& window, ui::Event&) {
            show_system_command(window, command);
        };
    }
    handlers["apply_system_command"] = [](ui::Form& window, ui::Event&) {
        apply_system_command(window);
    };
    // Cleared on each creation, so a key chosen in an earlier opening cannot be saved to.
    handlers["prepare_system_commands_window"] = [](ui::Form&, ui::Event&) { chosen_key.clear(); };
    return handlers;
}

// The window opens in the main window's registry, the same one main_window() later searches for
// the settings window.
std::shared_ptr<ui::Form> open_system_commands_window(ui::Form& main_window) {
    return main_window.registry().open(system_commands_window_definition(),
                                       system_commands_window_handlers());
}

}  // namespace settings
