// The agent-level page "代理" of the settings window (page 3 of 选择夹_主题框架): the list of the
// levels of 代理.ini (one row per section line, in file order: number, 等级, 折扣, 额度), the level
// editor panel (add / modify, written as typed; the quota must be a typed money amount, 0
// allowed), delete, restore of the six default levels, the editor's tips, the purchase help of
// the settings page's "代理设置" group, and the level prices of every product recomputed on
// request (engine::computed_level_price, the one money rule).
// A level is its section number: "修改" writes the section named in the row's column 0 (and only
// when that section still has a 等级), "添加" the section one above the largest numeric one.
// Deleting level N moves everything that points at a level above it down by one: users'
// 代理 (those at N go to "1"), the levels' 等级 / 折扣 / 额度 and each product's [vip] price; the
// last section and the last [vip] key go. Every add, change, delete and restore ends with the
// page's refresh (level list text, level-price list, level list, users' level choice); the levels
// store (agent_levels.h) makes every change under its locks, so no chat sees half of a
// renumbering, and loads the products again, so every level has its product list at once.
// The level choice of the users page (组合框_用户_更改代理) is filled only while the window
// defines it. Every routine runs on the window thread with the main window.
#pragma once
#include <string>
#include <string_view>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

// Appends the page's controls (page 3 of 选择夹_主题框架) and the purchase-help button inside
// 分组框_设置_基础2 of the settings page (defined before this is called), and their bindings.
void add_agent_level_page(ui::WindowDefinition& window);
// Adds the page's routines by the names its bindings use.
void add_agent_level_handlers(ui::Handlers& handlers);

// Refills the level list from 代理.ini (defaults "无", "10", "0" for missing keys).
void reload_level_list(ui::Form& window);
// Refills 组合框_用户_更改代理 from the level list: text column 1, item value column 0 as a whole
// number. Does nothing while the window has no such control.
void fill_change_level_combo(ui::Form& window);

// Writes every listed product's price for `level` into its [vip] section (base price x the
// level's factor, to the cent; engine::set_level_prices). False when a product file could not be
// written (the others are written all the same).
bool apply_level_prices(std::string_view level);

}  // namespace settings
