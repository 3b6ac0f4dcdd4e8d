#pragma once
// The statements of the CRM relation upsert: a record's link in relation_external_mappings and
// the relation it names. A failed statement is Storage with SQLite's result code: the upsert
// tells a lost race by it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "integrations/crm/crm.h"

namespace korvanta::integrations::crm::link_store {

// The relation the record is linked to; none without a link.
core::Result<std::optional<std::string>> linked_relation(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view source,
                                                         std::string_view external_id);
// A value the record lacks keeps the stored one; the name always follows the record. The rows
// changed: 0 when the linked relation is gone.
core::Result<std::int64_t> update_relation(db::Executor& ex, std::string_view company_id,
                                           std::string_view relation_id, const CrmRelation& r,
                                           std::string_view now);
core::Result<std::int64_t> touch_link(db::Executor& ex, std::string_view company_id,
                                      std::string_view source, std::string_view external_id,
                                      std::string_view now);
core::Result<std::int64_t> insert_relation(db::Executor& ex, std::string_view company_id,
                                           std::string_view relation_id, const CrmRelation& r,
                                           std::string_view now);
core::Result<std::int64_t> insert_link(db::Executor& ex, std::string_view id,
                                       std::string_view company_id, std::string_view relation_id,
                                       std::string_view source, std::string_view external_id,
                                       std::string_view integration_id, std::string_view now);

}  // namespace korvanta::integrations::crm::link_store
