// The chat engine's front door for three host events: a private message, a friend request and a
// red packet. Each body holds the engine lock for its whole run (the friend request releases it
// across its pause) and answers through send_reply.
// handle_private_message_body: direction "1" is a message of the contact; an empty direction is
//   ignored (nothing happens); any other value is a text the robot's own account wrote into the
//   chat, handled only when it is not an echo of the plug-in's own send (take_own_echo).
//   Contact messages are tested in a fixed order: binding, no account, the new-friend system text,
//   use-limited and charged lexicon commands, level purchase, card purchase with and without a
//   quantity, administrator password, administrator menu, lexicon reply. Texts of the robot's
//   account: first-use notice, password, recharge, mass messages, quick administration,
//   deduction, replacement card, remark refresh, administrator menu, transfer received.
//   A message with an empty chat id (a null pointer from the host) is ignored as well.
// Texts a customer or the operator typed (names, nicknames, amounts) reach the chat literally.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace engine {

// LOCKS: the EngineLock for the whole run. EXCLUDES every IniLock, the CardFolderLock and the
// snapshots' writer mutexes (handlers on other threads hold the EngineLock and wait for them).
void handle_private_message_body(const std::string& direction, const std::string& chat_id,
                                 const std::string& text, const std::string& nickname);
// chat_id: the requester; second: the account the reply is composed for; fifth: the host's
// acceptance ticket for Add_friend. Does nothing while automatic acceptance is off, nor for an
// empty chat id (no requester).
// LOCKS: the EngineLock, released across the greeting's pause and taken again. EXCLUDES as
// handle_private_message_body.
void handle_friend_request_body(const std::string& chat_id, const std::string& second,
                                const std::string& fifth);
// Answers the lexicon reply "/红包" to the sender, composed for the account `second`.
// LOCKS: the EngineLock. EXCLUDES as handle_private_message_body.
void handle_red_packet_body(const std::string& sender, const std::string& second);

// The text with every `keyword`, then every " ", then every "+" removed (case-sensitive):
// ("充值+10", "充值") -> "10".
std::string amount_after_keyword(const std::string& text, const std::string& keyword);
// The answer to the robot's "充值"/"扣款" (keyword) with an amount that is not a typed money
// amount above zero (common/money_input.h: zero, negative, missing, "1e309", "10.005", a unit):
// nothing is changed. Worded as the administrator menu's format error:
// "您输入的格式错误，请输入：\r\n" keyword "+金额\r\n(如：" keyword "50)".
std::string amount_format_error(std::string_view keyword);

// The pause between accepting a friend and greeting it (1000 ms; tests shorten it).
void set_friend_greeting_delay(std::chrono::milliseconds delay);

// Fixed texts of the dispatcher.
inline constexpr const char* kAlreadyBoundReply = "您已经绑定过账号了，无需再次绑定。";
inline constexpr const char* kUseLimitReply = "抱歉，您回复该命令的次数已达上限。";
inline constexpr const char* kLevelPurchaseOffReply = "当前未开启代理购买功能，请联系客服开启。";
inline constexpr const char* kWrongProductReply = "您输入的卡密名称有误\r\n";
inline constexpr const char* kWrongQuantityReply = "您输入的购买数量有误";
inline constexpr const char* kMassStartedReply =
    "已经开始群发消息了，您可以发送：\r\n停止群发\r\n暂停继续群发\r\n群发状态";
// The mass run could not be started (its text could not be stored or no worker started).
inline constexpr const char* kMassNotStartedReply = "群发消息启动失败，请稍后再试";
inline constexpr const char* kMassStoppedReply = "群发消息任务已经停止";
inline constexpr const char* kMassResumedReply = "继续群发中";
inline constexpr const char* kMassPausedReply =
    "暂停群发，您可再次发送：暂停继续群发\r\n（继续之前的群发）";

// The administrator menu (257 bytes), the first-use notice (300 bytes) and the quick
// administration text (260 bytes). The emoji are characters of the GBK user-defined area:
// AC F3, FA E3, FA E4, F8 BF and AA F7.
inline constexpr const char* kAdminMenuText =
    "\xAC\xF3\xAC\xF3管理功能开启\xAC\xF3\xAC\xF3\r\n"
    "\xFA\xE3菜单\r\n（显示管理功能）\r\n"
    "\xFA\xE3卡密\r\n（管理卡密）\r\n"
    "\xFA\xE3用户\r\n（管理用户）\r\n"
    "\xFA\xE4命令\r\n（改/添/删 命令）\r\n"
    "\xFA\xE3收入\r\n（查看今日收入）\r\n"
    "\xFA\xE4设置\r\n（管理设置）\r\n"
    "\xFA\xE3刷新绑定\r\n（手动备注后刷新）\r\n"
    "\xFA\xE3管理功能\r\n（查看快捷管理菜单）\r\n"
    "\xF8\xBF退出\r\n（退出管理功能）";
inline constexpr const char* kFirstUseNotice =
    "\xAA\xF7\xAA\xF7由于首次使用本机器人，请仔细阅读本消息：\r\n\r\n"
    "请对已有好友进行昵称备注，否则其有可能无法正常购买。\r\n"
    "机器人会自动提示已有好友手动备注，新好友会自动备注，所以您只需对重要好友备注即可。\r\n"
    "\r\n\r\n发送：\r\n"
    "\xFA\xE3管理功能\r\n（查看快捷管理功能）\r\n\r\n"
    "\xFA\xE3管理员密码（软件中查看）\r\n（激活高级管理，可手机补卡等操作）\r\n\r\n";
inline constexpr const char* kQuickAdminText =
    "\xAC\xF3\xAC\xF3快捷管理功能\xAC\xF3\xAC\xF3\r\n"
    "\xFA\xE3刷新备注\r\n（手动备注后务必执行）\r\n"
    "\xFA\xE3充值+金额\r\n（收到给接受方充值）\r\n"
    "\xFA\xE3扣款+金额\r\n（收到给接受方扣款）\r\n"
    "\xFA\xE3补卡+卡密序号\r\n（收到给接受方补卡）\r\n"
    "\xFA\xE3群发消息+群发内容\r\n（给所有好友及群发消息）\r\n\r\n\r\n"
    "（仅限机器人手机端）\r\n（直接发给用户即可）";

}  // namespace engine
