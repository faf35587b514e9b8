// The administrator menu over chat. Every message of the administrator chat is first offered to
// handle_admin_command, which answers the top-level commands (菜单 退出 刷新绑定 卡密 用户 命令
// 设置 管理功能, and 收入 with today's ".hj" file), runs the card menu (choose a product, then add
// codes, rename, price, notes or a level price) and the user menu (user list pages, add to or
// deduct from a balance, show a balance, change a level). A chosen edit or function takes every
// further message as its input until a top-level word (the message's first word) leaves it and
// runs as that command; its prompt says so. It returns the reply, or an empty reply when the
// message is no administrator command (the dispatcher then goes on).
// The menu state lives in memory, guarded by the engine lock; the chosen product is remembered
// by its file name, so a product list that changed meanwhile never redirects an edit.
// Prices and balance changes the administrator types are typed money amounts above zero
// (common/money_input.h): a number not above zero is "您填写的价格错误", any other text that is not
// such an amount the menu's format error; nothing is written then. A new price or new notes take
// the product's direct-transfer rule with them (direct_transfer.h); a price whose transfer key
// another command holds is refused with the settings window's message for it.
// Texts the administrator typed and values read from the stores are literal parts of the reply.
#pragma once
#include <string>
#include <vector>

#include "plugin/engine/chat/reply_text.h"

namespace engine {

// LOCKS: the EngineLock (then, for the card menu, the CardFolderLock and product files'
// IniLocks; user.ini's for the user menu). EXCLUDES every IniLock and the CardFolderLock unless
// the EngineLock is already held.
Reply handle_admin_command(const std::string& text);

// The words of the message split at " ", with four "空" appended when there are at most four.
std::vector<std::string> split_admin_words(const std::string& text);

// Rebuilds the user list pages from one read of user.ini: ten users a page, each page the header
// "号码   昵称  代理  余额\r\n" and one line "account 昵称 代理 余额\r\n" per user.
// LOCKS: the EngineLock, then user.ini's IniLock. EXCLUDES user.ini's IniLock unless the
// EngineLock is already held.
void build_user_pages();
// The pages built last (tests, and the list command).
// LOCKS: the EngineLock.
std::vector<std::string> user_pages();

// Back to no menu, no product, no function, no pages (a plug-in load; tests).
// LOCKS: the EngineLock.
void reset_admin_menu();

}  // namespace engine
