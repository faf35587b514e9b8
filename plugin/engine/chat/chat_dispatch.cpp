// The private-message dispatcher (contact and robot's own account), friend requests and red
// packets.
#include "plugin/engine/chat/chat_dispatch.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "common/text_helpers.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/purchase_command.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/chat/reply_text.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"

namespace engine {
namespace {

constexpr std::string_view kContactDirection = "1";
constexpr std::string_view kBindCommand = "绑定";
constexpr std::string_view kNewFriendText = "现在可以开始聊天了。";

std::atomic<long long>& friend_greeting_delay_ms() {
    return chat_state().friend_greeting_delay_ms;
}

std::string lexicon(std::string_view key) {
    std::string command(key);
    return lookup_lexicon(command);
}

// The lexicon reply of a chat text: the exact entry, else the product description, else the
// "/无效" reply. Transfer rules (is_transfer_rule_key) are served only for transfers, so for chat
// they count as no entry.
std::string chat_lexicon_reply(const std::string& text) {
    const auto products = product_table().get();
    const bool show_level_prices = settings()->show_level_prices;
    if (is_transfer_rule_key(text)) {
        return describe_product(text, *products, show_level_prices);
    }
    std::string command = text;
    return lookup_reply(command, *products, show_level_prices);
}

// Whether composing `reply` for `account` will deliver what its tags promise: the charge tag holds
// a price and the balance covers it, and every product of the code tags has the codes they ask
// for together. Nothing is changed.
bool reply_can_be_served(std::string_view reply, const std::string& account) {
    if (!charge_tags_priced(reply)) {
        return false;  // answered with the "/无卡" reply
    }
    if (const auto charge = first_tag(reply, TagKind::charge)) {
        if (read_balance(account) < parse_money(charge->value)) {
            return false;
        }
    }
    return code_tags_in_stock(reply);
}

void reply_to(const std::string& chat_id, const Reply& reply, const std::string& account) {
    send_reply(chat_id, reply, account);
}

// ---------------------------------------------------------------------------------------------
// Messages of the contact

void bind_contact(const std::string& chat_id, const std::string& text) {
    if (!lookup_account(chat_id).empty()) {
        reply_to(chat_id, Reply(kAlreadyBoundReply), {});
        return;
    }
    const std::string name = gbk::replace_all(text, kBindCommand, "");
    const AccountResult<void> bound = bind_account(chat_id, name);
    if (bound) {
        reply_to(chat_id, Reply("绑定：").literal(name).add("成功，您现在可以正常购物了！"), {});
    } else {
        reply_to(chat_id, Reply(bind_refusal_reply(bound.error())), {});
    }
}

void answer_unbound_contact(const std::string& chat_id, const std::string& text) {
    std::string reply = match_fuzzy(text);
    if (reply.empty()) {
        reply = chat_lexicon_reply(text);
    }
    // Codes, counted and charged replies need an account: such a reply, like the "/无效" one,
    // becomes the first-contact reply.
    if (reply == lexicon("/无效") || holds_service_tag(reply)) {
        reply = lexicon("/首次");
    }
    reply_to(chat_id, Reply(reply), {});
}

bool is_new_friend_text(std::string_view text) {
    return text.size() >= kNewFriendText.size() &&
           gbk::is_char_boundary(text, text.size() - kNewFriendText.size()) &&
           text.substr(text.size() - kNewFriendText.size()) == kNewFriendText;
}

// A use-limited command: served while the account's count is below the limit, and counted only
// when the reply delivers (a charge the balance covers, codes in stock).
void serve_limited(const std::string& chat_id, const std::string& text, const std::string& reply,
                   const ReplyTag& tag, const std::string& account) {
    const int used = read_use_count(text, account);
    const int limit = numbers::to_int(tag.value);
    if (used >= limit) {
        reply_to(chat_id, Reply(kUseLimitReply), account);
        return;
    }
    const std::string served = gbk::replace_all(reply, tag.whole, "");
    if (!reply_can_be_served(served, account)) {
        reply_to(chat_id, Reply(served), account);  // its own refusal; no use is counted
        return;
    }
    if (!increment_use_count(text, account)) {
        // A count that cannot be kept would let the command be used without limit.
        reply_to(chat_id, Reply(kUseLimitReply), account);
        return;
    }
    reply_to(chat_id, Reply(served), account);
}

// The product number named by a purchase, read in this order: the number of the product with
// exactly that name (a name may be or begin with digits, as "7天卡" does); otherwise a whole
// number, typed with leading zeros or blanks around it as a customer may ("01", " 2 "); "0"
// (no product) for anything else, a text that merely begins with digits ("2张") included. A
// whole number that is no product's passes on as it is and is answered by the sale.
std::string product_number_of(const std::string& named) {
    const std::string by_name = find_product_number(named);
    if (by_name != "0") {
        return by_name;
    }
    return typed_whole_number(named).value_or("0");
}

void sell(const std::string& chat_id, const std::string& named, int quantity,
          const std::string& account, bool check_quantity) {
    const std::string number = product_number_of(named);
    if (number == "0") {
        reply_to(chat_id, Reply(kWrongProductReply).literal(product_list_for_user(account)),
                 account);
        return;
    }
    if (check_quantity && quantity < 1) {
        reply_to(chat_id, Reply(kWrongQuantityReply), account);
        return;
    }
    reply_to(chat_id, sell_card_codes(number, account, PurchaseMode::from_balance, quantity),
             account);
}

// Steps 8 and 9: a purchase with or without a quantity. False when the text is no purchase.
// The text is split by the keywords in linear time (purchase_command.h), so that a long message
// costs no more than reading it.
bool try_purchase(const std::string& chat_id, const std::string& text, const std::string& account) {
    const auto current = settings();
    // An empty keyword would make every message a purchase.
    const std::optional<PurchaseCommand> command =
        split_purchase_command(text, current->purchase_keyword, current->quantity_keyword);
    if (!command) {
        return false;
    }
    if (command->with_quantity) {
        sell(chat_id, command->product, numbers::to_int(command->quantity), account, true);
    } else {
        sell(chat_id, command->product, 1, account, false);
    }
    return true;
}

void handle_contact_message(const std::string& chat_id, const std::string& text,
                            const std::string& nickname) {
    if (gbk::starts_with(text, kBindCommand)) {
        bind_contact(chat_id, text);
        return;
    }
    const std::string account = lookup_account(chat_id);
    if (account.empty()) {
        answer_unbound_contact(chat_id, text);
        return;
    }
    if (is_new_friend_text(text)) {
        reply_to(chat_id, Reply(lexicon("/好友")), account);
        return;
    }
    // A record that cannot be made now is tried again at the next message; nothing below
    // depends on it (a balance stored meanwhile is never overwritten by the record).
    static_cast<void>(ensure_user_record(nickname, account));

    const std::string exact = chat_lexicon_reply(text);
    if (const auto limit = first_tag(exact, TagKind::use_limit)) {
        serve_limited(chat_id, text, exact, *limit, account);
        return;
    }
    // A charge tag without a price is answered by the composition ("/无卡"), not as a balance
    // too low.
    if (const auto charge = first_tag(exact, TagKind::charge);
        charge && charge_tags_priced(exact)) {
        const std::string balance = read_user_value(account, "余额");
        if (parse_money(balance) < parse_money(charge->value)) {
            reply_to(chat_id,
                     Reply("抱歉，该命令收费，余额不足\r\n价格：")
                         .literal(charge->value)
                         .add("\r\n余额：")
                         .literal(balance),
                     account);
            return;
        }
    }

    if (gbk::contains(text, "升级")) {
        if (settings()->auto_upgrade) {
            reply_to(chat_id, Reply(kLevelPurchaseOffReply), account);
        } else {
            const std::string level = gbk::replace_all(gbk::replace_all(text, " ", ""), "升级", "");
            // The quota charged is the level's row of 代理.ini: a level deletion left half done
            // is finished first, or no level is sold.
            reply_to(chat_id,
                     Reply(level_numbers_settled() ? buy_level_upgrade(account, level)
                                                   : std::string(kLevelFailedReply)),
                     account);
        }
        return;
    }
    if (try_purchase(chat_id, text, account)) {
        return;
    }
    if (admin_password_matches(text)) {
        set_admin_chat_id(chat_id);
        reply_to(chat_id, Reply(kAdminMenuText), account);
        return;
    }
    const std::string admin = admin_chat_id();
    if (!admin.empty() && chat_id == admin) {
        const Reply answer = handle_admin_command(text);
        if (!answer.empty()) {
            reply_to(chat_id, answer, account);
            return;
        }
    }
    std::string reply = match_fuzzy(text);
    if (reply.empty()) {
        reply = exact;
    }
    reply_to(chat_id, Reply(reply), account);
}

// ---------------------------------------------------------------------------------------------
// Texts of the robot's own account

// Recharge (credit) or deduction typed into a customer's chat.
void change_chat_balance(const std::string& chat, const std::string& text,
                         const std::string& nickname, bool credit) {
    const char* keyword = credit ? "充值" : "扣款";
    const std::string who = lookup_account(chat);
    if (who.empty()) {
        reply_to(chat,
                 Reply("未对：").literal(nickname).add(credit ? "设置备注，充值失败！"
                                                              : "设置备注，扣款失败！"),
                 {});
        return;
    }
    const auto typed = money_input::parse_typed_money(amount_after_keyword(text, keyword),
                                                      money_input::Zero::refused);
    if (!typed.ok()) {
        // As the administrator menu: an amount that is not a typed amount above zero is a format
        // error ("充值-5" must not take money away, nor "扣款-5" add it, nor "充值1e309" credit
        // its leading 1); nothing is changed.
        reply_to(chat, Reply(amount_format_error(keyword)), {});
        return;
    }
    const Cents amount = *typed;
    // The record first, so that a later first message cannot set up the user over the credit (a
    // record that cannot be made does not stop it: create_user never overwrites a balance).
    static_cast<void>(ensure_user_record(nickname, who));
    const AccountResult<Cents> balance =
        credit ? add_balance(who, amount) : subtract_balance(who, amount);
    const char* outcome = balance ? (credit ? "充值成功，当前余额：" : "扣款成功，当前余额：")
                                  : (credit ? "充值失败，当前余额：" : "扣款失败，当前余额：");
    reply_to(chat, Reply(outcome).literal(read_user_value(who, "余额", "0")), {});
}

void toggle_mass(const std::string& chat) {
    reply_to(chat, Reply(toggle_mass_message() ? kMassResumedReply : kMassPausedReply), {});
}

void replacement_card(const std::string& chat, const std::string& text) {
    const std::string number = amount_after_keyword(text, "补卡");
    PurchaseStatus status = PurchaseStatus::failed;
    const Reply codes = issue_card_codes(number, "补卡", PurchaseMode::paid, 1, &status);
    // A refusal (no such product, no usable code, a failed write) is not announced as a success.
    Reply reply(status == PurchaseStatus::issued ? "补卡成功，卡密如下：\r\n" : "补卡失败：\r\n");
    reply_to(chat, reply.append(codes), {});
}

void handle_own_message(const std::string& chat, const std::string& text,
                        const std::string& nickname) {
    // The plug-in's own replies come back as texts of the robot's account: never act on them.
    if (take_own_echo(chat, text)) {
        return;
    }
    if (read_setting(setting_key::kFirstUse) != "1") {
        reply_to(chat, Reply(kFirstUseNotice), {});
        write_setting(setting_key::kFirstUse, "1");
    }
    if (admin_password_matches(text)) {
        set_admin_chat_id(chat);
        reply_to(chat, Reply(kAdminMenuText), {});
        return;
    }
    if (gbk::contains(text, "充值")) {
        change_chat_balance(chat, text, nickname, true);
        return;
    }
    if (gbk::contains(text, "群发消息")) {
        // A run that could not start (the text not stored, no worker) is not announced.
        const bool started = control_mass_message(gbk::replace_all(text, "群发消息", ""), true);
        reply_to(chat, Reply(started ? kMassStartedReply : kMassNotStartedReply), {});
        return;
    }
    if (text == "停止群发") {
        control_mass_message({}, false);
        reply_to(chat, Reply(kMassStoppedReply), {});
        return;
    }
    if (text == "群发状态") {
        reply_to(chat, Reply().literal(mass_message_status()), {});
        return;
    }
    if (text == "暂停群发" || text == "继续群发") {
        toggle_mass(chat);
        return;
    }
    if (text == "管理功能") {
        reply_to(chat, Reply(kQuickAdminText), {});
        return;
    }
    if (gbk::contains(text, "扣款")) {
        change_chat_balance(chat, text, nickname, false);
        return;
    }
    if (gbk::contains(text, "补卡")) {
        replacement_card(chat, text);
        return;
    }
    if (text == "刷新备注") {
        refresh_remark_table();
        reply_to(chat, Reply("刷新成功，共有：" + std::to_string(remark_table()->size()) + "人。"),
                 {});
        return;
    }
    const std::string admin = admin_chat_id();
    if (!admin.empty() && chat == admin) {
        const Reply answer = handle_admin_command(text);
        if (!answer.empty()) {
            reply_to(chat, answer, {});
            return;
        }
    }
    if (gbk::contains(text, "<transferid>")) {
        const std::string id =
            helpers::text_between(text, "<transferid><![CDATA[", "]]></transferid>");
        if (!id.empty()) {
            // The receipt mark is bookkeeping only: nothing is served on it and nobody waits for
            // it, so a mark that cannot be written is left out.
            static_cast<void>(mark_transfer_received(id));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Friend requests

// The time stamp one second after `stamp` ("yyyyMMddHHmmss").
std::string next_second(const std::string& stamp) {
    if (stamp.size() != 14) {
        return helpers::make_timestamp();
    }
    platform::LocalDateTime fields;
    fields.year = numbers::to_int(stamp.substr(0, 4));
    fields.month = numbers::to_int(stamp.substr(4, 2));
    fields.day = numbers::to_int(stamp.substr(6, 2));
    fields.hour = numbers::to_int(stamp.substr(8, 2));
    fields.minute = numbers::to_int(stamp.substr(10, 2));
    fields.second = numbers::to_int(stamp.substr(12, 2));
    const std::optional<double> date = helpers::local_to_date(fields);
    if (!date) {
        return helpers::make_timestamp();
    }
    return helpers::format_date_time(*date + 1.0 / 86400.0, "yyyyMMdd", "HHmmss");
}

// Binds the new friend to a fourteen-digit time stamp that no other account has: now, or the
// next free second when friends arrive faster than one a second. A contact that is already bound
// keeps its account (and gets its remark back), so its balance stays with it.
std::string bind_new_friend(const std::string& chat_id) {
    const std::string bound = lookup_account(chat_id);
    if (!bound.empty()) {
        host()->change_name(chat_id, bound);
        return bound;
    }
    std::string name = helpers::make_timestamp();
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const AccountResult<void> attempted = bind_account(chat_id, name);
        if (attempted || attempted.error().code != AccountError::Code::name_taken) {
            break;
        }
        name = next_second(name);
    }
    return name;
}

}  // namespace

std::string amount_format_error(std::string_view keyword) {
    const std::string word(keyword);
    return "您输入的格式错误，请输入：\r\n" + word + "+金额\r\n(如：" + word + "50)";
}

std::string amount_after_keyword(const std::string& text, const std::string& keyword) {
    return gbk::replace_all(gbk::replace_all(gbk::replace_all(text, keyword, ""), " ", ""), "+",
                            "");
}

void set_friend_greeting_delay(std::chrono::milliseconds delay) {
    friend_greeting_delay_ms().store(delay.count());
}

void handle_private_message_body(const std::string& direction, const std::string& chat_id,
                                 const std::string& text, const std::string& nickname) {
    if (direction.empty()) {
        return;  // a missing flag never grants the robot's powers
    }
    if (chat_id.empty()) {
        return;  // no chat to answer or to bind (the host passed no id)
    }
    EngineLock lock;
    if (direction == kContactDirection) {
        handle_contact_message(chat_id, text, nickname);
    } else {
        handle_own_message(chat_id, text, nickname);
    }
}

void handle_friend_request_body(const std::string& chat_id, const std::string& second,
                                const std::string& fifth) {
    if (chat_id.empty()) {
        return;  // nobody to befriend, bind or greet (the host passed no requester)
    }
    std::string name;
    {
        EngineLock lock;
        if (!settings()->auto_accept_friends) {
            return;
        }
        host()->add_friend(chat_id, fifth);
        name = bind_new_friend(chat_id);
    }
    // The pause holds no lock: other chats go on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(friend_greeting_delay_ms().load()));
    EngineLock lock;
    send_reply(chat_id, Reply(lexicon("/好友")).add("\r\n已经自动为您绑定：").literal(name),
               second);
}

void handle_red_packet_body(const std::string& sender, const std::string& second) {
    EngineLock lock;
    send_reply(sender, Reply(lexicon("/红包")), second);
}

}  // namespace engine
