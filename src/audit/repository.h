#pragma once
// Every statement of the audit area: the chain's last link and new rows, the list and its
// export, the chain pages a verification reads, and the recap's marks and counters.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit/records.h"
#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"

namespace korvanta::audit::storage {

// ---- the chain

// The row hash of the newest hashed row; none when no row is hashed yet.
db::DbResult<std::optional<std::string>> last_row_hash(db::Executor& tx);
struct NewRow {
  std::string_view company_id;
  const std::optional<std::string>& user_id;
  std::string_view action, entity_type, entity_id;
  const std::optional<std::string>& details;
  std::string_view timestamp, prev_hash, row_hash;
};
db::DbResult<std::int64_t> insert_row(db::Executor& tx, const NewRow& row);

// A row as the verification reads it. A text column that is NULL reads as the empty text; one
// of another storage class cannot have been written by the writer and reads as none.
struct ChainRow {
  std::int64_t id = 0;
  // company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash,
  // row_hash
  std::array<std::optional<std::string>, 9> fields;
};
// At most `limit` rows with an id above `after`, by id.
core::Result<std::vector<ChainRow>> chain_page(db::Executor& ex, std::int64_t after,
                                               std::int64_t limit);

// ---- the list

// One page of the company's entries, newest first. `binds`: ?1 the company, ?2/?3 whether and
// which entity type, ?4/?5 whether and which entity id, ?6/?7 limit and offset of the page.
core::Result<db::PaginatedResult<AuditListItem>> list_page(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::span<const db::Param> binds,
                                                           const db::ListParams& params);

// A row of the CSV export; every column may be NULL.
struct ExportRow {
  std::optional<std::string> timestamp, user_id, action, entity_type, entity_id, details,
      username, display_name;
};
// Every entry of the company, newest first.
core::Result<std::vector<ExportRow>> export_rows(db::Executor& ex, std::string_view company_id);

// ---- the recap

// The mark of the user in the company, or none before the first visit.
core::Result<std::optional<std::string>> recap_mark(db::Executor& ex, std::string_view company_id,
                                                    std::string_view user_id);
// Sets the mark to now unless there is one.
db::DbResult<std::int64_t> first_recap_mark(db::Executor& ex, std::string_view company_id,
                                            std::string_view user_id);
// Moves the mark to now, making it when there is none.
core::Status move_recap_mark(db::Executor& ex, std::string_view company_id,
                             std::string_view user_id);

struct Counter {
  std::string_view type;
  std::string_view sql;
};
// The recap's counters in the order they are listed, each with ?1 the company and ?2 the mark.
std::span<const Counter> recap_counters();
// Runs one counting statement with ?1 the company and ?2 the mark; 0 when it fails.
std::int64_t count_since(db::Executor& ex, std::string_view sql, std::string_view company_id,
                         std::string_view mark);
// The newest 100 entries after the mark that no counter of its own covers.
core::Result<std::vector<ChangeItem>> changes_since(db::Executor& ex, std::string_view company_id,
                                                    std::string_view mark);

}  // namespace korvanta::audit::storage
