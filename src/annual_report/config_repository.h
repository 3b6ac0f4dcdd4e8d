#pragma once
// The statements of the configuration document that the section and data repositories do not
// hold: the export's reads of every list and the replace import's clearing. The rules it adds
// go through the account rules' own repository.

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

}  // namespace korvanta::annual_report::storage
