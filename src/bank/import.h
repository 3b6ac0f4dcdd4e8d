#pragma once
// The statement import: choose the reader for an upload, read it, match every line and stage
// it, and answer the matched statement file.

#include <string>
#include <string_view>

#include "bank/query_records.h"
#include "bank/statement.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::bank {

// The uploaded file: every part's bytes in arrival order, and the last part's file name. A form
// of one part is not copied: `part` views its bytes in the request's body (valid during the
// request) and `bytes` stays empty; the bytes of several parts are joined in `bytes`.
struct Upload {
  std::string bytes;
  std::string file_name;
  std::string_view part;

  std::string_view data() const { return bytes.empty() ? part : std::string_view(bytes); }
};

// The format text of an upload without a given format: "camt053", "mt940" or "csv".
std::string detect_format(std::string_view file_name, std::string_view bytes);

// The CSV profile a format text names ("csv_ing" and "ing" name "ing").
std::string profile_id(std::string_view format);

// Reads the upload by the query's format (detected when absent), matches it against the
// company's rules, relations, templates and open items, and stages every line; then runs what
// is registered to follow a staging.
core::Result<BankStatementFile> import_statement(db::Executor& ex, std::string_view company,
                                                 const BankImportQuery& query, Upload upload);

// What follows once a statement's lines are staged, for areas above this one: the
// integrations take the payout lines their settlements wait for, so that such a line is
// proposed on the provider's balance from the start, never on revenue. Registered at start-up;
// a failure is the follower's to log, never the import's.
using AfterStaging = void (*)(db::Executor& ex, std::string_view company);
void register_after_staging(AfterStaging follow);

}  // namespace korvanta::bank
