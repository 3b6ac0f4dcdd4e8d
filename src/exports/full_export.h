#pragma once
// The full export: every row of one company's tables as JSON, its documents, a manifest and a
// README in one ZIP. Secret settings keep their keys with the value null.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "exports/zip_archive.h"

namespace korvanta::exports {

// closed_years follows the bookings: a year closed by its close alone is closed by its row.
inline constexpr std::array<std::string_view, 31> kFullExportTables = {
    "relations",          "relation_bank_accounts",
    "ledger_accounts",    "vat_codes",
    "vat_rate_periods",   "vat_return_mappings",
    "ob_rubriek_mapping", "fiscal_years",
    "fiscal_periods",     "journals",
    "transactions",       "transaction_lines",
    "closed_years",       "documents",
    "booking_templates",  "bank_profiles",
    "settings",           "audit_log",
    "exchange_rates",     "margin_goods",
    "margin_period_totals", "annual_report_sections",
    "annual_report_section_accounts", "annual_report_texts",
    "stakeholders",       "fixed_assets",
    "account_suggestion_rules", "account_exclusion_rules",
    "partner_profit_shares", "ocr_supplier_rules",
    "budgets"};

struct FullExport {
  std::string file_name;  // korvanta-full-{company}-{local date}.zip
  std::shared_ptr<const http::FileBody> archive;
};

core::Result<FullExport> full_export_zip(db::Executor& ex, std::string_view company_id);

// The columns to dump: every name whose type is not BLOB (any case).
std::vector<std::string> exportable_columns(const std::vector<std::pair<std::string, std::string>>& info);
// Compact JSON text laid out as the export's small files are: each member and element on a
// line of its own, indented two spaces per level, ": " after a name, empty ones kept as {} or [].
std::string pretty_json(std::string_view compact);
// Whether a settings key names a secret: it ends in _password, _key, _token or _secret.
bool is_secret_setting(std::string_view key);

}  // namespace korvanta::exports
