// Money in the engine: whole cents, read and written as common/money.h says (the console reads
// the stored amounts with the same routines).
#pragma once
#include "common/money.h"

namespace engine {

using money::apply_ratio;
using money::Cents;
using money::format_money;
using money::format_money_two_decimals;
using money::kMaxCents;
using money::money_in_range;
using money::normalise_amount;
using money::parse_money;
using money::parse_scaled;

}  // namespace engine
