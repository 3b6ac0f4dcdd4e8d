#pragma once
// Reading a company's audit log: the paged list and the CSV export.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// A filter applies when given, also when it is the empty text.
struct AuditListFilter {
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
};

// One page, newest first by timestamp. page: 1 when absent or 0. per_page: 50 when absent,
// at least 1, at most 500. `total` counts every matching row of the company.
core::Result<AuditListPage> list_entries(db::Executor& db, std::string_view company_id,
                                         const AuditListFilter& filter,
                                         std::optional<std::uint32_t> page,
                                         std::optional<std::uint32_t> per_page);

// Every row of the company, newest first, as the file audit_log.csv: a UTF-8 byte-order mark,
// the header line, then timestamp, user_id, username, display_name, action, entity_type,
// entity_id and details separated by ';', each line ended by LF. Details are always quoted
// (NULL gives ""); other fields are quoted when they need it; formula-like texts are guarded
// (see core::append_csv_field). NULL is written as nothing.
core::Result<std::string> export_csv(db::Executor& db, std::string_view company_id);

inline constexpr std::string_view kAuditCsvHeader =
    "timestamp;user_id;username;display_name;action;entity_type;entity_id;details\n";

}  // namespace korvanta::audit
