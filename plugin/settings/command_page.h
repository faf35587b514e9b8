// The command page "导购" of the settings window (page 2 of 选择夹_主题框架) and the command
// editor in the slide panel 外形框_词库: the list of every command of 词库.ini (all keys of the
// section, whatever the file's size; stored "/转账-" shown as "/转账="), new / show / save /
// rename / delete, the fuzzy switch (模糊.ini), the keyword tips, and the two lexicon resets of the
// settings page ("清空导购", "还原默认导购").
// save_command is the one writer of commands made in the editor: the wizards and the
// system-commands window put a keyword and a reply into the editor's boxes and call it.
// Keywords are checked before anything is written (check_keyword). The editor sub-windows that
// change how a save behaves (no rename question while one is open) are found among the open
// windows, never kept in a flag. Every routine runs on the window thread with the main window.
// The page reads and writes the lexicons only through the lexicon store (engine lexicons.h:
// list_commands, set_command, delete_command, the fuzzy entries, clear and restore).
#pragma once
#include <string>
#include <string_view>

#include "ui/form.h"

namespace settings {

// Appends the page's controls (page 2 of 选择夹_主题框架), the editor panel's controls (inside
// 外形框_词库, which the frame defines) and the two reset buttons (inside 分组框_设置_基础1 of the
// settings page, defined before this is called), and their bindings.
void add_command_page(ui::WindowDefinition& window);
// Adds the page's routines by the names its bindings use.
void add_command_handlers(ui::Handlers& handlers);

// Refills the command list from 词库.ini (the default lexicon written first when the file is empty
// or missing) and sorts it by keyword.
void reload_command_list(ui::Form& window);

// Writes the command in the editor: keyword box 编辑框_命令_命令名 (the blanks typed around it
// dropped, "/转账=" amounts normalised to two decimals; the box shows the keyword as stored),
// reply box 编辑框_命令_内容, the list's current row and the keyword last loaded. With an editor
// sub-window open no rename question is asked. `replaced_key` (a key as stored) is the entry the
// save replaces: removed in the same step (engine::set_command). Refused keywords
// (check_keyword, and a "/转账=" amount that is no typed money amount above zero), replies
// the lexicon store refuses (too long once encoded) and replies with a charge tag "[$rmb=...]"
// whose amount is no typed money amount above zero write nothing and leave the editor open, with
// a message saying why. Then reloads the list, selects the saved row and slides the editor out.
// True when the command was written.
bool save_command(ui::Form& window, std::string_view replaced_key = {});
// Deletes the command of the list's current row (system commands refused with an OK box), its
// use counter, and reloads the list. True when a command was deleted.
bool delete_command(ui::Form& window);

// A keyword that may be stored: not empty after trimming blanks, no "=" (after the "/转账="
// mapping), no line break, not starting with "[" or ";". Otherwise shows an OK box saying why
// and returns false.
bool check_keyword(ui::Form& window, std::string_view keyword);
// False for the built-in commands (/红包 /好友 /失败 /无卡 /无效 /首次 商品 菜单).
bool is_user_command(std::string_view keyword);
// True when no stored command has this keyword: "/转账=" amounts compared after normalising to
// two decimals, ASCII letters compared without case, every key of 词库.ini seen.
bool keyword_is_free(std::string_view keyword);
// True while one of the editor sub-windows (transfer, free claim, discount wizards and the
// system-commands window) is open in the main window's registry.
bool editor_window_open(const ui::Form& window);
// Makes the first row whose column 0 equals `keyword` current (which loads it into the editor);
// false, and the selection unchanged, when no row does.
bool select_command(ui::Form& window, std::string_view keyword);

}  // namespace settings
