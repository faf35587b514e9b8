// The settings page "设置" of the settings window (page 6 of 选择夹_主题框架, inside the
// scrolling 菜单_内容 that the frame defines): the seven groups with their check boxes and edit
// boxes over Config.ini [设置], the ad tail 广告.txt, and the sensitive words of 敏感词.ini with
// their editor panel.
// Each control saves by itself: a check box on its click ("真" / "假", and the settings the chat
// engine reads updated at once; the two product-list switches also reload the products), the
// purchase keyword on every change of its text, the other boxes when they lose focus (blanks of
// the quantity keyword stored as "\s"; an empty administrator password, and an opening balance
// that is no typed money amount (common/money_input.h, 0 allowed), are refused and the stored
// value shown again). A write that fails is reported with an OK box and changes nothing in memory.
// Filling the controls from the stored values (fill_settings_page, which load_settings reaches
// through the filler installed by install_settings_page_filler) raises no event, so opening the
// window never writes Config.ini.
// Sensitive words: a word holding "=", "[", "]" or a line break, or a replacement holding "[",
// "]" or a line break, is refused with an OK box (INI syntax would change them); "更改" moves the
// entry to the new word (the old key goes); after every change the list is read again from the
// file and the chat engine's table is reloaded. Every routine runs on the window thread.
#pragma once
#include <string>

#include "plugin/engine/stores/settings_store.h"
#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

// Appends the page's groups and controls (inside 菜单_内容, which the frame defines first) and
// their bindings.
void add_settings_page(ui::WindowDefinition& window);
// Adds the page's routines by the names its bindings use.
void add_settings_page_handlers(ui::Handlers& handlers);

// Refills the sensitive-word list from 敏感词.ini [敏感词], one row per key in file order.
void reload_sensitive_list(ui::Form& window);

// Shows the loaded settings and the text of 广告.txt in the page's controls without raising any
// event (no saving routine runs).
void fill_settings_page(ui::Form& window, const engine::Settings& loaded,
                        const std::string& ad_file_text);
// Installs the engine's settings-page filler: on whatever thread load_settings runs, it fills the
// open settings window on the window thread (and does nothing while no window thread runs).
void install_settings_page_filler();

}  // namespace settings
