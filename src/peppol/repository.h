#pragma once
// What an upload reads of the company: a relation by VAT number or by name, and its purchase
// journal. Each read that fails counts as finding nothing: a proposal is made all the same.

#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace korvanta::peppol::storage {

struct RelationRow {
  std::string id, name;
};

// The relation whose VAT number is exactly this text; the lowest id among several.
std::optional<RelationRow> relation_by_vat(db::Executor& ex, std::string_view company_id,
                                           std::string_view vat_id);
// The relation whose whole name equals this one without (ASCII) case; the lowest id among
// several.
std::optional<RelationRow> relation_by_name(db::Executor& ex, std::string_view company_id,
                                            std::string_view name);
// The company's first journal of type Purchase.
std::optional<std::string> first_purchase_journal(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::peppol::storage
