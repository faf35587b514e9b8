#include "console/console_window.h"

#include "console/console_files.h"

namespace console {

namespace {

constexpr const char* kTitleLabel = "标签EX10";
constexpr const char* kReloginLink = "标签EX21";
constexpr const char* kRestartLink = "标签EX22";

enum TrayMenuEntry {
    kMenuRelogin = 0,
    kMenuAutoPayment = 1,
    kMenuGroup = 2,
    kMenuSite = 3,
    kMenuHide = 5,
    kMenuShow = 6,
    kMenuExit = 8,
};

// The creation routine: the files the console works with, then the start-up check.
void set_up_console_window(ConsoleState& state) {
    state.tray_icon = true;
    HostEnvironment& environment = state.environment;
    environment.folders = prepare_data_folders(environment.run_directory);
    refresh_product_list(environment.folders, state.products);
    state.keywords = lexicon_keywords(environment.folders);
    state.new_menu_switch = read_console_setting(environment.folders, "新菜单", "1");
    state.turing_switch = read_console_setting(environment.folders, "开关图灵", "2");
    state.startup = run_startup_check(environment, state.lists);
}

}  // namespace

std::vector<std::string> tray_menu_items() {
    return {"重登机器人", "自动收款", "交流群",           "官网", ui::kMenuSeparator,
            "隐藏",       "显示",     ui::kMenuSeparator, "退出"};
}

ui::WindowDefinition console_window_definition() {
    using ui::ControlDefinition;
    using ui::ControlKind;
    ui::WindowDefinition w;
    w.id = kConsoleWindowId;
    w.title = kConsoleWindow;
    w.rect = ui::Rect{0, 0, 820, 520};
    w.controls.emplace_back(kTitleLabel, ControlKind::Label, "Tarvi发卡机器人 NUV",
                            ui::Rect{70, 10, 300, 30});
    w.controls.emplace_back(kReloginLink, ControlKind::Label, "重新登陆",
                            ui::Rect{600, 480, 60, 20});
    w.controls.emplace_back(kRestartLink, ControlKind::Label, "检测更新",
                            ui::Rect{680, 480, 60, 20});
    w.bindings.push_back({"", ui::EventKind::Created, "set_up_console_window"});
    w.bindings.push_back({"", ui::EventKind::Destroyed, "console_window_destroyed"});
    w.bindings.push_back({kReloginLink, ui::EventKind::Pressed, "relogin_host"});
    w.bindings.push_back({kRestartLink, ui::EventKind::Pressed, "restart_console"});
    return w;
}

ui::Handlers console_window_handlers(ConsoleState& state) {
    ui::Handlers handlers;
    handlers["set_up_console_window"] = [&state](ui::Form& form, ui::Event&) {
        form.set_title(kConsoleCaption);
        set_up_console_window(state);
    };
    handlers["console_window_destroyed"] = [&state](ui::Form&, ui::Event&) {
        // The program ends with its window.
        state.tray_icon = false;
        state.end_program(0);
    };
    handlers["relogin_host"] = [&state](ui::Form&, ui::Event&) {
        relogin_host(state.environment, state.lists);
    };
    handlers["restart_console"] = [&state](ui::Form&, ui::Event&) {
        restart_console(state.environment);
    };
    return handlers;
}

void exit_console(ConsoleState& state) {
    if (state.tray_icon) {
        state.environment.system->remove_tray_icon();
        state.tray_icon = false;
    }
    state.end_program(0);
}

void handle_tray_event(ConsoleState& state, ui::WindowRegistry& registry, TrayEvent event) {
    ui::Form* form = registry.find(kConsoleWindow);
    if (form == nullptr) {
        return;
    }
    if (event != TrayEvent::right_click) {
        state.shown = !state.shown;
        return;
    }
    switch (form->services().popup_menu(tray_menu_items())) {
        case kMenuRelogin:
            relogin_host(state.environment, state.lists);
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
            state.shown = false;
            break;
        case kMenuShow:
            state.shown = true;
            break;
        case kMenuExit:
            exit_console(state);
            break;
        default:
            break;
    }
}

bool handle_dropped_files(ConsoleState& state, ui::WindowRegistry& registry,
                          const std::string& window, std::vector<std::string> files) {
    if (registry.find(window) == nullptr) {
        return false;
    }
    state.dropped_files = std::move(files);
    return true;
}

}  // namespace console
