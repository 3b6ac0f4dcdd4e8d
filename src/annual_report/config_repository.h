#pragma once
// The statements of the configuration document that the section and data repositories do not
// hold: the export's reads of every list, the replace import's clearing and the rules it adds.

#include <optional>
#include <string>
#include <string_view>

#include "annual_report/config_rows.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::storage {

// The lists of the company's configuration document, in the document's orders; the rules of
// the installation too when `include_global_rules`.
core::Status read_config_tables(db::Executor& ex, std::string_view company,
                                bool include_global_rules, ConfigDocument& doc);

// Removes the company's sections, mappings, texts, stakeholders, profit shares, fixed assets and
// own rules.
core::Status clear_configuration(db::Executor& ex, std::string_view company);

// Whether a global suggestion rule of that prefix, type and label exists.
core::Result<bool> global_suggestion_exists(db::Executor& ex, std::string_view prefix,
                                            std::string_view account_type,
                                            std::string_view section_label);
// A company rule under `company`, a global rule without one.
core::Status insert_suggestion_rule(db::Executor& ex, std::string_view company,
                                    const ConfigSuggestionRule& rule);
// Whether a global exclusion rule of that match type and pattern exists.
core::Result<bool> global_exclusion_exists(db::Executor& ex, std::string_view match_type,
                                           std::string_view pattern);
core::Status insert_exclusion_rule(db::Executor& ex, std::string_view company,
                                   const ConfigExclusionRule& rule);

}  // namespace korvanta::annual_report::storage
