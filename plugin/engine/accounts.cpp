// User accounts: the remark table built from the host's contact list, binding, the user.ini
// records and the balance changes in cents.
#include "plugin/engine/accounts.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "plugin/engine/data_paths.h"
#include "plugin/engine/host_port.h"
#include "plugin/engine/snapshot.h"

namespace engine {
namespace {

// A contact whose remark equals this marker has no remark and gets no table entry.
constexpr std::string_view kNoRemark = "（空）";
// Example: seven double-byte GBK characters are 14 bytes and pass; one more character is refused.
constexpr std::size_t kMaxNameBytes = 15;  // names of 15 bytes or more are refused
// A value no INI line can hold: a read that returns it found no key.
constexpr std::string_view kAbsent = "\n";

// The remark table with the indexes that keep a lookup fast with thousands of contacts.
struct IndexedTable {
    // Each entry pairs a chat id with the account name taken from that contact's remark.
    RemarkTable entries;
    // Points to the first entry for each chat id. A later entry with the same id is not indexed,
    // so a lookup returns the earliest one.
    std::unordered_map<std::string, std::size_t> first_by_chat_id;
    // Canonical forms of every account name in entries, used by the taken test.
    std::unordered_set<std::string> canonical_accounts;
};

IndexedTable make_indexed(RemarkTable entries) {
    IndexedTable indexed;
    indexed.entries = std::move(entries);
    for (std::size_t i = 0; i < indexed.entries.size(); ++i) {
        indexed.first_by_chat_id.emplace(indexed.entries[i].chat_id, i);  // keeps the first
        indexed.canonical_accounts.insert(canonical_name(indexed.entries[i].account));
    }
    return indexed;
}

// Readers get an immutable snapshot. Writers take writer_mutex and publish a whole new table.
Snapshot<IndexedTable>& table() {
    static Snapshot<IndexedTable> snapshot;
    return snapshot;
}

// Only these blanks are trimmed from the end of a name, while canonical_name trims every byte up
// to 0x20 from its start.
bool is_trailing_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool forbidden_in_name(unsigned char c) {
    // Control bytes and DEL, followed below by INI and path punctuation.
    if (c < 0x20 || c == 0x7F) {
        return true;
    }
    switch (c) {
        case '[':
        case ']':
        case '=':
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

bool valid_name(std::string_view name) {
    const std::string canonical = canonical_name(name);
    if (canonical.empty() || canonical == "." || canonical == "..") {
        return false;
    }
    // Only single-byte characters are tested. A GBK trail byte can equal '[', '\\' or '|' and must
    // not reject a double-byte character.
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = gbk::char_length(name, pos);
        if (length == 1 && forbidden_in_name(static_cast<unsigned char>(name[pos]))) {
            return false;
        }
        pos += length;
    }
    return true;
}

// A name is taken when any account in the remark table or any user.ini section has the same
// canonical form. The sections are scanned one by one on every call.
bool taken_in(const IndexedTable& indexed, const std::string& canonical) {
    if (indexed.canonical_accounts.count(canonical) != 0) {
        return true;
    }
    for (const auto& section : ini::section_names(user_ini())) {
        if (canonical_name(section) == canonical) {
            return true;
        }
    }
    return false;
}

std::string without_brackets(std::string_view text) {
    return gbk::replace_all(gbk::replace_all(text, "[", ""), "]", "");
}

}  // namespace

std::shared_ptr<const RemarkTable> remark_table() {
    auto indexed = table().get();
    // The aliasing constructor shares ownership of the whole snapshot while pointing at its
    // entries. The indexes therefore stay alive as long as the caller holds the table.
    return std::shared_ptr<const RemarkTable>(indexed, &indexed->entries);
}

void refresh_remark_table() {
    // Held across the host call too, so that a binding cannot slip in between the fetch and the
    // publish and be lost.
    std::lock_guard<std::mutex> lock(table().writer_mutex());
    const std::string members = host()->get_all_members();
    const std::vector<std::string> lines = gbk::split(members, "\r\n");
    RemarkTable rebuilt;
    for (std::size_t first = 0; first + 5 <= lines.size(); first += 5) {
        const std::string& chat_id = lines[first + 2];
        const std::string& remark = lines[first + 3];
        if (remark != kNoRemark) {
            rebuilt.push_back({chat_id, remark});
        }
    }
    table().publish(make_indexed(std::move(rebuilt)));
}

std::string lookup_account(std::string_view chat_id) {
    const auto indexed = table().get();
    // An unknown chat id gives an empty string.
    const auto found = indexed->first_by_chat_id.find(std::string(chat_id));
    return found == indexed->first_by_chat_id.end() ? std::string()
                                                    : indexed->entries[found->second].account;
}

std::string canonical_name(std::string_view name) {
    // Leading bytes up to 0x20 are dropped, trailing ones only if blank, and only ASCII is
    // lower-cased. For example, "  Bob\t" becomes "bob".
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 0x20) {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_trailing_blank(name.back())) {
        name.remove_suffix(1);
    }
    return gbk::to_lower_ascii(name);
}

bool account_name_taken(std::string_view name) {
    const std::string canonical = canonical_name(name);
    // A name that is empty once trimmed is reported as not taken.
    if (canonical.empty()) {
        return false;
    }
    return taken_in(*table().get(), canonical);
}

std::string bind_account(const std::string& chat_id, const std::string& name) {
    if (name.size() >= kMaxNameBytes) {
        return kNameTooLongReply;
    }
    if (!valid_name(name)) {
        return kNameInvalidReply;
    }
    {
        // The test and the append under one lock: two contacts binding the same name at once
        // cannot both pass.
        std::lock_guard<std::mutex> lock(table().writer_mutex());
        const auto current = table().get();
        if (taken_in(*current, canonical_name(name))) {
            // The refusal reply is followed by the table's current entry count.
            return kNameTakenReply + std::to_string(current->entries.size());
        }
        // The copy is grown and published whole, so a reader holding the old snapshot never sees
        // it change.
        IndexedTable grown = *current;
        grown.entries.push_back({chat_id, name});
        // If chat_id already has an entry, emplace leaves the index on it, and lookups keep
        // returning the older account.
        grown.first_by_chat_id.emplace(chat_id, grown.entries.size() - 1);
        grown.canonical_accounts.insert(canonical_name(name));
        table().publish(std::move(grown));
    }
    // The host's answer does not matter; the call is made outside the lock so that a host that
    // calls back into the plug-in cannot dead-lock.
    host()->change_name(chat_id, name);
    return {};
}

bool user_exists(std::string_view account) {
    // A record counts as existing only when its nickname key is non-empty, the same rule
    // create_user uses to fill a record in.
    return !read_user_value(account, "昵称").empty();
}

bool create_user(std::string_view nickname, std::string_view account, std::string_view level,
                 std::string_view balance, std::string_view total_spent, std::string_view note) {
    // Brackets delimit INI section names, so an account containing one is refused here rather than
    // stripped.
    if (gbk::contains(account, "[") || gbk::contains(account, "]")) {
        return false;
    }
    if (canonical_name(account).empty()) {
        return false;
    }
    const std::string path = user_ini();
    const struct {
        std::string_view key;
        std::string value;
    } fields[] = {
        {"昵称", without_brackets(nickname)},
        {"微信号", without_brackets(account)},
        {"代理", std::string(level)},
        {"余额", balance.empty() ? std::string("0") : std::string(balance)},
        {"消费", std::string(total_spent)},
        {"备注", without_brackets(note)},
    };
    // The INI lock covers every read and write of the fields, so two creations of the same account
    // cannot interleave.
    ini::IniLock lock(path);
    bool ok = true;
    for (const auto& field : fields) {
        const std::string stored = ini::read(path, account, field.key, kAbsent);
        const bool absent = stored == kAbsent;
        // An empty nickname marks a record that does not exist yet, so it may be filled in.
        const bool fill = absent || (field.key == "昵称" && stored.empty() && !field.value.empty());
        if (fill &&
            !ini::write(path, account, field.key, field.value, platform::Durability::synced)) {
            // A failed write is recorded, but the remaining fields are still tried.
            ok = false;
        }
    }
    return ok;
}

std::string read_user_value(std::string_view account, std::string_view key,
                            std::string_view default_value) {
    return ini::read(user_ini(), account, key, default_value);
}

bool write_user_value(std::string_view account, std::string_view key, std::string_view value) {
    return ini::write(user_ini(), account, key, value, platform::Durability::synced);
}

Cents read_balance(std::string_view account) {
    // A missing balance reads as 0.
    return parse_money(read_user_value(account, "余额", "0"));
}

std::optional<Cents> add_user_money(std::string_view account, std::string_view key, Cents delta) {
    // The delta is checked first and the sum after it, so neither an out-of-range input nor an
    // out-of-range result reaches the file.
    if (canonical_name(account).empty() || !money_in_range(delta)) {
        return std::nullopt;
    }
    const std::string path = user_ini();
    // The read, the add and the write happen under one lock, so concurrent changes to the same
    // account are not lost.
    ini::IniLock lock(path);
    const Cents result = parse_money(ini::read_whole(path, account, key)) + delta;
    if (!money_in_range(result)) {
        return std::nullopt;
    }
    if (!ini::write(path, account, key, format_money(result), platform::Durability::synced)) {
        return std::nullopt;
    }
    return result;
}

std::optional<Cents> add_balance(std::string_view account, Cents amount) {
    return add_user_money(account, "余额", amount);
}

std::optional<Cents> subtract_balance(std::string_view account, Cents amount) {
    // The amount is checked before negation, so only an in-range amount is negated.
    if (!money_in_range(amount)) {
        return std::nullopt;
    }
    return add_user_money(account, "余额", -amount);
}

ChargeResult charge_balance(std::string_view account, Cents cost) {
    ChargeResult result;
    // A negative cost is refused, so a charge can never raise the balance.
    if (cost < 0 || !money_in_range(cost) || canonical_name(account).empty()) {
        result.status = ChargeResult::Status::invalid;
        return result;
    }
    const std::string path = user_ini();
    ini::IniLock lock(path);
    result.balance = parse_money(ini::read_whole(path, account, "余额", "0"));
    // Example: with a balance of 500 and a cost of 300, 200 is written and the result is charged
    // with balance 200. A cost of 600 gives insufficient with balance 500, and nothing is written.
    if (result.balance < cost) {
        result.status = ChargeResult::Status::insufficient;
        return result;
    }
    if (!ini::write(path, account, "余额", format_money(result.balance - cost),
                    platform::Durability::synced)) {
        result.status = ChargeResult::Status::write_failed;
        return result;
    }
    // The balance in the result is lowered only after the write has succeeded. On write_failed it
    // still shows the stored value.
    result.balance -= cost;
    result.status = ChargeResult::Status::charged;
    return result;
}

}  // namespace engine
