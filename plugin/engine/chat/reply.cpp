// Reply composition. A Reply is flattened into one working text in which every literal part (and
// every 0x1A byte of template text) stands as a placeholder 0x1A <index> 0x1A; decoding, the tag
// patterns, the card-block split, the variables and the sensitive words all run on that text, so
// that they never see a literal's bytes, and the literals are put back at the very end. 0x1A is
// below 0x40, so it is never the second byte of a double-byte character, and no token, tag,
// marker or variable holds it or a digit next to it.
#include "plugin/engine/chat/reply.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "common/text_helpers.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stock_deletion.h"

namespace engine {

namespace {

constexpr char kMarkByte = '\x1A';
constexpr std::string_view kMark = "\x1A";

constexpr std::string_view kChargedNote = "\r\n( 扣除余额：";
constexpr std::string_view kTransferNote = "\r\n( 请转账：";
constexpr std::string_view kNoteEnd = " )";
constexpr std::string_view kNoBalanceText = "余额不足";
constexpr std::string_view kLevelDiscountText = "   默认折扣：";

// The one check of whether a reply can deliver: the served code tags of the texts (the messages
// of one reply) can all be issued, the quantities of one product added up over every text. While
// a stock deletion is unfinished no code tag delivers (its number may name another product).
bool demand_in_stock(const CodeDemand& wanted) {
    if (!wanted.empty() && stock_deletion_unfinished()) {
        return false;  // the lexicons' product numbers may not be key.ini's yet
    }
    return std::all_of(wanted.begin(), wanted.end(), [](const auto& entry) {
        return can_issue(entry.first,
                         static_cast<int>(std::clamp<std::int64_t>(entry.second, 0, INT_MAX)));
    });
}

// The two messages of a reply that 分条发卡 splits: the text without its card block, and the
// block.
struct SplitMessages {
    std::string rest;
    std::string block;
};
SplitMessages split_messages(const std::string& text) {
    SplitMessages messages;
    messages.block = helpers::text_between(text, kCardBlockOpen, kCardBlockClose);
    messages.rest =
        gbk::replace_all(text, std::string(kCardBlockOpen) + messages.block + kCardBlockClose, "");
    return messages;
}

// The charge tag that the expansion of a message serves (its first), if any, holds a price.
bool served_charge_priced(std::string_view text,
                          const std::function<std::string(std::string_view)>& plain_value) {
    const auto tag = first_tag(text, TagKind::charge);
    return !tag || is_charge_price(plain_value(tag->value));
}

bool codes_available(std::initializer_list<const std::string*> texts) {
    CodeDemand wanted;
    for (const std::string* text : texts) {
        add_code_demand(*text, wanted);
    }
    return demand_in_stock(wanted);
}

// One composition: the literal table, the settings and the word table of the moment.
class Composer {
  public:
    explicit Composer(const std::string& account) : account_(account), settings_(settings()) {
        if (settings_->sensitive_words) {
            words_ = sensitive_words().get();
        }
    }

    const Settings& config() const { return *settings_; }

    // The placeholder of a new literal part.
    std::string literal(std::string text) {
        std::string mark(kMark);
        mark += std::to_string(literals_.size());
        mark += kMark;
        literals_.push_back(std::move(text));
        return mark;
    }

    // Appends template text; a 0x1A byte in it becomes a literal of its own, so that every 0x1A
    // of the working text belongs to a placeholder.
    void append_template(std::string_view text, std::string& out) {
        std::size_t pos = 0;
        for (std::size_t mark = gbk::find(text, kMark); mark != gbk::npos;
             mark = gbk::find(text, kMark, pos)) {
            out.append(text.substr(pos, mark - pos));
            out += literal(std::string(kMark));
            pos = mark + 1;
        }
        out.append(text.substr(pos));
    }

    std::string flatten(const Reply& reply) {
        std::string out;
        for (const Reply::Part& part : reply.parts()) {
            if (part.literal) {
                carries_literals_ = true;
                out += literal(part.text);
            } else {
                append_template(part.text, out);
            }
        }
        return out;
    }

    // The working text with every placeholder replaced by its literal's bytes.
    std::string restore(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t open = gbk::find(text, kMark, pos);
            if (open == gbk::npos) {
                break;
            }
            out.append(text.substr(pos, open - pos));
            const std::size_t close = gbk::find(text, kMark, open + 1);
            std::size_t index = 0;
            bool valid = close != gbk::npos && close > open + 1 && close - open <= 10;
            for (std::size_t i = open + 1; valid && i < close; ++i) {
                valid = text[i] >= '0' && text[i] <= '9';
                index = index * 10 + static_cast<std::size_t>(text[i] - '0');
            }
            if (valid && index < literals_.size()) {
                out += literals_[index];
                pos = close + 1;
            } else {
                out += kMarkByte;
                pos = open + 1;
            }
        }
        out.append(text.substr(pos));
        return out;
    }

    // The sensitive-word rows in order over a plain text (the rows' replacements are visible to
    // the rows after them).
    std::string filter(std::string text) const {
        if (words_) {
            for (const WordPair& row : *words_) {
                if (gbk::contains(text, row.word)) {
                    text = gbk::replace_all(text, row.word, row.text);
                }
            }
        }
        return text;
    }

    // filter() over every stretch of template text between placeholders.
    std::string filter_template(const std::string& text) {
        if (!words_ || words_->empty()) {
            return text;
        }
        std::string out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t open = gbk::find(text, kMark, pos);
            if (open == gbk::npos) {
                open = text.size();
            }
            append_template(filter(text.substr(pos, open - pos)), out);
            if (open == text.size()) {
                break;
            }
            const std::size_t close = gbk::find(text, kMark, open + 1);
            const std::size_t end = close == gbk::npos ? text.size() : close + 1;
            out.append(text, open, end - open);
            pos = end;
        }
        return out;
    }

    // A value put in for a variable or a tag: filtered once, then literal.
    std::string value(std::string text) { return literal(filter(std::move(text))); }

    // The out-of-stock reply as one value: filtered, never expanded (no tag of it is served).
    std::string no_stock_value() {
        std::string command = kNoStockCommand;
        return value(lookup_lexicon(command));
    }

    // True when the reply holds literal parts (codes already issued, a customer's text).
    bool carries_literals() const { return carries_literals_; }

    // The charge tag this message would serve, if any, holds a price (its literal parts put
    // back).
    bool charge_priced(std::string_view text) const {
        return served_charge_priced(text, [this](std::string_view v) { return restore(v); });
    }

    // A purchase's answer put in for a code tag: its literal parts (the codes) stay as they are,
    // its template parts (markers, refusal texts) are filtered; the whole is one literal.
    std::string codes_value(const Reply& reply) {
        std::string text;
        for (const Reply::Part& part : reply.parts()) {
            text += part.literal ? part.text : filter(part.text);
        }
        return literal(std::move(text));
    }

    // One message expanded: steps 1 to 10, then finish() (the charge note and the sensitive
    // words) once every message of the reply has issued its codes.
    struct Expanded {
        std::string text;
        bool final = false;  // a refused charge: the text goes out as it stands
        std::optional<Cents> charged;
        std::string charged_price_text;
    };
    Expanded expand_body(std::string text);
    std::string finish(Expanded expanded);
    std::string expand(std::string text) {
        // A charge is given back under the same lock as it was taken.
        std::optional<EngineLock> engine_lock;
        if (first_tag(text, TagKind::charge)) {
            engine_lock.emplace();
        }
        return finish(expand_body(std::move(text)));
    }

    // The answer of every later code-tag check of this composition, given for a reply of two
    // messages whose code tags were checked together (send_reply holds the locks meanwhile).
    void settle_code_check(bool in_stock) { codes_in_stock_ = in_stock; }

  private:
    bool charge(Cents price);
    bool code_tags_can_be_issued(const std::string& text) const;
    std::string refuse_code_tags(std::string text);
    void replace_variable(std::string& text, std::string_view variable,
                          const std::function<std::string()>& make_value);

    const std::string& account_;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<const WordTable> words_;
    std::vector<std::string> literals_;
    std::optional<bool> codes_in_stock_;
    bool carries_literals_ = false;
    // Over the messages of one reply: a charge tag that was not charged (the balance too low, or
    // the charge not written) keeps the code tags of the later messages from being served, and a
    // code that could not be issued pays back every charge of the reply.
    bool charge_refused_ = false;
    bool all_issued_ = true;
};

bool Composer::charge(Cents price) {
    if (canonical_name(account_).empty()) {
        return price == 0;  // nobody to charge: only a free tag passes
    }
    return charge_balance(account_, price).ok();
}

// Every code tag that the expansion will serve (the first match of each code pattern) can be
// issued: the quantities of one product are added up.
bool Composer::code_tags_can_be_issued(const std::string& text) const {
    return codes_in_stock_ ? *codes_in_stock_ : codes_available({&text});
}

// The served code tags answered with the out-of-stock reply; nothing is issued.
std::string Composer::refuse_code_tags(std::string text) {
    const std::string refusal = no_stock_value();
    if (const auto one = first_tag(text, TagKind::one_code)) {
        text = gbk::replace_all(text, one->whole, refusal);
    }
    if (const auto several = first_tag(text, TagKind::codes)) {
        text = gbk::replace_all(text, several->whole, refusal);
    }
    return text;
}

void Composer::replace_variable(std::string& text, std::string_view variable,
                                const std::function<std::string()>& make_value) {
    if (gbk::contains(text, variable)) {
        text = gbk::replace_all(text, variable, value(make_value()));
    }
}

Composer::Expanded Composer::expand_body(std::string text) {
    std::optional<EngineLock> engine_lock;
    std::optional<CardFolderLock> folder_lock;
    // A message after a refused charge of the same reply serves no code tag (they stay as typed).
    bool codes_refused = charge_refused_;
    Expanded out;

    // 1. Balance-charge tag.
    const auto tag = first_tag(text, TagKind::charge);
    if (tag && !is_charge_price(restore(tag->value))) {
        // No price (a reply that carries literal parts, which send_reply keeps): the tag charges
        // nothing and no code tag of the reply is served; the codes the reply already carries go
        // out with its texts.
        charge_refused_ = true;
        text = refuse_code_tags(gbk::replace_all(text, tag->whole, ""));
        codes_refused = true;
    } else if (tag) {
        // The check of the balance and of the stock, the charge and the issue of the codes form
        // one step for this engine and for the card folder.
        engine_lock.emplace();
        const std::string& price_text = tag->value;
        const Cents price = std::max<Cents>(parse_money(restore(price_text)), 0);
        bool served = false;
        if (read_balance(account_) >= price) {
            std::string rest = gbk::replace_all(text, tag->whole, "");
            if (mentions_code_tag(rest)) {
                folder_lock.emplace();
            }
            if (!code_tags_can_be_issued(rest)) {
                // Nothing can be delivered: nothing is charged and no code is issued.
                text = refuse_code_tags(std::move(rest));
                codes_refused = true;
                served = true;
            } else if (charge(price)) {
                text = std::move(rest);
                out.charged = price;
                out.charged_price_text = price_text;
                served = true;
            }
        }
        if (!served) {
            charge_refused_ = true;
            text = gbk::replace_all(text, tag->whole, kNoBalanceText);
            append_template(kTransferNote, text);
            text += price_text;
            append_template(kNoteEnd, text);
            out.text = std::move(text);
            out.final = true;
            return out;
        }
    } else if (mentions_code_tag(text)) {
        // Without a charge the code tags are checked all the same, under the locks that are kept
        // until they are issued: a product that cannot give every code asked of it in this text
        // gives none.
        engine_lock.emplace();
        folder_lock.emplace();
        if (!code_tags_can_be_issued(text)) {
            text = refuse_code_tags(std::move(text));
            codes_refused = true;
        }
    }

    // 2. to 8. Variables.
    replace_variable(text, kProductListVariable, [&] { return product_list_for_user(account_); });
    replace_variable(text, kTimeVariable, [] { return format_reply_time(); });
    replace_variable(text, kBalanceVariable, [&] { return read_user_value(account_, "余额"); });
    replace_variable(text, kSpentVariable, [&] { return read_user_value(account_, "消费"); });
    replace_variable(text, kLevelVariable, [&] {
        // No account reads as level 1; a level that names no section gives the defaults.
        const std::string level =
            canonical_name(account_).empty() ? "1" : read_user_value(account_, "代理", "1");
        const bool named = !canonical_name(level).empty();
        return (named ? read_level_value(level, "等级", "无") : "无") +
               std::string(kLevelDiscountText) +
               (named ? read_level_value(level, "折扣", "10") : "10");
    });
    replace_variable(text, kLevelListVariable, [] { return *agent_list_text(); });
    replace_variable(text, kAccountVariable, [&] { return account_; });

    // 9. and 10. Code tags.
    bool& all_issued = all_issued_;
    if (!codes_refused) {
        if (const auto one = first_tag(text, TagKind::one_code)) {
            PurchaseStatus status = PurchaseStatus::issued;
            const Reply codes =
                issue_card_codes(one->value, account_, PurchaseMode::paid, 1, &status);
            all_issued = all_issued && status == PurchaseStatus::issued;
            text = gbk::replace_all(text, one->whole, codes_value(codes));
        }
        if (const auto several = first_tag(text, TagKind::codes)) {
            PurchaseStatus status = PurchaseStatus::issued;
            const int quantity = numbers::to_int(several->quantity);
            const Reply codes =
                issue_card_codes(several->value, account_, PurchaseMode::paid, quantity, &status);
            all_issued = all_issued && status == PurchaseStatus::issued;
            text = gbk::replace_all(text, several->whole, codes_value(codes));
        }
    }

    out.text = std::move(text);
    return out;
}

std::string Composer::finish(Expanded expanded) {
    if (expanded.final) {
        return std::move(expanded.text);
    }
    std::string text = std::move(expanded.text);
    // The charge note ends the text (the price text cannot hold a variable or a tag, which end
    // with "]", so it reads the same here as right after step 1). A charge whose codes could not
    // be issued after all (a failed write, in any message of the reply) is paid back, and the
    // note left out.
    if (expanded.charged) {
        if (all_issued_ || !add_balance(account_, *expanded.charged).ok()) {
            append_template(kChargedNote, text);
            text += expanded.charged_price_text;
            append_template(kNoteEnd, text);
        }
    }

    // 11. Sensitive words.
    return filter_template(text);
}

}  // namespace

CodeDemand code_demand(std::string_view template_text) {
    const std::string text = ini::escape_ini_value(template_text, 0, ini::kPluginLineBreakToken);
    CodeDemand wanted;
    if (!settings()->split_cards) {
        add_code_demand(text, wanted);
        return wanted;
    }
    // As send_reply splits it: each message serves its own first tags.
    const SplitMessages messages = split_messages(text);
    add_code_demand(messages.rest, wanted);
    add_code_demand(messages.block, wanted);
    return wanted;
}

bool charge_tags_priced(std::string_view template_text) {
    const std::string text = ini::escape_ini_value(template_text, 0, ini::kPluginLineBreakToken);
    const auto as_stored = [](std::string_view value) { return std::string(value); };
    if (!settings()->split_cards) {
        return served_charge_priced(text, as_stored);
    }
    const SplitMessages messages = split_messages(text);
    return served_charge_priced(messages.rest, as_stored) &&
           served_charge_priced(messages.block, as_stored);
}

bool code_tags_in_stock(std::string_view template_text) {
    return demand_in_stock(code_demand(template_text));
}

namespace {

// ---------------------------------------------------------------------------------------------
// The echo memory

constexpr std::chrono::seconds kEchoLifetime{60};
constexpr std::size_t kMaxEchoes = 1024;

EchoMemory& echo_memory() {
    return chat_state().echoes;
}

// The text as compared: without CR bytes and without trailing blanks and line breaks.
std::string echo_form(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = gbk::char_length(text, pos);
        if (length != 1 || text[pos] != '\r') {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n')) {
        out.pop_back();
    }
    return out;
}

void send_and_remember(const std::string& target, const std::string& text) {
    host()->send_text(target, text);
    std::string form = echo_form(text);
    if (form.empty()) {
        return;
    }
    EchoMemory& memory = echo_memory();
    std::lock_guard<std::mutex> guard(memory.mutex);
    const auto now = memory.now();
    memory.prune(now);
    memory.sent.push_back({target, std::move(form), now + kEchoLifetime});
    while (memory.sent.size() > kMaxEchoes) {
        memory.sent.pop_front();
    }
}

std::string advertisement() {
    const auto ad = ad_text().get();
    if (ad->empty() || *ad == kAdPlaceholder) {
        return {};
    }
    return kAdSeparator + *ad;
}

}  // namespace

void send_reply(const std::string& target, const Reply& reply, const std::string& account) {
    if (reply.empty()) {
        return;
    }
    Composer composer(account);
    std::string text = composer.flatten(reply);
    if (account.empty() && !composer.config().suppress_binding_hint) {
        composer.append_template(kBindingHint, text);
    }
    text = ini::escape_ini_value(text, 0, ini::kPluginLineBreakToken);

    if (const auto picture = first_tag(text, TagKind::picture)) {
        host()->send_picture(target, composer.restore(picture->value));
        return;
    }

    // A served charge tag without a price (not a number, or negative) serves nothing: the reply
    // is the out-of-stock answer, so no code goes out uncharged and nothing is charged. A reply
    // with literal parts keeps them (they may be codes a purchase has issued already): its charge
    // tag serves nothing when it is expanded.
    const bool answer_no_stock = !composer.carries_literals();
    if (!composer.config().split_cards) {
        if (answer_no_stock && !composer.charge_priced(text)) {
            text = composer.no_stock_value();
        }
        send_and_remember(target,
                          composer.restore(composer.expand(std::move(text))) + advertisement());
        return;
    }
    SplitMessages messages = split_messages(text);
    if (answer_no_stock &&
        (!composer.charge_priced(messages.rest) || !composer.charge_priced(messages.block))) {
        messages = SplitMessages{composer.no_stock_value(), {}};
    }
    const std::string& block = messages.block;
    const std::string& rest = messages.rest;
    // The code tags and the charge tags of both messages belong to one reply: the codes are
    // checked together, a charge in one message pays for the codes of the other, and the locks
    // are kept until both messages are expanded. The message holding the charge is expanded
    // first, so that no code is issued before the charge is written; a charge that is not
    // written (too low a balance, a write error) serves no code tag of the other message. Both
    // are sent once both are expanded, the first message first.
    const bool charge_in_rest = first_tag(rest, TagKind::charge).has_value();
    const bool charge_in_block = first_tag(block, TagKind::charge).has_value();
    const bool codes_in_rest = mentions_code_tag(rest);
    const bool codes_in_block = mentions_code_tag(block);
    std::optional<EngineLock> engine_lock;
    std::optional<CardFolderLock> folder_lock;
    if ((codes_in_rest && codes_in_block) ||
        ((charge_in_rest || charge_in_block) && (codes_in_rest || codes_in_block))) {
        engine_lock.emplace();
        folder_lock.emplace();
        composer.settle_code_check(codes_available({&rest, &block}));
    }
    Composer::Expanded first;
    Composer::Expanded second;
    if (charge_in_block && !charge_in_rest) {
        second = composer.expand_body(block);
        first = composer.expand_body(rest);
    } else {
        first = composer.expand_body(rest);
        second = composer.expand_body(block);
    }
    const std::string first_text = composer.restore(composer.finish(std::move(first)));
    const std::string second_text = composer.restore(composer.finish(std::move(second)));
    folder_lock.reset();
    engine_lock.reset();
    send_and_remember(target, first_text + advertisement());
    send_and_remember(target, second_text);
}

std::string format_reply_time() {
    return helpers::format_date_time(helpers::now_date(), "MM月dd日", "HH时mm分ss秒");
}

void send_plain_text(const std::string& chat_id, const std::string& text) {
    send_and_remember(chat_id, text);
}

bool take_own_echo(const std::string& chat_id, const std::string& text) {
    const std::string form = echo_form(text);
    if (form.empty()) {
        return false;
    }
    EchoMemory& memory = echo_memory();
    std::lock_guard<std::mutex> guard(memory.mutex);
    memory.prune(memory.now());
    const auto found = std::find_if(memory.sent.begin(), memory.sent.end(), [&](const Echo& echo) {
        return echo.chat_id == chat_id && echo.text == form;
    });
    if (found == memory.sent.end()) {
        return false;
    }
    memory.sent.erase(found);
    return true;
}

void set_echo_clock(EchoClock clock) {
    EchoMemory& memory = echo_memory();
    std::lock_guard<std::mutex> guard(memory.mutex);
    memory.clock = std::move(clock);
}

void forget_own_echoes() {
    EchoMemory& memory = echo_memory();
    std::lock_guard<std::mutex> guard(memory.mutex);
    memory.sent.clear();
}

}  // namespace engine
