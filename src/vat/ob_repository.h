#pragma once
// The stored box mapping of the VAT return (ob_rubriek_mapping) and the booking lines that the
// worksheet and the ICP listing sum.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "vat/worksheet.h"

namespace korvanta::vat::storage {

struct ObMappingRow {
  std::string rubriek;
  std::string account_id;
  std::string description;
};

// The company's rows ordered by key, then account id.
core::Result<std::vector<ObMappingRow>> list_ob_mapping(db::Executor& ex,
                                                        std::string_view company_id);
// Makes the key's rows exactly the given accounts with the given description, in one write
// transaction: a refused insert (an account given twice) leaves the key as it was.
core::Status replace_ob_mapping(db::Executor& ex, std::string_view company_id,
                                std::string_view rubriek,
                                const std::vector<std::string>& account_ids,
                                std::string_view description);

// Writes the mapping (with each key's words from the catalogue as its description) when the
// company has no row at all; a company with rows of its own keeps them untouched. Runs on the
// caller's executor, so that it joins the caller's transaction.
core::Status add_ob_mapping_if_none(db::Executor& ex, std::string_view company_id,
                                    const ObMapping& mapping);

// Adds the mapping's rows (each key's words from the catalogue as their description) for the
// accounts the company maps to no key yet; an account the company has mapped, to whatever key,
// stays where it is, so that a pack applied again never moves or doubles a box of its own. Runs
// on the caller's executor, so that it joins the caller's transaction.
core::Status add_missing_ob_mapping(db::Executor& ex, std::string_view company_id,
                                    const ObMapping& mapping);

struct WorksheetSelection {
  std::int32_t fiscal_year = 0;
  std::int64_t from_period = 0, to_period = 0;
  std::vector<std::string> settlement_accounts;  // may be empty
  std::vector<std::string> accounts;             // each once; empty selects nothing
};
// Hands each posted line on the accounts in the period range, with its settlement flag, to
// `on_line` as the statement steps; on_line answering false stops the reading.
core::Status each_worksheet_line(db::Executor& ex, std::string_view company_id,
                                 const WorksheetSelection& s,
                                 const std::function<bool(const WorksheetLine&)>& on_line);

// A posted margin-scheme sale of the selection's periods: the booking a sold good is linked to,
// with the good's prices as stored.
struct MarginSale {
  std::int64_t transaction_id = 0;
  std::string purchase_price;
  std::string sale_price;
};
core::Result<std::vector<MarginSale>> margin_sales(db::Executor& ex, std::string_view company_id,
                                                   const WorksheetSelection& s);

// One posted line of an ICP account with what its relation row says; the texts view the row
// being read.
struct IcpLine {
  std::string_view account_id;
  std::optional<std::string_view> relation_id;
  std::string_view debit_credit;
  std::string_view amount;
  std::optional<std::string_view> relation_name, tax_registration_country, tax_ident;
};
// The bookings of a calendar quarter: those dated from `from` to `to` (texts of dates), or,
// without dates, those filed in periods first_period..last_period of `fiscal_year`.
struct QuarterBookings {
  std::optional<std::pair<std::string, std::string>> dates;
  std::int32_t fiscal_year = 0;
  int first_period = 0, last_period = 0;
};
// Hands each posted line of the quarter's bookings on the accounts (goods then services,
// duplicates allowed) to `on_line`, in the database's order.
core::Status each_icp_line(db::Executor& ex, std::string_view company_id,
                           const QuarterBookings& quarter,
                           const std::vector<std::string>& accounts,
                           const std::function<bool(const IcpLine&)>& on_line);

}  // namespace korvanta::vat::storage
