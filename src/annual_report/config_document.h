#pragma once
// The annual-report configuration document of a company (format version 1): its sections,
// mappings, note texts, stakeholders, profit shares, fixed assets and rules, every value as
// stored. The export writes it; the import puts one into a company, merging or replacing, in one
// transaction.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report {

// The document as compact JSON text, members in the document's order.
core::Result<std::string> export_config(db::Executor& ex, std::string_view company,
                                        bool include_global_rules);

// The company an import writes into: the body's company, else the document's
// source_company_id when it is a text, else "default".
std::string import_target(const std::optional<std::string>& company_id,
                          const nlohmann::ordered_json& data);

// Imports the document into `company` ("replace" exactly clears the company's configuration
// first). Elements that lack what they need are passed over; a refusal of the database rolls
// everything back.
core::Status import_config(db::Executor& ex, std::string_view company, std::string_view mode,
                           const nlohmann::ordered_json& data);

}  // namespace korvanta::annual_report
