// The users page "用户" of the settings window (page 5 of 选择夹_主题框架): the customer records
// of user.ini, one row per section in file order (昵称, 微信号, the level's 等级 from 代理.ini,
// 余额, 消费, 备注, and the section name in column 6; "[未知]" or "0" for a missing key, "[未知]"
// for a level without 等级), the right-click menu that changes the level, the balance or the remark
// of every selected row or deletes them, and the sort by any column (one direction shared by
// every column, flipped at each click, kept for the life of the process).
// Edits start from the current row and write to every selected row's own section (column 6),
// as deleting does; a row whose record is gone meanwhile is left alone (no half record is made).
// A typed balance must be a typed money amount (common/money_input.h, 0 allowed), stored as
// typed; anything else is refused with an OK box and writes nothing. A typed remark loses its
// "[" and "]" and is otherwise stored as typed. An empty text (or a cancelled box) changes
// nothing. Every change goes to user.ini at
// once, in one synced rewrite under the EngineLock (accounts.h), so the next chat sees it; the
// list is updated in place, not reloaded (deleting reloads it).
// Every routine runs on the window thread with the main window.
#pragma once
#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

// Appends the page's controls (page 5 of 选择夹_主题框架: the list, its hint, the hidden level
// panel with the level choice 组合框_用户_更改代理 that agent_level_page.h fills) and bindings.
void add_user_page(ui::WindowDefinition& window);
// Adds the page's routines by the names its bindings use.
void add_user_page_handlers(ui::Handlers& handlers);

// Refills the user list from user.ini.
void reload_user_list(ui::Form& window);

}  // namespace settings
