#pragma once
// What the voucher reads besides the booking: the company's printed name.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::journal {

// The company's name; none when the company has no row.
core::Result<std::optional<std::string>> company_name(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::journal
