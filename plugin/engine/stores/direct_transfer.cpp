#include "plugin/engine/stores/direct_transfer.h"

#include <set>
#include <utility>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/mark_file.h"
#include "plugin/engine/stores/stock_deletion.h"

namespace engine {
namespace {

constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kKeyList = "key.ini";
constexpr std::string_view kStoredLineBreak = "[\\n]";
constexpr std::string_view kMarkFile = "转账直接发.ini";
constexpr std::string_view kMarkSection = "转账直接发";
// Keys of the mark.
constexpr std::string_view kFileKey = "文件";
constexpr std::string_view kNumberKey = "编号";
constexpr std::string_view kFolderKey = "卡密目录";
constexpr std::string_view kNewKey = "新命令";
constexpr std::string_view kCountedKey = "计数命令";
constexpr std::string_view kCountedHeldKey = "有计数";
constexpr std::string_view kRuleCountKey = "原命令数";
constexpr std::string_view kRuleKeyPrefix = "原命令";
constexpr std::string_view kRuleReplyPrefix = "原回复";

static_assert(kDirectRuleTooLongReport.find("10239") != std::string_view::npos &&
                  kMaxLexiconValueBytes == 10239,
              "the refusal names the lexicon's value limit");

// One command of 词库.ini: its key as stored and its reply, decoded.
struct Rule {
    std::string key;
    std::string reply;
};

// The stock's header as its file holds it (notes as read_product_field gives them).
struct Header {
    bool exists = false;
    std::string price;
    std::string head;
    std::string tail;
};

// A marked change, as the mark names it.
struct Pending {
    std::string file;
    std::string folder;
    int number = 0;
    std::string new_key;
    std::string counted_key;    // the rule whose use counts move to the rule's final key
    bool counted_held = false;  // its counter file held counts when the change began
    std::vector<Rule> rules;    // the stock's rules when the change began
};

bool same_key(std::string_view a, std::string_view b) {
    return canonical_command(a) == canonical_command(b);
}

std::string stock_path_in(const std::string& folder, std::string_view file) {
    if (product_file_path(file).empty()) {
        return {};  // a name that cannot be a file in the folder
    }
    std::string name(file);
    name.append(".ini");
    return helpers::join_path(folder, name);
}

Header read_header(const std::string& folder, std::string_view file) {
    Header header;
    const std::string path = stock_path_in(folder, file);
    if (path.empty() || !platform::path_exists(path)) {
        return header;
    }
    static const std::vector<std::string> kFields = {"价值", "头", "尾"};
    std::vector<std::string> values = ini::read_values(path, file, kFields);
    header.exists = true;
    header.price = std::move(values[0]);
    header.head = gbk::replace_all(values[1], kStoredLineBreak, "\r\n");
    header.tail = gbk::replace_all(values[2], kStoredLineBreak, "\r\n");
    return header;
}

int number_in(const std::string& folder, std::string_view file) {
    const std::vector<std::string> keys = listed_stock_files(helpers::join_path(folder, kKeyList));
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (keys[j] == file) {
            return static_cast<int>(j + 1);
        }
    }
    return 0;
}

std::string stored_reply(std::string_view key) {
    return ini::escape_ini_value(ini::read(lexicon_ini(), kLexiconSection, key), 0,
                                 ini::kPluginLineBreakToken);
}

// The transfer commands of 词库.ini whose reply is one of `replies`, each key once (as a read
// finds it: its first entry), in file order.
std::vector<Rule> rules_with(const std::vector<std::string>& replies) {
    std::vector<Rule> found;
    if (replies.empty()) {
        return found;
    }
    std::set<std::string> seen;
    for (const std::string& entry : ini::read_section(lexicon_ini(), kLexiconSection)) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos) {
            continue;
        }
        std::string key = entry.substr(0, equals);
        std::string canonical = canonical_command(key);
        if (!gbk::starts_with(canonical, kTransferRulePrefix) ||
            !seen.insert(std::move(canonical)).second) {
            continue;  // not a transfer command, or a later entry of a key (a read finds the first)
        }
        std::string reply = ini::escape_ini_value(std::string_view(entry).substr(equals + 1), 0,
                                                  ini::kPluginLineBreakToken);
        for (const std::string& wanted : replies) {
            if (reply == wanted) {
                found.push_back({std::move(key), std::move(reply)});
                break;
            }
        }
    }
    return found;
}

// The replies the stock's rule may have: with its stored notes (when its file exists) and with
// the other notes given.
std::vector<std::string> candidate_replies(int number, const Header& stored,
                                           const std::optional<StockNotes>& other) {
    std::vector<std::string> replies;
    if (number <= 0) {
        return replies;
    }
    if (stored.exists) {
        replies.push_back(
            direct_rule_reply(number, saved_note(stored.head), saved_note(stored.tail)));
    }
    if (other) {
        std::string reply =
            direct_rule_reply(number, saved_note(other->head), saved_note(other->tail));
        if (replies.empty() || replies.front() != reply) {
            replies.push_back(std::move(reply));
        }
    }
    return replies;
}

// Removes the entries read() reads for the keys in one synced rewrite (nothing to write when none
// is there).
ini::WriteResult remove_entries(const std::vector<std::string>& keys) {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    std::string bytes;
    if (!ini::read_text(path, bytes)) {
        return {};
    }
    bool removed = false;
    for (const std::string& key : keys) {
        ini::TextRange line;
        if (ini::find_key_text(bytes, kLexiconSection, key, line)) {
            bytes.erase(line.begin, line.end - line.begin);
            removed = true;
        }
    }
    if (!removed) {
        return {};
    }
    return ini::write_text(path, bytes, platform::Durability::synced);
}

ini::WriteResult write_rule(std::string_view key, std::string_view reply) {
    return ini::write(lexicon_ini(), kLexiconSection, key, encode_lexicon_reply(reply),
                      platform::Durability::synced);
}

// The counts of `from` become those of `to`: copied (synced) while `from` holds counts (unless
// `to` holds them already). With `from_held` false (the rule had no counts) a stale counter file
// of `to` goes. Repeatable.
bool copy_counts(const std::string& from, const std::string& to, bool from_held) {
    const std::string source = counter_file_path(from);
    const std::string target = counter_file_path(to);
    if (source == target) {
        return true;
    }
    if (!from_held) {
        return empty_and_remove(target);
    }
    std::string bytes;
    {
        ini::IniLock lock(source);
        if (!holds_bytes(source) || !ini::read_text(source, bytes)) {
            return true;  // cleared already: the counts were copied before
        }
    }
    ini::IniLock lock(target);
    std::string held;
    if (ini::read_text(target, held) && held == bytes) {
        return true;
    }
    return static_cast<bool>(ini::write_text(target, bytes, platform::Durability::synced));
}

// copy_counts, then `from` cleared.
bool move_counts(const std::string& from, const std::string& to, bool from_held) {
    if (counter_file_path(from) == counter_file_path(to)) {
        return true;
    }
    return copy_counts(from, to, from_held) && empty_and_remove(counter_file_path(from));
}

MarkText mark_of(const Pending& p) {
    MarkText mark(kMarkSection);
    mark.line(kFileKey, p.file)
        .line(kNumberKey, std::to_string(p.number))
        .line(kFolderKey, p.folder)
        .line(kNewKey, p.new_key)
        .line(kCountedKey, p.counted_key)
        .line(kCountedHeldKey, p.counted_held ? "1" : "0")
        .line(kRuleCountKey, std::to_string(p.rules.size()));
    for (std::size_t i = 0; i < p.rules.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        mark.line(std::string(kRuleKeyPrefix) + n, p.rules[i].key);
        mark.line(std::string(kRuleReplyPrefix) + n, encode_lexicon_reply(p.rules[i].reply));
    }
    return mark;
}

// The mark's change; nothing for no mark, an empty one (a finished change) or one that names no
// change.
std::optional<Pending> read_mark() {
    const std::string path = direct_rule_mark_path();
    if (!holds_bytes(path)) {
        return std::nullopt;
    }
    auto value = [&path](std::string_view key) { return ini::read_whole(path, kMarkSection, key); };
    Pending p;
    p.file = value(kFileKey);
    p.number = numbers::to_int(value(kNumberKey));
    p.folder = value(kFolderKey);
    p.new_key = value(kNewKey);
    p.counted_key = value(kCountedKey);
    p.counted_held = value(kCountedHeldKey) == "1";
    const int rules = numbers::to_int(value(kRuleCountKey));
    for (int i = 1; i <= rules; ++i) {
        const std::string n = std::to_string(i);
        Rule rule{value(std::string(kRuleKeyPrefix) + n),
                  ini::escape_ini_value(value(std::string(kRuleReplyPrefix) + n), 0,
                                        ini::kPluginLineBreakToken)};
        if (!rule.key.empty()) {
            p.rules.push_back(std::move(rule));
        }
    }
    if (p.file.empty() || p.folder.empty() || p.number < 1 || p.new_key.empty() ||
        p.counted_key.empty()) {
        return std::nullopt;
    }
    return p;
}

StockResult<void> clear_mark() {
    if (!empty_and_remove(direct_rule_mark_path())) {
        return helpers::fail(StockError::write_failed);
    }
    return {};
}

// Steps 5 to 7 for a written mark, from whatever state the files are in: the stock's rule under
// the transfer key of the price its file holds, with the notes it holds.
// REQUIRES: the EngineLock, the CardFolderLock of p.folder and 词库.ini's IniLock.
StockResult<void> complete(const Pending& p) {
    const Header stored = read_header(p.folder, p.file);
    std::optional<std::string> target;
    if (stored.exists && is_stock_price(stored.price)) {
        target = direct_rule_key(stored.price);
    }
    const std::string reply =
        direct_rule_reply(p.number, saved_note(stored.head), saved_note(stored.tail));
    auto is_target = [&target](std::string_view key) { return target && same_key(key, *target); };

    // The stock's rules elsewhere go (those still holding the reply they had).
    std::vector<std::string> gone;
    for (const Rule& rule : p.rules) {
        if (!is_target(rule.key) && stored_reply(rule.key) == rule.reply) {
            gone.push_back(rule.key);
        }
    }
    if (!gone.empty() && !remove_entries(gone)) {
        return helpers::fail(StockError::write_failed);
    }
    bool standing = false;
    if (target) {
        const std::string current = stored_reply(*target);
        bool ours = current.empty() || current == reply;
        for (const Rule& rule : p.rules) {
            ours = ours || current == rule.reply;
        }
        // A key that came to hold another command meanwhile keeps it: the stock has no rule then.
        if (ours && current != reply && !check_lexicon_reply(reply)) {
            if (!write_rule(*target, reply)) {
                return helpers::fail(StockError::write_failed);
            }
        }
        standing = stored_reply(*target) == reply;
    }
    // The counts follow the rule; a copy left under the new key of a change that did not happen
    // goes.
    if (standing && !same_key(*target, p.counted_key) &&
        !move_counts(p.counted_key, *target, p.counted_held)) {
        return helpers::fail(StockError::write_failed);
    }
    if (!is_target(p.new_key) && !same_key(p.new_key, p.counted_key) &&
        !empty_and_remove(counter_file_path(p.new_key))) {
        return helpers::fail(StockError::write_failed);
    }
    return clear_mark();
}

StockResult<void> finish_with_engine_lock() {
    const std::optional<Pending> pending = read_mark();
    if (!pending) {
        return clear_mark();  // nothing pending: an empty mark left behind goes
    }
    CardFolderLock folder_lock(pending->folder);
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lexicon_lock(lexicon_ini());
    return complete(*pending);
}

// What a header change gives the stock: its price and its notes afterwards, as predicted from
// the values given (given and not empty) and the stored ones.
struct Change {
    std::optional<std::string> price;
    std::optional<std::string> head;
    std::optional<std::string> tail;
};

std::optional<std::string> given(const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        return value;
    }
    return std::nullopt;
}

// Runs `write` (the stock file's rewrite, a StockResult) with the stock's rule following it.
template <typename Write>
auto change_with_rule(std::string_view file, const Change& change, Write&& write)
    -> decltype(write()) {
    EngineLock engine_lock;
    // Product numbers and the rules' tags must agree before a rule is looked for.
    if (stock_deletion_unfinished()) {
        if (auto finished = finish_stock_deletion(); !finished) {
            return helpers::fail(finished.error());
        }
    }
    if (auto finished = finish_with_engine_lock(); !finished) {
        return helpers::fail(finished.error());
    }
    const std::string folder = card_folder();
    CardFolderLock folder_lock(folder);
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    const int number = number_in(folder, file);
    if (number == 0 || stock_path_in(folder, file).empty()) {
        return write();  // no product number: no rule can name it
    }
    ini::IniLock lexicon_lock(lexicon_ini());
    const Header stored = read_header(folder, file);
    const StockNotes after{change.head.value_or(stored.head), change.tail.value_or(stored.tail)};
    const std::vector<Rule> rules =
        rules_with(candidate_replies(number, stored, StockNotes{after.head, after.tail}));
    const std::string price = change.price.value_or(stored.price);
    if (rules.empty() || !is_stock_price(price)) {
        return write();
    }
    const std::string new_key = direct_rule_key(price);
    const std::string reply =
        direct_rule_reply(number, saved_note(after.head), saved_note(after.tail));
    if (check_lexicon_reply(reply)) {
        return helpers::fail(StockError::transfer_rule_too_long);
    }
    const Rule* at_new_key = nullptr;
    for (const Rule& rule : rules) {
        if (same_key(rule.key, new_key)) {
            at_new_key = &rule;
        }
    }
    if (at_new_key == nullptr && !stored_reply(new_key).empty()) {
        return helpers::fail(StockError::transfer_price_taken);
    }
    if (rules.size() == 1 && at_new_key != nullptr && at_new_key->reply == reply) {
        return write();  // the rule stays as it is
    }

    Pending p;
    p.file = std::string(file);
    p.folder = folder;
    p.number = number;
    p.new_key = new_key;
    p.rules = rules;
    // The counts that move: those of the rule under the new key when there is one, else those of
    // the rule under the stored price, else of the first rule.
    const Rule* counted = at_new_key;
    for (const Rule& rule : rules) {
        if (counted == nullptr && is_stock_price(stored.price) &&
            same_key(rule.key, direct_rule_key(stored.price))) {
            counted = &rule;
        }
    }
    p.counted_key = (counted != nullptr ? *counted : rules.front()).key;
    p.counted_held = holds_bytes(counter_file_path(p.counted_key));
    if (!write_mark(direct_rule_mark_path(), mark_of(p))) {
        return helpers::fail(StockError::write_failed);
    }
    std::optional<decltype(write())> written;
    std::vector<std::string> elsewhere;
    for (const Rule& rule : rules) {
        if (!same_key(rule.key, new_key)) {
            elsewhere.push_back(rule.key);
        }
    }
    if ((same_key(p.counted_key, new_key) || copy_counts(p.counted_key, new_key, p.counted_held)) &&
        remove_entries(elsewhere)) {
        written.emplace(write());
    }
    // The rule under the price the stock file holds now (the new one, or the old one when the
    // write did not happen); a failure here leaves the mark for the next start-up.
    complete(p);
    if (!written) {
        return helpers::fail(StockError::write_failed);
    }
    return std::move(*written);
}

}  // namespace

std::string direct_rule_key(std::string_view price) {
    return transfer_rule_key(normalise_amount(price));
}

std::string direct_rule_reply(int number, std::string_view head, std::string_view tail) {
    std::string reply = code_tag(std::to_string(number)) + "\r\n";
    reply.append(head).append("\r\n").append(tail);
    return reply;
}

int stock_number(std::string_view file) {
    return number_in(card_folder(), file);
}

std::vector<std::string> direct_rule_keys(std::string_view file,
                                          const std::optional<StockNotes>& editor) {
    const std::string folder = card_folder();
    const std::vector<Rule> rules =
        rules_with(candidate_replies(number_in(folder, file), read_header(folder, file), editor));
    std::vector<std::string> keys;
    for (const Rule& rule : rules) {
        keys.push_back(rule.key);
    }
    return keys;
}

StockResult<void> add_direct_rule(std::string_view file, std::string_view price,
                                  const StockNotes& notes) {
    EngineLock engine_lock;
    const int number = stock_number(file);
    if (number == 0) {
        return helpers::fail(StockError::bad_name);
    }
    if (!is_stock_price(price)) {
        return helpers::fail(StockError::price_not_money);
    }
    const std::string key = direct_rule_key(price);
    const std::string reply =
        direct_rule_reply(number, saved_note(notes.head), saved_note(notes.tail));
    if (check_lexicon_reply(reply)) {
        return helpers::fail(StockError::transfer_rule_too_long);
    }
    ini::IniLock lexicon_lock(lexicon_ini());
    if (!ini::read(lexicon_ini(), kLexiconSection, key).empty()) {
        return helpers::fail(StockError::transfer_price_taken);
    }
    if (!write_rule(key, reply)) {
        return helpers::fail(StockError::write_failed);
    }
    return {};
}

StockResult<int> remove_direct_rules(std::string_view file,
                                     const std::optional<StockNotes>& editor) {
    EngineLock engine_lock;
    ini::IniLock lexicon_lock(lexicon_ini());
    const std::vector<std::string> keys = direct_rule_keys(file, editor);
    if (!remove_entries(keys)) {
        return helpers::fail(StockError::write_failed);
    }
    return static_cast<int>(keys.size());
}

StockResult<std::string> save_stock_header(std::string_view file,
                                           const ProductFieldChanges& changes) {
    const Change change{given(changes.price), given(changes.head), given(changes.tail)};
    return change_with_rule(file, change, [&]() { return save_product_fields(file, changes); });
}

StockResult<CodesAdded> add_codes_keeping_direct_rule(std::string_view file,
                                                      std::string_view codes_text,
                                                      const StockHeader& header) {
    const auto write = [&]() { return add_codes_with_header(file, codes_text, header); };
    // The addition's refusals and an addition of nothing write nothing: the rule stays.
    if (product_file_path(file).empty() || header.name.empty() || !is_stock_price(header.price) ||
        !holds_code_lines(codes_text)) {
        return write();
    }
    return change_with_rule(file, Change{header.price, header.head, header.tail}, write);
}

StockResult<void> finish_direct_rule_move() {
    EngineLock engine_lock;
    return finish_with_engine_lock();
}

std::string direct_rule_mark_path() {
    return data_files_folder() + std::string(kMarkFile);
}

}  // namespace engine
