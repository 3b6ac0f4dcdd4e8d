#pragma once
// Cutting a schema script into statements, and telling a statement that failed only because an
// earlier start applied it from a real failure.
//
// The cut works on whole lines and does not parse SQL: comment lines ("--" first) are dropped,
// a statement ends at a line ending in ';', and a trigger body runs from a line that is "BEGIN"
// or ends in " BEGIN" to a line that is "END;" (any letter case). The schema scripts are
// written to fit these rules.

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"

namespace korvanta::db {

// The statements of a script in order, each the exact text of its lines with a line feed after
// every line (comment lines left out). Never yields a blank statement.
std::vector<std::string> split_sql_statements(std::string_view script);

// True when the failure shows only that the statement was applied before: a column added again
// ("duplicate column name"), a plain CREATE of something that exists ("already exists"), or a
// column that a later part of the schema removed ("no such column"). A missing table or index
// is not among them: that is a schema fault, not a repeat.
bool is_already_applied_error(const DbError& error);

// The same test knowing the statement: a missing column counts as a repeat only for the
// statements that touch a removed column when run again (an UPDATE that back-fills from it, an
// ALTER TABLE that drops it), never for one that creates something on a misspelt column.
bool is_already_applied_error(const DbError& error, std::string_view statement);

// White space (the Unicode White_Space set) removed at both ends.
std::string trim_white_space(std::string_view text);

}  // namespace korvanta::db
