// The marks of unfinished transfers and their completion at start-up.
#include "plugin/engine/stores/unfinished_transfers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/numbers.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"

namespace engine {
namespace {

// The marks beyond kCreditMark and kManualMark.
constexpr std::string_view kCodesMark = "发卡";   // codes: "发卡|file|已售 before|count|..."
constexpr std::string_view kMarkSeparator = "|";  // no file name holds it
// Closes a codes mark of a memo purchase that paid more than its code's price: "|多付|<excess>".
constexpr std::string_view kExcessWord = "多付";

// The codes a transfer is about to have issued: per product, its file, 已售 before the issue and
// the count. Once the issue is written, 已售 of the file has grown by at least the count.
struct Reserved {
    std::string file;
    int sold = 0;
    int quantity = 0;
};

// What a codes mark says: the reservations, and the amount paid beyond their price (0 when none).
struct CodesMark {
    std::vector<Reserved> reserved;
    Cents excess = 0;
};

// The codes mark read back; nothing when the mark is no codes mark or is damaged. The excess
// pair, when there is one, makes the count of parts a multiple of three (the reservations are
// triples after the word).
std::optional<CodesMark> parse_codes_mark(std::string_view mark) {
    std::vector<std::string> parts = gbk::split(mark, kMarkSeparator);
    if (parts.empty() || parts[0] != kCodesMark) {
        return std::nullopt;
    }
    CodesMark codes;
    if (parts.size() % 3 == 0) {
        const std::string& excess = parts.back();
        codes.excess = parse_money(excess);
        if (parts[parts.size() - 2] != kExcessWord || codes.excess <= 0 ||
            format_money_two_decimals(codes.excess) != excess) {
            return std::nullopt;
        }
        parts.resize(parts.size() - 2);
    }
    if (parts.size() % 3 != 1) {
        return std::nullopt;
    }
    std::vector<Reserved>& reserved = codes.reserved;
    for (std::size_t i = 1; i + 2 < parts.size(); i += 3) {
        const int sold = numbers::to_int(parts[i + 1]);
        const int quantity = numbers::to_int(parts[i + 2]);
        if (parts[i].empty() || std::to_string(sold) != parts[i + 1] ||
            std::to_string(quantity) != parts[i + 2] || sold < 0 || quantity <= 0) {
            return std::nullopt;
        }
        reserved.push_back({parts[i], sold, quantity});
    }
    return codes;
}

Issued issued(const std::vector<Reserved>& reserved) {
    std::size_t done = 0;
    for (const Reserved& r : reserved) {
        if (std::int64_t{read_sold(r.file)} >= std::int64_t{r.sold} + r.quantity) {
            ++done;
        }
    }
    return done == reserved.size() ? Issued::all : done == 0 ? Issued::none : Issued::part;
}

// Yesterday and today (yyyyMMdd): the transfer files a start-up looks at for unfinished marks.
std::vector<std::string> recent_days() {
    const double now = helpers::now_date();
    return {helpers::format_date_time(now - 1, "yyyyMMdd", {}),
            helpers::format_date_time(now, "yyyyMMdd", {})};
}

bool same_section(std::string_view a, std::string_view b) {
    return canonical_name(a) == canonical_name(b);
}

// Whether the account's balance holds the credit of the transfer (its 入账单号 names it).
bool credit_written(const std::string& account, const std::string& transfer_id) {
    return !account.empty() && same_section(read_user_value(account, kCreditedTransferKey),
                                            transfer_section_name(transfer_id));
}

// The service of a marked transfer is written: its mark is removed, or, for a memo purchase that
// paid more than its code's price and whose code was issued, replaced by the note of the excess
// (records.h 多付) in the same rewrite. False when the record could not be written.
bool complete(std::string_view transfer_id, std::string_view day, std::string_view mark) {
    const std::optional<CodesMark> codes = parse_codes_mark(mark);
    if (codes && codes->excess > 0 && issued(codes->reserved) == Issued::all) {
        return complete_overpaid_transfer(transfer_id, day,
                                          format_money_two_decimals(codes->excess))
            .ok();
    }
    return mark_transfer_unfinished(transfer_id, day, {}).ok();
}

// A credit overwrites the account's 入账单号. When the transfer it names still has its mark, that
// transfer was credited: its mark is removed first; false when it cannot be (then no credit may
// be written, or a later start-up would credit that transfer again).
bool release_previous_credit(const std::string& account, const std::string& transfer_id) {
    const std::string last = read_user_value(account, kCreditedTransferKey);
    if (last.empty() || same_section(last, transfer_section_name(transfer_id))) {
        return true;
    }
    const std::string last_id = transfer_id_of_section(last);
    for (const std::string& day : recent_days()) {
        const std::string mark = transfer_unfinished(last_id, day);
        if (!mark.empty() && !complete(last_id, day, mark)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string codes_mark(const std::map<std::string, std::int64_t>& demand) {
    const auto products = product_table().get();
    std::string mark(kCodesMark);
    bool any = false;
    for (const auto& [number, quantity] : demand) {
        const auto row = std::find_if(products->begin(), products->end(),
                                      [&](const ProductRecord& p) { return p.number == number; });
        if (quantity <= 0 || row == products->end()) {
            continue;
        }
        mark += std::string(kMarkSeparator) + row->file_name + std::string(kMarkSeparator) +
                std::to_string(read_sold(row->file_name)) + std::string(kMarkSeparator) +
                std::to_string(quantity);
        any = true;
    }
    return any ? mark : std::string();
}

std::string with_excess(std::string mark, Cents excess) {
    if (excess > 0) {
        mark += std::string(kMarkSeparator) + std::string(kExcessWord) +
                std::string(kMarkSeparator) + format_money_two_decimals(excess);
    }
    return mark;
}

Issued codes_issued(std::string_view mark) {
    const std::optional<CodesMark> codes = parse_codes_mark(mark);
    return codes ? issued(codes->reserved) : Issued::part;
}

AccountResult<Credit> credit_transfer(
    const std::string& account, const std::string& transfer_id, Cents cents,
    const std::function<std::optional<std::string>(Cents)>& level_for) {
    if (!release_previous_credit(account, transfer_id)) {
        return helpers::fail(AccountError{AccountError::Code::write_failed});
    }
    return add_balance_with_level(account, cents, level_for, transfer_section_name(transfer_id));
}

std::optional<std::string> keep_level(Cents) {
    return std::nullopt;
}

void repair_unfinished_transfers() {
    EngineLock lock;
    for (const UnfinishedTransfer& found : unfinished_transfers(recent_days())) {
        // Read again: a credit of an earlier transfer may have removed this mark meanwhile.
        const std::string mark = transfer_unfinished(found.id, found.day);
        if (mark.empty() || mark == kManualMark) {
            continue;
        }
        auto set_mark = [&](std::string_view value) {
            static_cast<void>(mark_transfer_unfinished(found.id, found.day, value));
        };
        if (credit_written(found.account, found.id)) {
            // Credited: the amount (also a memo purchase or rule that fell back to the balance),
            // or the excess of a memo purchase whose code was issued.
            static_cast<void>(complete(found.id, found.day, mark));
            continue;
        }
        Cents owed = parse_money(found.amount);
        bool excess_only = false;
        if (mark != kCreditMark) {
            const std::optional<CodesMark> codes = parse_codes_mark(mark);
            const Issued state = codes ? issued(codes->reserved) : Issued::part;
            if (state == Issued::part) {
                set_mark(kManualMark);
                continue;
            }
            if (state == Issued::all) {
                if (codes->excess == 0 || found.account.empty()) {
                    // The codes were issued (an unbound sender's excess is noted for the operator).
                    static_cast<void>(complete(found.id, found.day, mark));
                    continue;
                }
                owed = codes->excess;  // the code was issued: the excess is still owed
                excess_only = true;
            }
        }
        if (found.account.empty() || owed < 0) {
            set_mark(kManualMark);
            continue;
        }
        if (!excess_only && mark != kCreditMark) {
            // No code was issued: from now on the whole amount is owed, whatever the stock does.
            set_mark(kCreditMark);
        }
        static_cast<void>(ensure_user_record(found.nickname, found.account));
        if (credit_transfer(found.account, found.id, owed, keep_level)) {
            static_cast<void>(complete(found.id, found.day, excess_only ? mark : kCreditMark));
        }
    }
}

}  // namespace engine
