#pragma once
// What the workbench reads of the companies table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::workbench {

// The company's scenario mark (1 for a scenario company), none when the company does not exist.
core::Result<std::optional<std::int64_t>> scenario_mark(db::Executor& ex, std::string_view id);

// Sets the company's workflow status, when, by whom and the note; the number of rows changed.
core::Result<std::int64_t> set_workflow_status(db::Executor& ex, std::string_view id,
                                               std::string_view status, std::string_view at,
                                               const std::optional<std::string>& by,
                                               const std::optional<std::string>& note);

}  // namespace korvanta::workbench
