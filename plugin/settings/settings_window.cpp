/*
 * Routines of the settings window's frame: its handler table, creation and first-activation
 * set-up, the close query, page navigation, the panel-slide and loading timers, and the settings
 * page's scroll. The page modules call back into slide_panel, show_tip_at_mouse, show_message, ask
 * and crlf_line_breaks. slide_panel starts a slide by recording the window, panel and direction in
 * the shared slide state and starting 时钟1 at interval 1. step_panel_slide then moves the panel on
 * each tick and stops the timer when the panel reaches its end. The handler names registered here
 * must match the routine names in the window's bindings.
 */
#include "plugin/settings/settings_window.h"

#include <memory>
#include <string>

#include "common/gbk_text.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/frame/host_api.h"
#include "plugin/frame/plugin_frame.h"
#include "plugin/settings/agent_level_page.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/codes_page.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/command_wizards.h"
#include "plugin/settings/finance_page.h"
#include "plugin/settings/home_page.h"
#include "plugin/settings/mass_message_window.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_page.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/template_tools.h"
#include "plugin/settings/user_page.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

constexpr const char* kTabs = control::kMainTabs;
constexpr const char* kStockPanel = control::kStockPanel;
constexpr const char* kCommandPanel = control::kCommandPanel;
constexpr const char* kSlideTimer = control::kSlideTimer;
constexpr const char* kLoadingTimer = control::kLoadingTimer;
constexpr const char* kLoadingLabel = control::kLoadingLabel;
constexpr const char* kMenuFrame = control::kSettingsFrame;
constexpr const char* kMenuContent = control::kSettingsContent;
constexpr const char* kMenuScrollBar = control::kSettingsScrollBar;

// The frame's slide state (window_state.h).
using SlideState = WindowState::Slide;

// There is one slide state for the whole process, held in window_state(). Every slide and every
// tick reads this same record, so a new slide replaces the one before it.
SlideState& slide_state() {
    return window_state().slide;
}

// Slides `panel` out when it is open (its left edge exactly at the open place).
void close_panel_if_open(ui::Form& window, const char* panel) {
    // The test is exact equality, so a panel still moving, or one placed anywhere else, counts as
    // closed and is left alone.
    if (window.control(panel).rect.left == kPanelOpenLeft) {
        slide_panel(window, panel, false);
    }
}

void close_both_panels(ui::Form& window) {
    close_panel_if_open(window, kStockPanel);
    close_panel_if_open(window, kCommandPanel);
}

// The data folder ready and the card folder chosen; the home page's share button says when a
// shared folder is in use.
void prepare_data(ui::Form& window) {
    // If no shared folder is in use, the button keeps the caption it has in the definition.
    engine::prepare_data_folder();
    if (engine::card_folder_shared()) {
        window.set_text(control::kSharedStockButton, "取消共享卡密");
    }
}

// An event routine of the frame that needs only the window.
}  // namespace

// --- offered to the pages ----------------------------------------------------------------------

void slide_panel(ui::Form& window, std::string_view panel, bool opening) {
    SlideState& state = slide_state();
    // The window is held weakly, so the tick can tell when the window is gone instead of using a
    // destroyed form.
    state.window = window.weak_from_this();
    state.panel = std::string(panel);
    state.opening = opening;
    // Interval 1 starts the ticks, and step_panel_slide sets it back to 0 at the end. The step is
    // not reset here; a finished slide leaves it at 0, so the next slide moves by 1, 4, 7, ...
    window.set_interval(kSlideTimer, 1);
}

// Returns the direction of the most recent slide, even after that slide has ended.
bool slide_opening() {
    return slide_state().opening;
}

void show_tip_at_mouse(ui::Form& window, const std::string& text) {
    window.set_text(control::kBalloonTip, text);
    window.services().balloon_tip(text);
}

void show_message(ui::Form& window, const std::string& text) {
    window.services().message_box(ui::MessageRequest(text));
}

bool ask(ui::Form& window, const std::string& text) {
    // Only a Yes answer gives true; any other answer counts as no.
    return window.services().message_box(ui::MessageRequest(text, ui::MessageButtons::YesNo)) ==
           ui::MessageAnswer::Yes;
}

// Line breaks are first brought to bare LF, handling CRLF before lone CR, and only then widened to
// CRLF. Widening the raw text would turn each existing CRLF into CR CR LF. Example: "a\rb\nc\r\nd"
// becomes "a\r\nb\r\nc\r\nd".
std::string crlf_line_breaks(std::string_view text) {
    std::string lf = gbk::replace_all(gbk::replace_all(text, "\r\n", "\n"), "\r", "\n");
    return gbk::replace_all(lf, "\n", "\r\n");
}

// --- opening -----------------------------------------------------------------------------------

ui::Handlers settings_window_handlers() {
    // The keys are the routine names used by the bindings of settings_window_definition; the page
    // modules add their own entries after the frame's.
    ui::Handlers handlers;
    handlers["prepare_settings_window"] = window_routine(&prepare_settings_window);
    handlers["welcome_settings_window"] = window_routine(&welcome_settings_window);
    handlers["close_open_wizard"] = [](ui::Form& window, ui::Event& event) {
        close_open_wizard(window, event);
    };
    handlers["switch_main_page"] = [](ui::Form& window, ui::Event& event) {
        // event.index carries the tab control's new page.
        switch_main_page(window, event.index);
    };
    handlers["refresh_current_page"] = window_routine(&refresh_current_page);
    handlers["show_home_page"] = window_routine(&show_home_page);
    handlers["show_card_page"] = window_routine(&show_card_page);
    handlers["show_command_page"] = window_routine(&show_command_page);
    handlers["show_agent_page"] = window_routine(&show_agent_page);
    handlers["show_finance_page"] = window_routine(&show_finance_page);
    handlers["show_user_page"] = window_routine(&show_user_page);
    handlers["show_settings_page"] = window_routine(&show_settings_page);
    handlers["step_panel_slide"] = window_routine(&step_panel_slide);
    handlers["update_loading_label"] = window_routine(&update_loading_label);
    handlers["scroll_menu_panel"] = window_routine(&scroll_menu_panel);
    add_card_stock_handlers(handlers);
    add_codes_handlers(handlers);
    add_command_handlers(handlers);
    add_template_tool_handlers(handlers);
    add_settings_page_handlers(handlers);
    add_agent_level_handlers(handlers);
    add_command_wizard_handlers(handlers);
    add_tool_tile_handlers(handlers);
    add_home_page_handlers(handlers);
    add_user_page_handlers(handlers);
    add_finance_handlers(handlers);
    return handlers;
}

std::shared_ptr<ui::Form> open_settings_window(ui::WindowRegistry& registry) {
    return registry.open(settings_window_definition(), settings_window_handlers());
}

// --- creation and first activation ---------------------------------------------------------------

void prepare_settings_window(ui::Form& window) {
    window.set_text("标签14", "Tarvi WeChat Card Robot 4.1.0");
    // The data folder is prepared and the card folder chosen before any of the lists below are
    // loaded.
    prepare_data(window);
    show_notice_captions(window);
    reload_command_list(window);
    fill_variable_list(window);
    reload_level_list(window);
    reload_stock_list(window);
    reload_sensitive_list(window);
    fill_change_level_combo(window);
    reload_level_price_list(window);
}

void welcome_settings_window(ui::Form& window) {
    // Settings are loaded on first activation, not at creation. The welcome text joins the host's
    // nickname and the plugin number with a CRLF so the label shows two lines.
    engine::load_settings();
    window.set_text("标签9", "欢迎您" + cardbot::host_api().get_slef_nikename() + "~\r\n编号 " +
                                 cardbot::plugin_number());
    load_today_transfers(window);
}

// --- close query ---------------------------------------------------------------------------------

void close_open_wizard(ui::Form& window, ui::Event& event) {
    // Editors are tested in kEditorWindows order, and only the first open one is destroyed per
    // close request. Each further request closes the next editor; when none is open, the event is
    // left untouched and the window closes.
    for (const char* title : kEditorWindows) {
        if (ui::Form* editor = window.registry().find(title)) {
            // Held while it closes: its destroy routine may look at it.
            const std::shared_ptr<ui::Form> keep = editor->shared_from_this();
            keep->destroy();
            event.refuse = true;
            return;
        }
    }
}

// --- navigation ----------------------------------------------------------------------------------

void switch_main_page(ui::Form& window, int page) {
    switch (page) {
        case kCardPage:
            // The stock list loads only while it has no rows, which means on the first visit.
            // Later visits keep what it shows until 刷新.
            if (window.row_count(control::kStockList) == 0) {
                reload_level_price_list(window);
                reload_stock_list(window);
            }
            // While the stock editor is on its page 1, the price list reloads on every visit, so
            // on a first visit it is loaded twice.
            if (window.page(control::kStockEditorTabs) == 1) {
                reload_level_price_list(window);
            }
            break;
        case kFinancePage:
            load_sales_view(window);
            break;
        case kUserPage:
            reload_user_list(window);
            break;
        case kSettingsPage: {
            std::string text = engine::read_ad_text();
            // An empty ad text leaves the box as it was rather than clearing it.
            if (!text.empty()) {
                window.set_text(control::kAdBox, std::move(text));
            }
            break;
        }
        // The home, command and agent pages load nothing on a page change.
        default:
            break;
    }
}

void refresh_current_page(ui::Form& window) {
    // For finance this reloads the transfer file, not the sales view that a page change loads.
    // Home and settings have nothing to refresh.
    switch (window.page(kTabs)) {
        case kCardPage:
            reload_stock_list(window);
            break;
        case kAgentPage:
            reload_level_list(window);
            break;
        case kUserPage:
            reload_user_list(window);
            break;
        case kFinancePage:
            load_transfer_file(window);
            break;
        case kCommandPage:
            reload_command_list(window);
            break;
        default:
            break;
    }
}

void show_home_page(ui::Form& window) {
    window.set_page(kTabs, kHomePage);
    close_both_panels(window);
}

// The card page slides out only the stock panel and the command page only the command panel; every
// other page slides out both.
void show_card_page(ui::Form& window) {
    window.set_page(kTabs, kCardPage);
    close_panel_if_open(window, kStockPanel);
}

void show_command_page(ui::Form& window) {
    window.set_page(kTabs, kCommandPage);
    close_panel_if_open(window, kCommandPanel);
    // This call must follow set_page, because refresh_current_page picks its list from the current
    // tab.
    refresh_current_page(window);
}

void show_agent_page(ui::Form& window) {
    window.set_page(kTabs, kAgentPage);
    close_both_panels(window);
}

void show_finance_page(ui::Form& window) {
    window.set_page(kTabs, kFinancePage);
    close_both_panels(window);
}

void show_user_page(ui::Form& window) {
    window.set_page(kTabs, kUserPage);
    close_both_panels(window);
}

void show_settings_page(ui::Form& window) {
    window.set_page(kTabs, kSettingsPage);
    close_both_panels(window);
}

// --- timers and scrolling ------------------------------------------------------------------------

void step_panel_slide(ui::Form& window) {
    SlideState& state = slide_state();
    // The sliding window may differ from the window whose timer ticked. If it is destroyed or
    // closed, the ticking window's timer is stopped.
    const std::shared_ptr<ui::Form> sliding = state.window.lock();
    if (!sliding || !sliding->is_open()) {
        window.set_interval(kSlideTimer, 0);  // the window that slid is gone
        return;
    }
    const int left = sliding->control(state.panel).rect.left;
    if (state.opening) {
        // Each tick moves the panel by step + 1 while step grows by 3: from 745 it goes to 744,
        // 740, 733, 723, ... Once it reaches or passes 262, the next tick snaps it to exactly 262,
        // which close_panel_if_open needs in order to see it as open.
        if (left > kPanelOpenLeft) {
            sliding->set_left(state.panel, left - state.step - 1);
            state.step += 3;
            return;
        }
        sliding->set_left(state.panel, kPanelOpenLeft);
    } else {
        // A closing panel moves until its left edge reaches the window's width, then is parked 10
        // pixels past that width.
        const int width = sliding->rect().width;
        if (left < width) {
            sliding->set_left(state.panel, left + state.step + 1);
            state.step += 3;
            return;
        }
        sliding->set_left(state.panel, width + 10);
    }
    // The step is reset so the next slide starts again with a move of 1.
    state.step = 0;
    sliding->set_interval(kSlideTimer, 0);
}

void update_loading_label(ui::Form& window) {
    // Runs every 500 ms (the definition's interval) and rewrites the waiting text until
    // engine::data_ready() is true. Then it shows the finished text in green and stops 时钟2.
    if (!engine::data_ready()) {
        window.set_text(kLoadingLabel, "载入中");
        window.set_text_color(kLoadingLabel, ui::rgb(255, 80, 128));
        return;
    }
    window.set_text(kLoadingLabel, "载入完成");
    window.set_text_color(kLoadingLabel, ui::rgb(0, 181, 0));
    window.set_interval(kLoadingTimer, 0);
}

void scroll_menu_panel(ui::Form& window) {
    const ui::ControlState& bar = window.control(kMenuScrollBar);
    // travel is how far the content can move: 1341 - 421 = 920 with the definition's sizes. It is
    // widened to long long so its product with position cannot overflow int.
    const long long travel = static_cast<long long>(window.control(kMenuContent).rect.height) -
                             window.control(kMenuFrame).rect.height;
    // Whole numbers: the quotient of a floating-point 920 / 100 would truncate 460 to 459 at
    // position 50.
    const long long top = bar.range_max > 0 ? -(travel * bar.position / bar.range_max) : 0;
    window.set_top(kMenuContent, static_cast<int>(top));
}

}  // namespace settings
