// The control table of the settings window "razariri": the frame (navigation, page frame, slide
// panels, timers, balloon tip), the home page's welcome and loading labels and link buttons, the
// settings page's scrolling frame with what the frame itself writes there, and the pages that
// their own modules add.
#include "plugin/settings/agent_level_page.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/codes_page.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/command_wizards.h"
#include "plugin/settings/finance_page.h"
#include "plugin/settings/home_page.h"
#include "plugin/settings/mass_message_window.h"
#include "plugin/settings/settings_page.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/template_tools.h"
#include "plugin/settings/user_page.h"

namespace settings {
namespace {

using ui::Binding;
using ui::ControlDefinition;
using ui::ControlKind;
using ui::EventKind;

constexpr const char* kTabs = control::kMainTabs;

void add_frame(ui::WindowDefinition& w) {
    auto& c = w.controls;
    // The page frame comes first, so that the navigation row and its rule, made after it, lie
    // over the frame's own tab strip: the buttons choose the pages.
    c.push_back(ControlDefinition(kTabs, ControlKind::TabControl, "", ui::Rect{11, 85, 724, 494})
                    .with_pages({"首页", "卡密", "导购", "代理", "财务", "用户", "设置"}));
    c.emplace_back("超级按钮_卡密_保存1", ControlKind::PictureButton, "首页",
                   ui::Rect{8, 4, 100, 110});
    c.emplace_back("超级按钮_卡密_保存2", ControlKind::PictureButton, "卡密",
                   ui::Rect{116, 4, 100, 110});
    c.emplace_back("超级按钮_卡密_保存4", ControlKind::PictureButton, "代理",
                   ui::Rect{224, 4, 100, 110});
    c.emplace_back("超级按钮_卡密_保存3", ControlKind::PictureButton, "导购",
                   ui::Rect{332, 4, 100, 110});
    c.emplace_back("超级按钮_卡密_保存5", ControlKind::PictureButton, "用户",
                   ui::Rect{440, 5, 100, 110});
    c.emplace_back("超级按钮_卡密_保存6", ControlKind::PictureButton, "财务",
                   ui::Rect{552, 5, 100, 110});
    c.emplace_back("按钮_卡密_刷新1", ControlKind::PictureButton, "设置",
                   ui::Rect{656, 18, 72, 31});
    c.emplace_back("按钮_卡密_刷新", ControlKind::PictureButton, "刷新", ui::Rect{657, 64, 72, 23});
    c.emplace_back("图片框2", ControlKind::PictureBox, "", ui::Rect{8, 112, 728, 3});
    c.emplace_back(control::kStockPanel, ControlKind::Panel, "", ui::Rect{745, 116, 474, 457});
    c.emplace_back(control::kCommandPanel, ControlKind::Panel, "", ui::Rect{744, 116, 474, 457});
    c.push_back(ControlDefinition(control::kSlideTimer, ControlKind::Timer).with_interval(0));
    c.push_back(ControlDefinition(control::kLoadingTimer, ControlKind::Timer).with_interval(500));
    c.emplace_back(control::kBalloonTip, ControlKind::BalloonTip);

    auto& b = w.bindings;
    b.push_back(Binding{"", EventKind::Created, "prepare_settings_window"});
    b.push_back(Binding{"", EventKind::FirstActivated, "welcome_settings_window"});
    b.push_back(Binding{"", EventKind::CloseRequested, "close_open_wizard"});
    b.push_back(Binding{kTabs, EventKind::PageChanged, "switch_main_page"});
    b.push_back(Binding{"按钮_卡密_刷新", EventKind::Clicked, "refresh_current_page"});
    b.push_back(Binding{"超级按钮_卡密_保存1", EventKind::Clicked, "show_home_page"});
    b.push_back(Binding{"超级按钮_卡密_保存2", EventKind::Clicked, "show_card_page"});
    b.push_back(Binding{"超级按钮_卡密_保存3", EventKind::Clicked, "show_command_page"});
    b.push_back(Binding{"超级按钮_卡密_保存4", EventKind::Clicked, "show_agent_page"});
    b.push_back(Binding{"超级按钮_卡密_保存6", EventKind::Clicked, "show_finance_page"});
    b.push_back(Binding{"超级按钮_卡密_保存5", EventKind::Clicked, "show_user_page"});
    b.push_back(Binding{"按钮_卡密_刷新1", EventKind::Clicked, "show_settings_page"});
    b.push_back(Binding{control::kSlideTimer, EventKind::TimerTick, "step_panel_slide"});
    b.push_back(Binding{control::kLoadingTimer, EventKind::TimerTick, "update_loading_label"});
    b.push_back(
        Binding{control::kSettingsScrollBar, EventKind::ScrollChanged, "scroll_menu_panel"});
}

// Page 0: the welcome and loading labels and the four link buttons (their clicks come with the
// home page's own module).
void add_home_page(ui::WindowDefinition& w) {
    auto& c = w.controls;
    c.emplace_back("标签9", ControlKind::Label, "欢迎您", ui::Rect{16, 40, 360, 48}, kTabs,
                   kHomePage);
    c.emplace_back(control::kLoadingLabel, ControlKind::Label, "载入中", ui::Rect{16, 96, 120, 24},
                   kTabs, kHomePage);
    c.emplace_back("超级按钮_首页_1", ControlKind::Button, "自动收款", ui::Rect{577, 430, 130, 25},
                   kTabs, kHomePage);
    c.emplace_back("超级按钮_首页_2", ControlKind::Button, "使用教程", ui::Rect{315, 430, 130, 25},
                   kTabs, kHomePage);
    c.emplace_back("超级按钮_首页_3", ControlKind::Button, "软件官网", ui::Rect{184, 430, 130, 25},
                   kTabs, kHomePage);
    c.emplace_back("超级按钮_首页_4", ControlKind::Button, "加交流群", ui::Rect{446, 430, 130, 25},
                   kTabs, kHomePage);
}

// Page 6: the scrolling frame and the version label at the foot of its content; the groups and
// their controls (the shared-stock button and the ad box that the frame also writes among them)
// come with the settings page's module.
void add_settings_page_frame(ui::WindowDefinition& w) {
    auto& c = w.controls;
    c.emplace_back(control::kSettingsFrame, ControlKind::Panel, "", ui::Rect{3, 42, 715, 421},
                   kTabs, kSettingsPage);
    c.emplace_back(control::kSettingsContent, ControlKind::Panel, "", ui::Rect{0, 0, 604, 1341},
                   control::kSettingsFrame);
    c.push_back(ControlDefinition(control::kSettingsScrollBar, ControlKind::VScrollBar, "",
                                  ui::Rect{695, 0, 20, 421}, control::kSettingsFrame)
                    .with_range(1, 100, 1));
    c.emplace_back("标签14", ControlKind::Label, "", ui::Rect{200, 1068, 240, 24},
                   control::kSettingsContent);
}

ui::WindowDefinition build_definition() {
    ui::WindowDefinition w;
    w.id = kSettingsWindowId;
    w.title = kSettingsWindowTitle;
    w.rect = ui::Rect{50, 50, 749, 596};
    w.single_instance = true;
    add_frame(w);
    add_home_page(w);
    add_card_stock_page(w);
    add_codes_page(w);
    add_settings_page_frame(w);
    add_settings_page(w);
    add_command_page(w);
    add_template_tools(w);
    add_agent_level_page(w);
    add_command_wizard_tiles(w);
    add_tool_tiles(w);
    add_home_page_controls(w);
    add_user_page(w);
    add_finance_page(w);
    return w;
}

}  // namespace

const ui::WindowDefinition& settings_window_definition() {
    static const ui::WindowDefinition definition = build_definition();
    return definition;
}

}  // namespace settings
