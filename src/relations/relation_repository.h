#pragma once
// The customers and suppliers of a company with their bank accounts: one relation, a
// searchable page, insert, update, delete with a use check and an existence test.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/records.h"

namespace korvanta::relations::storage {

core::Result<std::optional<db::records::Relation>> get_relation(const db::Pool& pool,
                                                                std::string_view company_id,
                                                                std::string_view id);
// search: name or id contains it (LIKE, ASCII case-blind). Sortable on "name", "telephone",
// "tax_ident", "email" and "city" (else by id); "desc" sorts descending.
core::Result<db::records::PaginatedResult<db::records::Relation>> list_relations(
    const db::Pool& pool, std::string_view company_id, const std::optional<std::string>& search,
    const db::records::ListParams& params);
// The relation row and its bank accounts in one database transaction.
core::Status insert_relation(const db::Pool& pool, const db::records::Relation& relation);
// Rewrites every column and replaces the bank accounts as a whole.
core::Status update_relation(const db::Pool& pool, const db::records::Relation& relation);
// Refused with a Validation error while any booking line of the company names the relation.
core::Status delete_relation(const db::Pool& pool, std::string_view company_id,
                             std::string_view id);
core::Result<bool> relation_exists(const db::Pool& pool, std::string_view company_id,
                                   std::string_view id);
core::Result<std::vector<db::records::BankAccount>> load_bank_accounts(
    const db::Pool& pool, std::string_view company_id, std::string_view relation_id);

}  // namespace korvanta::relations::storage
