// User accounts: the remark table built from the host's contact list, binding, the user.ini
// records and the balance changes in cents.
#include "plugin/engine/stores/accounts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr std::string_view kNoRemark = "（空）";
constexpr std::size_t kMaxNameBytes = 15;  // names of 15 bytes or more are refused
// A value no INI line can hold: a read that returns it found no key.
constexpr std::string_view kAbsent = "\n";

}  // namespace

// The remark table, shared by successive snapshots so that a binding costs the same with ten or
// a hundred thousand contacts: the entries live in blocks that never move, and two hash indexes
// of entry numbers (chat id -> its first entry; canonical account -> an entry) are filled in
// place. A binding appends one entry, indexes it and publishes a view one entry longer; a reader
// sees only the entries below its view's size, each complete before that view was published, so
// it never meets a half-built table. A rebuild makes a new store.
namespace remark_index {
namespace {

std::uint32_t text_hash(std::string_view text) {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

struct StoredEntry {
    RemarkEntry entry;
    std::string canonical;  // canonical_name(entry.account)
};

class EntryStore {
  public:
    // Writer only (under the table's writer mutex); `index` is the store's next entry.
    void append(std::uint32_t index, StoredEntry entry) {
        const Place place = locate(index);
        if (!blocks_[place.block]) {
            blocks_[place.block] = std::make_unique<StoredEntry[]>(kFirstBlock << place.block);
        }
        blocks_[place.block][place.offset] = std::move(entry);
    }
    const StoredEntry& at(std::uint32_t index) const {
        const Place place = locate(index);
        return blocks_[place.block][place.offset];
    }

  private:
    static constexpr std::uint64_t kFirstBlock = 64;
    struct Place {
        unsigned block;
        std::uint64_t offset;
    };
    // Block b holds kFirstBlock << b entries, starting at entry kFirstBlock * (2^b - 1).
    static Place locate(std::uint32_t index) {
        const std::uint64_t scaled = index / kFirstBlock + 1;
        const unsigned block = static_cast<unsigned>(std::bit_width(scaled) - 1);
        return Place{block, index - kFirstBlock * ((std::uint64_t{1} << block) - 1)};
    }
    std::array<std::unique_ptr<StoredEntry[]>, 32> blocks_;
};

// Open addressing over atomic slots of (hash << 32 | entry + 1), 0 being empty. One writer adds
// slots while readers probe; a reader ignores entries at or past its view's size.
class EntryIndex {
  public:
    explicit EntryIndex(std::size_t expected) {
        std::size_t size = 64;
        while (size < expected * 2) {
            size *= 2;
        }
        slots_ = std::make_unique<std::atomic<std::uint64_t>[]>(size);
        mask_ = size - 1;
    }
    template <typename Match>
    std::uint32_t find(std::uint32_t hash, std::uint32_t size, Match matches) const {
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const std::uint64_t slot = slots_[i].load(std::memory_order_acquire);
            if (slot == 0) {
                return kNone;
            }
            const auto entry = static_cast<std::uint32_t>(slot) - 1;
            if (static_cast<std::uint32_t>(slot >> 32) == hash && entry < size && matches(entry)) {
                return entry;
            }
        }
    }
    bool full() const { return (count_ + 1) * 2 > mask_ + 1; }
    // Writer only: an index twice as large holding the same slots.
    std::shared_ptr<EntryIndex> grown() const {
        auto bigger = std::make_shared<EntryIndex>(mask_ + 1);
        for (std::size_t i = 0; i <= mask_; ++i) {
            const std::uint64_t slot = slots_[i].load(std::memory_order_relaxed);
            if (slot != 0) {
                bigger->place(slot);
            }
        }
        bigger->count_ = count_;
        return bigger;
    }
    // Writer only.
    void insert(std::uint32_t hash, std::uint32_t entry) {
        place(std::uint64_t{hash} << 32 | (std::uint64_t{entry} + 1));
        ++count_;
    }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  private:
    void place(std::uint64_t slot) {
        std::size_t i = static_cast<std::uint32_t>(slot >> 32) & mask_;
        while (slots_[i].load(std::memory_order_relaxed) != 0) {
            i = (i + 1) & mask_;
        }
        slots_[i].store(slot, std::memory_order_release);
    }
    std::unique_ptr<std::atomic<std::uint64_t>[]> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

std::uint32_t IndexedTable::find_chat_id(std::string_view chat_id) const {
    if (!store) {
        return EntryIndex::kNone;
    }
    return by_chat_id->find(text_hash(chat_id), size,
                            [&](std::uint32_t i) { return store->at(i).entry.chat_id == chat_id; });
}

bool IndexedTable::has_account(const std::string& canonical) const {
    if (!store) {
        return false;
    }
    return by_account->find(text_hash(canonical), size, [&](std::uint32_t i) {
        return store->at(i).canonical == canonical;
    }) != EntryIndex::kNone;
}

// The indexes grow when full.
IndexedTable IndexedTable::appended(RemarkEntry entry) const {
    IndexedTable next = *this;
    if (!next.store) {
        next.store = std::make_shared<EntryStore>();
        next.by_chat_id = std::make_shared<EntryIndex>(0);
        next.by_account = std::make_shared<EntryIndex>(0);
    }
    if (next.by_chat_id->full()) {
        next.by_chat_id = next.by_chat_id->grown();
    }
    if (next.by_account->full()) {
        next.by_account = next.by_account->grown();
    }
    const std::uint32_t index = next.size;
    std::string canonical = canonical_name(entry.account);
    const std::uint32_t chat_hash = text_hash(entry.chat_id);
    const std::uint32_t account_hash = text_hash(canonical);
    const bool chat_known = next.find_chat_id(entry.chat_id) != EntryIndex::kNone;
    const bool account_known = next.has_account(canonical);
    next.store->append(index, StoredEntry{std::move(entry), std::move(canonical)});
    if (!chat_known) {
        next.by_chat_id->insert(chat_hash, index);  // keeps the first
    }
    if (!account_known) {
        next.by_account->insert(account_hash, index);
    }
    next.size = index + 1;
    return next;
}

}  // namespace remark_index

namespace {

using remark_index::EntryIndex;
using remark_index::EntryStore;
using remark_index::IndexedTable;

IndexedTable make_indexed(RemarkTable entries) {
    IndexedTable indexed;
    indexed.store = std::make_shared<EntryStore>();
    // Room for as many bindings again before an index grows.
    indexed.by_chat_id = std::make_shared<EntryIndex>(entries.size() * 2);
    indexed.by_account = std::make_shared<EntryIndex>(entries.size() * 2);
    for (RemarkEntry& entry : entries) {
        indexed = indexed.appended(std::move(entry));
    }
    return indexed;
}

Snapshot<IndexedTable>& table() {
    return stores_state().remarks;
}

bool is_trailing_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool forbidden_in_name(unsigned char c) {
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
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = gbk::char_length(name, pos);
        if (length == 1 && forbidden_in_name(static_cast<unsigned char>(name[pos]))) {
            return false;
        }
        pos += length;
    }
    return true;
}

bool taken_in(const IndexedTable& indexed, const std::string& canonical) {
    // The remark table, then every section of user.ini (looked up in the engine's index).
    return indexed.has_account(canonical) || ini::section_name_used(user_ini(), canonical);
}

helpers::Failure<AccountError> failure(AccountError::Code code, std::int64_t detail = 0) {
    return helpers::fail(AccountError{code, detail});
}

std::string without_brackets(std::string_view text) {
    return gbk::replace_all(gbk::replace_all(text, "[", ""), "]", "");
}

}  // namespace

std::shared_ptr<const RemarkTable> remark_table() {
    const auto indexed = table().get();
    auto entries = std::make_shared<RemarkTable>();
    entries->reserve(indexed->size);
    for (std::uint32_t i = 0; i < indexed->size; ++i) {
        entries->push_back(indexed->store->at(i).entry);
    }
    return entries;
}

void refresh_remark_table() {
    // The host is asked holding no lock, so that a host that stalls or calls back into the plug-in
    // holds up no binding. The table it started from marks what was bound meanwhile.
    std::shared_ptr<const IndexedTable> before;
    {
        std::lock_guard<std::mutex> lock(table().writer_mutex());
        before = table().get();
        if (!before->store) {
            // A store of its own, so that bindings (which share it) can be told from a rebuild.
            table().publish(make_indexed({}));
            before = table().get();
        }
    }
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
    std::lock_guard<std::mutex> lock(table().writer_mutex());
    const auto current = table().get();
    if (current->store != before->store) {
        return;  // another rebuild was published meanwhile, from a list asked for meanwhile
    }
    // Bindings made while the host was asked: the list may not show them yet, and they win over
    // the remark it shows.
    for (std::uint32_t i = before->size; i < current->size; ++i) {
        const RemarkEntry& bound = current->store->at(i).entry;
        const auto listed = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const RemarkEntry& e) {
            return e.chat_id == bound.chat_id;
        });
        if (listed != rebuilt.end()) {
            listed->account = bound.account;
        } else {
            rebuilt.push_back(bound);
        }
    }
    table().publish(make_indexed(std::move(rebuilt)));
}

std::string lookup_account(std::string_view chat_id) {
    const auto indexed = table().get();
    const std::uint32_t found = indexed->find_chat_id(chat_id);
    return found == EntryIndex::kNone ? std::string() : indexed->store->at(found).entry.account;
}

std::string canonical_name(std::string_view name) {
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
    if (canonical.empty()) {
        return false;
    }
    return taken_in(*table().get(), canonical);
}

AccountResult<void> bind_account(const std::string& chat_id, const std::string& name) {
    if (name.size() >= kMaxNameBytes) {
        return failure(AccountError::Code::name_too_long);
    }
    if (!valid_name(name)) {
        return failure(AccountError::Code::name_invalid);
    }
    {
        // The test and the append under one lock: two contacts binding the same name at once
        // cannot both pass.
        std::lock_guard<std::mutex> lock(table().writer_mutex());
        const auto current = table().get();
        if (taken_in(*current, canonical_name(name))) {
            return failure(AccountError::Code::name_taken, current->size);
        }
        table().publish(current->appended({chat_id, name}));
    }
    // The host's answer does not matter; the call is made outside the lock so that a host that
    // calls back into the plug-in cannot dead-lock.
    host()->change_name(chat_id, name);
    return {};
}

std::string bind_refusal_reply(const AccountError& error) {
    switch (error.code) {
        case AccountError::Code::name_too_long:
            return kNameTooLongReply;
        case AccountError::Code::name_invalid:
            return kNameInvalidReply;
        case AccountError::Code::name_taken:
            return kNameTakenReply + std::to_string(error.detail);
        default:
            return {};
    }
}

bool user_exists(std::string_view account) {
    return !read_user_value(account, "昵称").empty();
}

AccountResult<void> create_user(std::string_view nickname, std::string_view account,
                                std::string_view level, std::string_view balance,
                                std::string_view total_spent, std::string_view note) {
    if (gbk::contains(account, "[") || gbk::contains(account, "]")) {
        return failure(AccountError::Code::invalid);
    }
    if (canonical_name(account).empty()) {
        return failure(AccountError::Code::invalid);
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
    // Every field to fill in one synced rewrite, with the bytes that writing them one after the
    // other would give.
    ini::IniLock lock(path);
    bool refused = false;
    std::vector<ini::KeyValue> edits;
    for (const auto& field : fields) {
        const std::string stored = ini::read(path, account, field.key, kAbsent);
        const bool absent = stored == kAbsent;
        // An empty nickname marks a record that does not exist yet, so it may be filled in.
        const bool fill = absent || (field.key == "昵称" && stored.empty() && !field.value.empty());
        if (!fill) {
            continue;
        }
        if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            refused = true;  // no INI line holds it: the engine refuses this key alone
            continue;
        }
        edits.push_back({account, field.key, field.value});
    }
    if (!edits.empty() && !ini::write_values(path, edits, platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    if (refused) {
        return failure(AccountError::Code::invalid);
    }
    return {};
}

AccountResult<void> ensure_user_record(std::string_view nickname, std::string_view account) {
    if (user_exists(account)) {
        return {};
    }
    return create_user(nickname, account, "1", settings()->opening_balance, "0", "无");
}

std::string read_user_value(std::string_view account, std::string_view key,
                            std::string_view default_value) {
    return ini::read(user_ini(), account, key, default_value);
}

AccountResult<void> write_user_value(std::string_view account, std::string_view key,
                                     std::string_view value) {
    if (!ini::write(user_ini(), account, key, value, platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    return {};
}

std::vector<UserRecordFields> list_user_records() {
    static const std::array<std::string, 6> kKeys = {"昵称", "微信号", "代理",
                                                     "余额", "消费",   "备注"};
    std::vector<UserRecordFields> records;
    auto field = [](std::string_view value) {
        return value == kAbsent ? std::nullopt : std::optional<std::string>(value);
    };
    ini::for_each_section(
        user_ini(), kKeys, kAbsent,
        [&](std::string_view name, bool first, std::span<const std::string_view> values) {
            if (!first || name.empty() || values.size() != kKeys.size()) {
                return;
            }
            UserRecordFields record;
            record.section = std::string(name);
            record.nickname = field(values[0]);
            record.account = field(values[1]);
            record.level = field(values[2]);
            record.balance = field(values[3]);
            record.spent = field(values[4]);
            record.note = field(values[5]);
            records.push_back(std::move(record));
        });
    return records;
}

AccountResult<std::vector<bool>> write_existing_users_value(std::span<const std::string> accounts,
                                                            std::string_view key,
                                                            std::string_view value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return failure(AccountError::Code::invalid);
    }
    const std::string path = user_ini();
    ini::IniLock lock(path);
    std::vector<bool> written(accounts.size(), false);
    std::vector<ini::KeyValue> edits;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (!canonical_name(accounts[i]).empty() && ini::section_exists(path, accounts[i])) {
            edits.push_back({accounts[i], key, value});
            written[i] = true;
        }
    }
    if (const ini::WriteResult result =
            ini::write_values(path, edits, platform::Durability::synced);
        !result) {
        return failure(result.error() == ini::WriteError::refused
                           ? AccountError::Code::invalid
                           : AccountError::Code::write_failed);
    }
    return written;
}

AccountResult<void> delete_user_record(std::string_view account) {
    if (!ini::delete_ini_section(user_ini(), account, platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    return {};
}

AccountResult<std::vector<bool>> edit_user_records(std::span<const std::string> accounts,
                                                   UserField field, std::string_view value) {
    std::string_view key;
    switch (field) {
        case UserField::level:
            key = "代理";
            break;
        case UserField::balance:
            key = "余额";
            if (!money_input::parse_typed_money(value, money_input::Zero::accepted).ok()) {
                return helpers::fail(AccountError{AccountError::Code::invalid});
            }
            break;
        case UserField::note:
            key = "备注";
            break;
    }
    EngineLock engine_lock;
    return write_existing_users_value(accounts, key, value);
}

AccountResult<void> delete_user_records(std::span<const std::string> accounts) {
    EngineLock engine_lock;
    bool failed = false;
    for (const std::string& account : accounts) {
        failed = !delete_user_record(account) || failed;
    }
    if (failed) {
        return helpers::fail(AccountError{AccountError::Code::write_failed});
    }
    return {};
}

Cents read_balance(std::string_view account) {
    return parse_money(read_user_value(account, "余额", "0"));
}

AccountResult<Cents> add_user_money(std::string_view account, std::string_view key, Cents delta) {
    if (canonical_name(account).empty()) {
        return failure(AccountError::Code::invalid);
    }
    if (!money_in_range(delta)) {
        return failure(AccountError::Code::out_of_range);
    }
    const std::string path = user_ini();
    ini::IniLock lock(path);
    const Cents result = parse_money(ini::read_whole(path, account, key)) + delta;
    if (!money_in_range(result)) {
        return failure(AccountError::Code::out_of_range);
    }
    if (!ini::write(path, account, key, format_money(result), platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    return result;
}

AccountResult<Credit> add_balance_with_level(
    std::string_view account, Cents amount,
    const std::function<std::optional<std::string>(Cents new_balance)>& level_for,
    std::string_view transfer) {
    if (canonical_name(account).empty()) {
        return failure(AccountError::Code::invalid);
    }
    if (!money_in_range(amount)) {
        return failure(AccountError::Code::out_of_range);
    }
    const std::string path = user_ini();
    ini::IniLock lock(path);
    const Cents result = parse_money(ini::read_whole(path, account, "余额")) + amount;
    if (!money_in_range(result)) {
        return failure(AccountError::Code::out_of_range);
    }
    const std::string balance = format_money(result);
    const std::optional<std::string> level = level_for(result);
    std::vector<ini::KeyValue> values{{account, "余额", balance}};
    if (level) {
        values.push_back({account, "代理", *level});
    }
    if (!transfer.empty()) {
        values.push_back({account, kCreditedTransferKey, transfer});
    }
    if (!ini::write_values(path, values, platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    return Credit{result, level.has_value()};
}

AccountResult<Cents> add_balance(std::string_view account, Cents amount) {
    return add_user_money(account, "余额", amount);
}

AccountResult<Cents> subtract_balance(std::string_view account, Cents amount) {
    if (!money_in_range(amount)) {
        return failure(AccountError::Code::out_of_range);
    }
    return add_user_money(account, "余额", -amount);
}

AccountResult<Cents> charge_balance(std::string_view account, Cents cost) {
    if (cost < 0 || !money_in_range(cost) || canonical_name(account).empty()) {
        return failure(AccountError::Code::invalid);
    }
    const std::string path = user_ini();
    ini::IniLock lock(path);
    const Cents balance = parse_money(ini::read_whole(path, account, "余额", "0"));
    if (balance < cost) {
        return failure(AccountError::Code::insufficient, balance);
    }
    if (!ini::write(path, account, "余额", format_money(balance - cost),
                    platform::Durability::synced)) {
        return failure(AccountError::Code::write_failed);
    }
    return balance - cost;
}

}  // namespace engine
