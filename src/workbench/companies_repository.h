#pragma once
// What the workbench reads of the companies table.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::workbench {

// The company's scenario mark (1 for a scenario company), none when the company does not exist.
core::Result<std::optional<std::int64_t>> scenario_mark(db::Executor& ex, std::string_view id);

}  // namespace korvanta::workbench
