#pragma once
// The customers and suppliers of a company with their bank accounts: one relation, a
// searchable page, insert, update, delete with a use check and an existence test. Every
// operation runs on the executor it is given: the pool, or a caller's open transaction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "relations/relation.h"

namespace korvanta::relations {
struct GdprTransaction;
}  // namespace korvanta::relations

namespace korvanta::relations::storage {

core::Result<std::optional<Relation>> get_relation(db::Executor& ex, std::string_view company_id,
                                                   std::string_view id);
// search: name or id contains it (LIKE, ASCII case-blind). Sortable on "name", "telephone",
// "tax_ident", "email" and "city" (else by id); "desc" sorts descending.
core::Result<db::PaginatedResult<Relation>> list_relations(
    db::Executor& ex, std::string_view company_id, const std::optional<std::string>& search,
    const db::ListParams& params);
// The relation row and its bank accounts together: in a database transaction of their own, or
// in the caller's.
core::Status insert_relation(db::Executor& ex, const Relation& relation);
// Rewrites every column and replaces the bank accounts as a whole.
core::Status update_relation(db::Executor& ex, const Relation& relation);
// Refused with a Validation error while any booking line of the company names the relation.
core::Status delete_relation(db::Executor& ex, std::string_view company_id, std::string_view id);
core::Result<bool> relation_exists(db::Executor& ex, std::string_view company_id,
                                   std::string_view id);
core::Result<std::vector<BankAccount>> load_bank_accounts(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view relation_id);

// A held relation change as approved: only the id and the name are carried over.
core::Status insert_relation_as_stored(db::Executor& ex, std::string_view company_id,
                                       std::string_view id, std::string_view name);
core::Status rename_relation(db::Executor& ex, std::string_view company_id, std::string_view id,
                             std::string_view name);

// The bookings with a line naming the relation, in date and number order, at most 5000.
core::Result<std::vector<GdprTransaction>> transactions_naming(db::Executor& ex,
                                                               std::string_view company_id,
                                                               std::string_view id);

// A held relation change and its stored payload.
struct HeldRelationChange {
  std::string id;
  std::string payload_json;
};
// Held creates carry the relation in their payload only; updates and deletes also name it.
core::Result<std::vector<HeldRelationChange>> held_changes_naming(db::Executor& ex,
                                                                  std::string_view company_id,
                                                                  std::string_view id);
core::Status set_held_payload(db::Executor& ex, std::string_view company_id,
                              std::string_view change_id, std::string_view payload_json);

}  // namespace korvanta::relations::storage
