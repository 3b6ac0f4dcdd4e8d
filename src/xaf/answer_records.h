#pragma once
// The answers of this area's routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::xaf {

struct ImportAnswer {
  std::string status = "imported";
  std::string company_id;
  std::string company_name;
  std::int32_t fiscal_year = 0;       // the year stored: the one the file's periods give
  std::int32_t file_fiscal_year = 0;  // the header's fiscalYear
  std::string opening_balance_mode_applied;
  bool opening_balance_overlap_detected = false;
  std::int64_t opening_balance_rows_skipped = 0;
  std::int64_t relations = 0;
  std::int64_t ledger_accounts = 0;
  std::int64_t vat_codes = 0;
  // The new codes whose rate the file does not tell (no description ending in one, no line
  // giving one): stored at the column's 0 until the rate is set, and named here so it is.
  std::vector<std::string> vat_codes_without_rate;
  std::int64_t journals = 0;
  std::int64_t transactions = 0;
  std::int64_t transaction_lines = 0;
  std::string total_debit;
  std::string total_credit;
};

struct PeekAnswer {
  std::int32_t fiscal_year = 0;  // the header's
  // The year an import would store the file in; none when the file's periods or dates refuse it.
  std::optional<std::int32_t> import_fiscal_year;
  std::string company_name;
  std::string start_date;
  std::string end_date;
  std::int64_t transactions = 0;
  std::int64_t ledger_accounts = 0;
  std::int64_t relations = 0;
};

}  // namespace korvanta::xaf

namespace korvanta {

template <>
inline constexpr auto json::schema<xaf::ImportAnswer> = json::record(
    "ImportAnswer", json::req(&xaf::ImportAnswer::status, "status"),
    json::req(&xaf::ImportAnswer::company_id, "company_id"),
    json::req(&xaf::ImportAnswer::company_name, "company_name"),
    json::req(&xaf::ImportAnswer::fiscal_year, "fiscal_year"),
    json::req(&xaf::ImportAnswer::file_fiscal_year, "file_fiscal_year"),
    json::req(&xaf::ImportAnswer::opening_balance_mode_applied, "opening_balance_mode_applied"),
    json::req(&xaf::ImportAnswer::opening_balance_overlap_detected,
              "opening_balance_overlap_detected"),
    json::req(&xaf::ImportAnswer::opening_balance_rows_skipped, "opening_balance_rows_skipped"),
    json::req(&xaf::ImportAnswer::relations, "relations"),
    json::req(&xaf::ImportAnswer::ledger_accounts, "ledger_accounts"),
    json::req(&xaf::ImportAnswer::vat_codes, "vat_codes"),
    json::req(&xaf::ImportAnswer::vat_codes_without_rate, "vat_codes_without_rate"),
    json::req(&xaf::ImportAnswer::journals, "journals"),
    json::req(&xaf::ImportAnswer::transactions, "transactions"),
    json::req(&xaf::ImportAnswer::transaction_lines, "transaction_lines"),
    json::req(&xaf::ImportAnswer::total_debit, "total_debit"),
    json::req(&xaf::ImportAnswer::total_credit, "total_credit"));

template <>
inline constexpr auto json::schema<xaf::PeekAnswer> = json::record(
    "PeekAnswer", json::req(&xaf::PeekAnswer::fiscal_year, "fiscal_year"),
    json::opt(&xaf::PeekAnswer::import_fiscal_year, "import_fiscal_year"),
    json::req(&xaf::PeekAnswer::company_name, "company_name"),
    json::req(&xaf::PeekAnswer::start_date, "start_date"),
    json::req(&xaf::PeekAnswer::end_date, "end_date"),
    json::req(&xaf::PeekAnswer::transactions, "transactions"),
    json::req(&xaf::PeekAnswer::ledger_accounts, "ledger_accounts"),
    json::req(&xaf::PeekAnswer::relations, "relations"));

// Which year is which: the route reference prints these beside the records.
template <>
inline constexpr std::string_view routes::record_note<xaf::ImportAnswer> =
    "`fiscal_year` is the fiscal year the file was stored in: the one that holds its periods 1 "
    "to 12 on the month they start in (a fiscal year named by the calendar year of its first "
    "day), else the one that holds its header's `startDate`. `file_fiscal_year` is the "
    "`fiscalYear` its header names, which may differ (a July year 2025 written as 2026).";
template <>
inline constexpr std::string_view routes::record_note<xaf::PeekAnswer> =
    "`fiscal_year` is the `fiscalYear` the file's header names; `import_fiscal_year` the fiscal "
    "year an import would store it in, as the import's `fiscal_year` says it, or null when the "
    "file's periods or dates would have it refused.";
}  // namespace korvanta
