#pragma once
// A person's rights for one relation: the export of what is stored about it with the bookings
// whose lines name it, and the erasure that pseudonymises it while those bookings stay (they
// fall under the statutory retention duty).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"
#include "relations/relation_records.h"

namespace korvanta::relations {

struct GdprTransaction {
  std::int64_t id = 0;
  std::string date;
  std::string description;
  std::string journal_id;
  std::optional<std::string> invoice_ref;
};

struct GdprExport {
  Relation relation;
  std::vector<GdprTransaction> transactions;
  std::string exported_at;  // RFC 3339, UTC
};

struct GdprErased {
  std::string status = "erased";
  std::string id;
};

// NotFound when the company has no such relation. Writes the audit entry "gdpr_export".
core::Result<GdprExport> gdpr_export(db::Pool& pool, std::string_view company_id,
                                     std::string_view id);

// The relation as an erasure leaves it: its name "[AVG-verwijderd {id}]", contact data and
// numbers cleared, street, city and postal code empty, no postal address, no bank accounts; the
// countries stay.
Relation pseudonymised(const Relation& stored);

// Rewrites the relation as pseudonymised() gives it and, in the same transaction, its copies in
// the payloads of pending changes; booking lines keep naming it. Writes the audit entry
// "gdpr_erase".
core::Result<GdprErased> gdpr_erase(db::Pool& pool, std::string_view company_id,
                                    std::string_view id);

}  // namespace korvanta::relations

namespace korvanta {
template <>
inline constexpr auto json::schema<relations::GdprTransaction> = json::record(
    "GdprTransaction", json::req(&relations::GdprTransaction::id, "id"),
    json::req(&relations::GdprTransaction::date, "date"),
    json::req(&relations::GdprTransaction::description, "description"),
    json::req(&relations::GdprTransaction::journal_id, "journal_id"),
    json::opt(&relations::GdprTransaction::invoice_ref, "invoice_ref"));
template <>
inline constexpr auto db::row_schema<relations::GdprTransaction> =
    db::row(db::req(&relations::GdprTransaction::id, "id"),
            db::req(&relations::GdprTransaction::date, "date"),
            db::req(&relations::GdprTransaction::description, "description"),
            db::req(&relations::GdprTransaction::journal_id, "journal_id"),
            db::opt(&relations::GdprTransaction::invoice_ref, "invoice_ref"));
template <>
inline constexpr auto json::schema<relations::GdprExport> =
    json::record("GdprExport", json::req(&relations::GdprExport::relation, "relation"),
                 json::req(&relations::GdprExport::transactions, "transactions"),
                 json::req(&relations::GdprExport::exported_at, "exported_at"));
template <>
inline constexpr auto json::schema<relations::GdprErased> =
    json::record("GdprErased", json::req(&relations::GdprErased::status, "status"),
                 json::req(&relations::GdprErased::id, "id"));
}  // namespace korvanta
