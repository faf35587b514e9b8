// The settings window's frame in-process on a headless registry: the slide arithmetic and its
// one-slide-at-a-time rule, the close query over the editor sub-windows, the page routines that
// navigation, page change and refresh call, and the scroll mapping at every position.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "plugin/settings/addon_download.h"
#include "plugin/settings/command_wizards.h"
#include "plugin/settings/info_windows.h"
#include "plugin/settings/mass_message_window.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/system_commands_window.h"
#include "plugin/settings/url_shortener.h"
#include "plugin/settings/window_state.h"
#include "tests/support/strict_windows.h"
#include "tests/support/temp_folder.h"
#include "ui/driver.h"
#include "ui/form.h"

namespace {

using settings::kPanelOpenLeft;

constexpr const char* kStockPanel = "外形框_卡密";
constexpr const char* kCommandPanel = "外形框_词库";

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings::window_state().reset();  // nothing the windows kept from another test
        platform::set_env("MORVEX_RUN_DIR", folder_.path());
        settings::set_page_routine_trace(
            [this](std::string_view routine) { routines_.emplace_back(routine); });
        window_ = settings::open_settings_window(registry_);
        ASSERT_TRUE(window_ && window_->is_open());
        routines_.clear();
    }
    void TearDown() override {
        settings::set_page_routine_trace({});
        registry_.close_all();
    }

    int left(const char* panel) const { return window_->control(panel).rect.left; }
    int slide_interval() const { return window_->control("时钟1").interval_ms; }
    // Ticks the slide timer until it stops; the left edges after each tick.
    std::vector<int> run_slide(const char* panel) {
        std::vector<int> lefts;
        while (slide_interval() > 0 && lefts.size() < 1000) {
            window_->timer_tick("时钟1");
            lefts.push_back(left(panel));
        }
        return lefts;
    }
    std::vector<int> open_panel(const char* panel) {
        settings::slide_panel(*window_, panel, true);
        return run_slide(panel);
    }
    void click(const char* button) {
        ASSERT_EQ(window_->user_click(button), ui::InputResult::Done) << button;
    }

    test_support::TempFolder folder_{"settings_window"};
    ui::NullServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> window_;
    std::vector<std::string> routines_;
};

// Every window of the plug-in, opened without its routines on a strict registry: each binding and
// each parent names a control of that window (a misspelt one would never fire, or leave its
// control on no page).
TEST(PluginWindowDefinitions, EveryBindingAndParentNamesAControlOfItsWindow) {
    const std::vector<const ui::WindowDefinition*> definitions = {
        &settings::settings_window_definition(),
        &settings::wizard_definition(settings::Wizard::transfer),
        &settings::wizard_definition(settings::Wizard::free_claim),
        &settings::wizard_definition(settings::Wizard::discount),
        &settings::system_commands_window_definition(),
        &settings::mass_message_window_definition(),
        &settings::download_window_definition(),
        &settings::url_shortener_window_definition(),
        &settings::admin_help_definition(),
        &settings::shared_stock_info_definition(),
        &settings::agent_info_definition(),
    };
    ui::NullServices services;
    test_support::StrictRegistry registry(services);
    for (const ui::WindowDefinition* definition : definitions) {
        SCOPED_TRACE(platform::gbk_to_utf8(definition->title));
        const std::shared_ptr<ui::Form> form = registry.open(*definition);
        EXPECT_TRUE(form->is_open());
        form->destroy();
    }
}

TEST_F(SettingsWindowTest, SlideInMovesOneFourSevenAndSnapsTo262) {
    settings::slide_panel(*window_, kStockPanel, true);
    EXPECT_EQ(slide_interval(), 1);
    EXPECT_TRUE(settings::slide_opening());
    const std::vector<int> lefts = run_slide(kStockPanel);
    ASSERT_GE(lefts.size(), 4u);
    EXPECT_EQ((std::vector<int>(lefts.begin(), lefts.begin() + 4)),
              (std::vector<int>{744, 740, 733, 723}));  // 745 - 1, - 4, - 7, - 10
    // Every move is 3 longer than the one before, until one passes 262 and the next snaps.
    int expected = 745;
    for (std::size_t i = 0; i + 1 < lefts.size(); ++i) {
        expected -= static_cast<int>(3 * i + 1);
        EXPECT_EQ(lefts[i], expected) << "tick " << i;
    }
    EXPECT_LE(lefts[lefts.size() - 2], kPanelOpenLeft);
    EXPECT_EQ(lefts.back(), kPanelOpenLeft);
    EXPECT_EQ(slide_interval(), 0);
}

// What the frame and the pages keep outlives the window (a slide's direction among it: the next
// opening sees the last slide's), and goes when the plug-in stops.
TEST_F(SettingsWindowTest, WindowStateIsKeptBetweenOpeningsAndClearedWhenThePluginStops) {
    open_panel(kStockPanel);
    settings::window_state().editing_keyword = "/转账=5";
    ASSERT_TRUE(window_->user_close());
    window_ = settings::open_settings_window(registry_);
    ASSERT_TRUE(window_->is_open());
    EXPECT_TRUE(settings::slide_opening());
    EXPECT_EQ(settings::window_state().editing_keyword, "/转账=5");

    registry_.close_all();
    settings::close_plugin_windows();
    EXPECT_FALSE(settings::slide_opening());
    EXPECT_EQ(settings::window_state().editing_keyword, "");
}

TEST_F(SettingsWindowTest, SlideOutEndsAtTheWindowWidthPlusTen) {
    open_panel(kCommandPanel);
    settings::slide_panel(*window_, kCommandPanel, false);
    EXPECT_FALSE(settings::slide_opening());
    const std::vector<int> lefts = run_slide(kCommandPanel);
    ASSERT_GE(lefts.size(), 3u);
    EXPECT_EQ((std::vector<int>(lefts.begin(), lefts.begin() + 3)),
              (std::vector<int>{263, 267, 274}));  // the step starts again at 0 after a slide
    EXPECT_GE(lefts[lefts.size() - 2], 749);
    EXPECT_EQ(lefts.back(), 759);
    EXPECT_EQ(slide_interval(), 0);
    EXPECT_EQ(window_->control(kCommandPanel).rect.top, 116);  // only the left edge moves
}

TEST_F(SettingsWindowTest, ASecondSlideTakesTheTimerOverAndTheFirstPanelStays) {
    settings::slide_panel(*window_, kStockPanel, true);
    window_->timer_tick("时钟1");
    window_->timer_tick("时钟1");  // 744, 740; the next step would be 7
    settings::slide_panel(*window_, kCommandPanel, true);
    window_->timer_tick("时钟1");
    EXPECT_EQ(left(kStockPanel), 740);
    EXPECT_EQ(left(kCommandPanel), 744 - 7);  // the step goes on from the first slide
    run_slide(kCommandPanel);
    EXPECT_EQ(left(kCommandPanel), kPanelOpenLeft);
    EXPECT_EQ(left(kStockPanel), 740);
}

TEST_F(SettingsWindowTest, NavigationClosesTheOpenPanelsItsPageDoesNotOwn) {
    struct Case {
        const char* button;
        int page;
        bool closes_stock;
        bool closes_command;
    };
    const Case cases[] = {
        {"超级按钮_卡密_保存1", 0, true, true},  {"超级按钮_卡密_保存2", 1, true, false},
        {"超级按钮_卡密_保存3", 2, false, true}, {"超级按钮_卡密_保存4", 3, true, true},
        {"超级按钮_卡密_保存6", 4, true, true},  {"超级按钮_卡密_保存5", 5, true, true},
        {"按钮_卡密_刷新1", 6, true, true},
    };
    for (const Case& c : cases) {
        for (const char* panel : {kStockPanel, kCommandPanel}) {
            click("超级按钮_卡密_保存1");
            run_slide(panel);
            window_->set_left(panel, kPanelOpenLeft);  // the only open panel
            click(c.button);
            EXPECT_EQ(window_->page("选择夹_主题框架"), c.page) << c.button;
            run_slide(panel);
            const bool closes = panel == kStockPanel ? c.closes_stock : c.closes_command;
            EXPECT_EQ(left(panel), closes ? 759 : kPanelOpenLeft) << c.button << " " << panel;
        }
    }
}

TEST_F(SettingsWindowTest, APanelHalfWayInIsNotClosedByNavigation) {
    settings::slide_panel(*window_, kStockPanel, true);
    window_->timer_tick("时钟1");
    click("超级按钮_卡密_保存1");
    EXPECT_TRUE(settings::slide_opening());  // no closing slide started
    EXPECT_EQ(left(kStockPanel), 744);
}

TEST_F(SettingsWindowTest, PageChangeAndRefreshCallTheirPageRoutines) {
    struct Case {
        const char* button;
        std::vector<std::string> on_click;  // page change (and refresh for 导购)
        std::vector<std::string> on_refresh;
    };
    const Case cases[] = {
        {"超级按钮_卡密_保存6", {"load_sales_view"}, {"load_transfer_file"}},
        {"超级按钮_卡密_保存5", {"reload_user_list"}, {"reload_user_list"}},
        {"超级按钮_卡密_保存4", {}, {}},  // the level list's reload: agent_level_page_test
        {"超级按钮_卡密_保存3", {"reload_command_list"}, {"reload_command_list"}},
        {"按钮_卡密_刷新1", {}, {}},
        {"超级按钮_卡密_保存1", {}, {}},
    };
    for (const Case& c : cases) {
        routines_.clear();
        click(c.button);
        EXPECT_EQ(routines_, c.on_click) << c.button;
        routines_.clear();
        click("按钮_卡密_刷新");
        EXPECT_EQ(routines_, c.on_refresh) << c.button;
    }
    // The page already shown raises no page change.
    routines_.clear();
    click("超级按钮_卡密_保存1");
    EXPECT_TRUE(routines_.empty());
}

TEST_F(SettingsWindowTest, CreationAndFirstActivationCallTheListFillersInOrder) {
    registry_.close_all();
    routines_.clear();
    window_ = settings::open_settings_window(registry_);
    // (The level, sensitive-word and level-choice lists filled between them are checked by the
    // tests of their pages.)
    EXPECT_EQ(routines_, (std::vector<std::string>{"reload_command_list", "fill_variable_list",
                                                   "load_today_transfers"}));
}

TEST_F(SettingsWindowTest, ScrollMapsEveryPositionByWholeNumbers) {
    click("按钮_卡密_刷新1");
    for (int position = 1; position <= 100; ++position) {
        ASSERT_EQ(window_->user_scroll("纵向滚动条1", position), ui::InputResult::Done);
        EXPECT_EQ(window_->control("菜单_内容").rect.top, -(920 * position / 100)) << position;
    }
    for (const auto& [position, top] : {std::pair{1, -9}, {25, -230}, {50, -460}, {100, -920}}) {
        window_->user_scroll("纵向滚动条1", position);
        EXPECT_EQ(window_->control("菜单_内容").rect.top, top) << position;
    }
}

// An editor sub-window of the close query (their own definitions come with their pages).
std::shared_ptr<ui::Form> open_editor(ui::WindowRegistry& registry, const char* title,
                                      std::vector<std::string>& destroyed) {
    ui::WindowDefinition editor;
    editor.title = title;
    editor.rect = {0, 0, 602, 403};
    editor.bindings.push_back({"", ui::EventKind::Destroyed, "gone"});
    ui::Handlers handlers;
    handlers["gone"] = [&destroyed](ui::Form& form, ui::Event&) {
        destroyed.push_back(form.title());
    };
    return registry.open(editor, handlers);
}

TEST_F(SettingsWindowTest, CloseQueryClosesOneEditorAtATimeInItsOrder) {
    std::vector<std::string> destroyed;
    open_editor(registry_, "默认词库（命令）管理", destroyed);
    open_editor(registry_, "折扣卡密设置", destroyed);
    open_editor(registry_, "网址缩短", destroyed);  // not an editor: the close does not wait for it
    EXPECT_FALSE(window_->user_close());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"折扣卡密设置"}));
    EXPECT_FALSE(window_->user_close());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"折扣卡密设置", "默认词库（命令）管理"}));
    EXPECT_TRUE(registry_.is_open("razariri"));
    EXPECT_TRUE(window_->user_close());
    EXPECT_FALSE(registry_.is_open("razariri"));
    EXPECT_TRUE(registry_.is_open("网址缩短"));
    registry_.close_all();  // while `destroyed` lives
}

TEST_F(SettingsWindowTest, ReopeningKeepsTheLastSlideDirection) {
    open_panel(kStockPanel);
    ASSERT_TRUE(window_->user_close());
    window_ = settings::open_settings_window(registry_);
    EXPECT_TRUE(settings::slide_opening());
    EXPECT_EQ(left(kStockPanel), 745);  // a new window starts from its definition
    // A tick of a slide whose window is gone stops the timer and moves nothing.
    window_->set_interval("时钟1", 1);
    window_->timer_tick("时钟1");
    EXPECT_EQ(slide_interval(), 0);
    EXPECT_EQ(left(kStockPanel), 745);
}

TEST_F(SettingsWindowTest, TipsGoToTheBalloonAtTheMouse) {
    std::vector<std::string> lines;
    ui::WindowDriver driver(registry_,
                            [&lines](const std::string& line) { lines.push_back(line); });
    settings::show_tip_at_mouse(*window_, "设置已改变！");
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"ui":"tip","text":")" +
                                               platform::gbk_to_utf8("设置已改变！") + "\"}"}));
    EXPECT_EQ(window_->text("气球提示框1"), "设置已改变！");
}

TEST_F(SettingsWindowTest, TheDefinitionIsSound) {
    std::vector<std::string> routines;
    for (const auto& [name, handler] : settings::settings_window_handlers()) {
        routines.push_back(name);
    }
    EXPECT_EQ(ui::validate(settings::settings_window_definition(), &routines),
              std::vector<std::string>{});
    const ui::WindowDefinition& definition = settings::settings_window_definition();
    EXPECT_EQ(definition.id, 1375841418u);
    EXPECT_EQ(definition.rect, (ui::Rect{50, 50, 749, 596}));
}

// The plug-in's window thread: the menu's open returns at once and the window opens on the thread;
// a second open brings it forward; the unload closes it and ends the thread; a menu click after
// the unload starts a new thread.
TEST(PluginWindows, OpenOnTheWindowThreadCloseAtUnloadAndOpenAgain) {
    test_support::TempFolder folder("plugin_windows");
    platform::set_env("MORVEX_RUN_DIR", folder.path());
    auto count_windows = [] {
        int count = -1;
        settings::call_on_window_thread([&count](ui::WindowRegistry& registry) {
            count = static_cast<int>(registry.windows().size());
        });
        return count;
    };
    EXPECT_FALSE(settings::post_to_window_thread([](ui::WindowRegistry&) {}));  // not started
    for (int round = 0; round < 2; ++round) {
        settings::open_settings_window_async();
        settings::open_settings_window_async();
        EXPECT_EQ(count_windows(), 1) << round;
        bool open = false;
        ASSERT_TRUE(settings::call_on_window_thread(
            [&open](ui::WindowRegistry& registry) { open = registry.is_open("razariri"); }));
        EXPECT_TRUE(open);
        settings::close_plugin_windows();
        EXPECT_EQ(count_windows(), -1) << round;  // the thread is gone
        EXPECT_FALSE(settings::post_to_window_thread([](ui::WindowRegistry&) {}));
    }
    settings::close_plugin_windows();  // a second unload does nothing
}

// Live windows: the thread ends with the last window (so that the host can unload the plug-in),
// and the next menu click starts a new one.
TEST(PluginWindows, ALiveWindowThreadEndsWithItsLastWindow) {
    test_support::TempFolder folder("plugin_windows_live");
    platform::set_env("MORVEX_RUN_DIR", folder.path());
    for (int round = 0; round < 3; ++round) {
        settings::open_settings_window_async();
        bool closed = false;
        ASSERT_TRUE(settings::call_on_window_thread([&closed](ui::WindowRegistry& registry) {
            ui::Form* window = registry.find("razariri");
            closed = window != nullptr && window->user_close();
        })) << round;
        EXPECT_TRUE(closed);
        bool ended = false;
        for (int wait = 0; wait < 500 && !ended; ++wait) {
            ended = !settings::post_to_window_thread([](ui::WindowRegistry&) {});
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(ended) << round;
    }
    settings::close_plugin_windows();
}

}  // namespace
