// Reply composition: every chat answer of the plug-in leaves through send_reply.
// send_reply (target, reply, account): nothing for an empty reply; the binding hint is appended
// for a chat without an account while 提示无法购买 is off; template parts are decoded (escape
// codec); a picture tag "[$img=path]" (any letter case) makes the answer that one picture; with
// 分条发卡 on, the card block (between two lines "- - - - - - - - - -") goes out as a second
// message (sent also when empty); each message is expanded for the account (the balance-charge
// tag, the variables [$卡密列表] [$时间] [$余额] [$消费] [$代理] [$代理列表] [$微信号], the code
// tags
// [$key=n] and [$key=n=m]) and filtered for sensitive words; the advertisement tail goes on the
// first message. The tags and variables are those of reply_tags.h.
// Literal parts of a Reply (customer fragments, issued codes) are never decoded, scanned for tags
// or variables, or filtered: they reach the chat byte for byte. Values put in for variables are
// filtered for sensitive words once and then kept as they are (never scanned again). Only the
// first match of each tag pattern is served.
// The code tags a reply serves (in both messages of a split reply) are checked together before any
// code is issued: when the product of a tag cannot issue what the served tags of that product ask
// for in all (a reply with [$key=1] and [$key=1=3] needs four codes of product 1), no code is
// issued and each served code tag is answered with the "/无卡" reply.
// A balance-charge tag "[$rmb=price]" is charged only when the balance covers the price AND the
// code tags can be issued; otherwise nothing is charged. Money is exact cents. A served charge tag
// (in either message of a split reply) whose price is no number or is negative (is_charge_price)
// serves nothing: no code is issued, nothing is charged, and the whole reply is the "/无卡" reply
// (as a plain text: its own tags are not served). A reply that holds literal parts (the codes a
// purchase has issued already, a customer's text) keeps them: the tag is dropped and its served
// code tags are answered with the "/无卡" reply.
// send_reply remembers, for about a minute, each text it sent to a chat, so that the robot's own
// account branch can recognise the echo of the plug-in's own answer (take_own_echo).
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "plugin/engine/chat/reply_text.h"
#include "plugin/engine/core/reply_tags.h"

namespace engine {

// Fixed texts of the composition.
inline constexpr const char* kBindingHint =
    "\r\n===========\r\n\xFA\xE4"
    "您未绑定微信号，暂时无法购买商品，请回复：绑定+微信号  进行账号绑定";
inline constexpr const char* kAdSeparator = "\r\n=====================\r\n";
inline constexpr const char* kAdPlaceholder = "可在：设置→自定义广告  中自定义（空留则无广告尾巴）";
inline constexpr const char* kCardBlockOpen = "- - - - - - - - - -\r\n";
inline constexpr const char* kCardBlockClose = "\r\n- - - - - - - - - -";

// LOCKS: the EngineLock (then the CardFolderLock) when the reply holds a charge or code tag, the
// echo memory's mutex, and calls the host. EXCLUDES every IniLock and the CardFolderLock unless
// the EngineLock is already held; the host must not wait on another thread that needs them.
void send_reply(const std::string& target, const Reply& reply, const std::string& account);

// Whether sending a reply of this template text (as stored, before decoding) would find the codes
// of every code tag it serves: the first [$key=n] and the first [$key=n=m] of the decoded text
// (of each message when 分条发卡 splits it), the quantities of one product added up, each product
// asked can_issue for its sum. This is the one check of whether a reply can deliver its codes:
// composition, the chat dispatcher and transfers all ask it. Changes nothing; callers that must not
// count or charge for a reply that cannot deliver ask it first, under the EngineLock they keep
// while sending.
// LOCKS: the EngineLock, then the CardFolderLock (through can_issue). REQUIRES: the EngineLock
// held from this check to the send when the answer decides a count or a charge.
bool code_tags_in_stock(std::string_view template_text);
// The codes that sending a reply of this template text would ask for, per product number, as
// code_tags_in_stock adds them up.
CodeDemand code_demand(std::string_view template_text);
// Whether every charge tag that sending a reply of this template text would serve (the first one
// of each message) holds a price (is_charge_price); true when it serves none. When it is false
// the reply answers "/无卡" and serves nothing: callers count no use and take no money for it.
// Reads only the settings (分条发卡).
bool charge_tags_priced(std::string_view template_text);

// The current local time as "MM月dd日HH时mm分ss秒".
std::string format_reply_time();

// True when send_reply sent `text` to `chat_id` within about the last 60 seconds and that send has
// not been claimed yet; the send is then claimed (a second call answers false). Line breaks (CR)
// and trailing blanks are ignored in the comparison.
// LOCKS: the echo memory's mutex only.
bool take_own_echo(const std::string& chat_id, const std::string& text);
// Sends a text as it stands (no composition) and remembers it like the replies, so that its echo
// is recognised too (the mass-message worker's sends).
// LOCKS: the echo memory's mutex, after the host call returns (never across it).
void send_plain_text(const std::string& chat_id, const std::string& text);

// Test seam: the clock of the echo memory (an empty function restores the steady clock), and a
// way to forget every remembered send.
using EchoClock = std::function<std::chrono::steady_clock::time_point()>;
void set_echo_clock(EchoClock clock);
void forget_own_echoes();

}  // namespace engine
