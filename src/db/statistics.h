#pragma once
// Statistics for the query planner. Without them every statement is planned on guesses, and a
// join or an aggregate can take an index that reads a million rows one by one. Refreshed after
// start-up's schema run, after an import that added many rows, once a day, and whenever the
// booking tables have grown by half since they were last taken (checked every hour).

#include <cstddef>
#include <array>
#include <span>
#include <string_view>

#include "db/pool.h"

namespace korvanta::db {

// Rows sampled per index when statistics are gathered: enough for the planner to tell the
// indexes apart, and a refresh of a company with a million lines stays well under a second.
inline constexpr int kAnalysisLimit = 1000;

// Gathers statistics (within the analysis limit) for a database never analyzed and for the
// tables named in `grown` (tables an import just filled), then lets SQLite refresh whatever else
// it finds out of date ("PRAGMA optimize"). Takes the write lock for a moment; run it outside
// a transaction. Table names are the code's own, never outside text.
DbResult<void> refresh_statistics(Executor& ex, std::span<const std::string_view> grown = {});

// The same, for callers whose work is done and who only report a failure in the log: the
// statistics are an aid, and a write lock held elsewhere must not fail an import that succeeded.
void refresh_statistics_logged(Executor& ex, std::span<const std::string_view> grown = {});

// Refreshes the statistics of the booking tables (and lets SQLite refresh what else it finds out
// of date) when either table now holds at least half as many rows again as the statistics
// record for it: a table the statistics do not know yet (empty when they were taken) counts as
// having had none. A database never analyzed is analyzed whole. Answers whether it refreshed.
// Counting the rows reads the smallest index of each table; meant for an hourly check.
DbResult<bool> refresh_statistics_if_grown(Executor& ex);

// An import that added this many rows or more refreshes the statistics of what it filled.
inline constexpr std::size_t kManyRows = 1000;

// The tables a booking import fills.
inline constexpr std::array<std::string_view, 2> kLedgerTables = {"transactions",
                                                                 "transaction_lines"};

}  // namespace korvanta::db
