#pragma once
// The statements of the year-end close, reopen, status and checklist. Each runs on the executor
// it is given: the pool, or the caller's open transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "perf/perf.h"

namespace korvanta::closing::storage {

// A debtor's or creditor's open item: the net (debit minus credit) of its lines per (account,
// relation, invoice reference), an empty reference counting as none.
struct OpenItemNet {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  core::Decimal net;
};
// What the close needs of its year's posted lines, from one read of them:
//  profit_loss   debit and credit totals of the lines on profit-and-loss accounts, amounts as
//                stored, "Debit" and "Credit" exactly;
//  balance_nets  debit minus credit per balance account, amounts trimmed;
//  open_items    the lines of balance accounts matching either LIKE pattern (the debtor and
//                creditor patterns) that carry a relation or a reference, netted as above,
//                ordered by account, relation and reference, none first.
// The last two only with `balances`. An amount that does not read stops the read with a
// Storage error naming the booking, whatever is folded.
struct YearFold {
  perf::AccountTotals profit_loss;
  perf::NetByAccount balance_nets;
  std::vector<OpenItemNet> open_items;
};
core::Result<YearFold> fold_posted_year(db::Executor& ex, std::string_view company_id,
                                        std::int32_t fiscal_year,
                                        std::string_view debtor_pattern,
                                        std::string_view creditor_pattern, bool balances);
// Whether the company has the account as a balance account.
core::Result<bool> is_balance_account(db::Executor& ex, std::string_view company_id,
                                      std::string_view account_id);

// The stored end date of a period, or its start date; none without a row or a readable date.
core::Result<std::optional<core::Date>> period_end(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year, int period);
core::Result<std::optional<core::Date>> period_start(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year, int period);

// Creates the opening journal when the company has none of that id.
core::Status ensure_opening_journal(db::Executor& ex, std::string_view company_id,
                                    std::string_view journal_id);

// Closed periods of one fiscal year (the year after the last one a period can have included).
core::Result<std::int64_t> closed_periods_in_year(db::Executor& ex, std::string_view company_id,
                                                  std::int64_t fiscal_year);
core::Result<std::int64_t> count_periods(db::Executor& ex, std::string_view company_id,
                                         std::int32_t fiscal_year);
// Filed VAT returns of the year; `period_type` none counts every type.
core::Result<std::int64_t> count_filed_vat_returns(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::int32_t fiscal_year,
                                                   std::optional<std::string_view> period_type);
// Sets the closed periods of the year back to Open; answers how many changed.
core::Result<std::int64_t> reopen_periods(db::Executor& ex, std::string_view company_id,
                                          std::int32_t fiscal_year);

// Per fiscal year with at least one booking (held ones too), ascending: the open and closed
// period counts and the net result of the posted profit-and-loss lines.
struct YearFigures {
  std::int32_t year = 0;
  std::int64_t open_periods = 0, closed_periods = 0;
  core::Decimal debit, credit;
};
core::Result<std::vector<YearFigures>> year_figures(db::Executor& ex, std::string_view company_id);

// ---- checklist

struct ChecklistRow {
  std::string step_key;
  std::optional<std::string> completed_at, completed_by;
  bool marked_na = false;
  std::optional<std::string> notes;
  std::optional<std::string> display_name, username;  // of the completing user
};
// A user's names as shown beside a completed step.
struct UserNames {
  std::optional<std::string> display_name, username;
};
core::Result<std::vector<ChecklistRow>> checklist_rows(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::int32_t fiscal_year);
core::Result<std::optional<ChecklistRow>> checklist_row(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year,
                                                        std::string_view step_key);
core::Status store_checklist_row(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, const ChecklistRow& row);
// None when there is no such user.
core::Result<std::optional<UserNames>> user_names(db::Executor& ex, std::string_view user_id);

// The figures behind the automatic hints of a year. Dates count by the fiscal year's own
// first and last day; `awaiting_approval` is the year's bookings held by a pending request.
struct ChecklistFigures {
  std::int64_t unbooked_bank_lines = 0, pending_mailbox = 0, assets_missing_depreciation = 0,
               depreciable_assets = 0, quarters_filed = 0, months_filed = 0, closed_periods = 0,
               all_periods = 0, awaiting_approval = 0;
};
core::Result<ChecklistFigures> checklist_figures(db::Executor& ex, std::string_view company_id,
                                                 std::int32_t fiscal_year);
// Debit and credit totals of the posted lines of the year on one account.
core::Result<perf::AccountTotals> account_year_totals(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int32_t fiscal_year,
                                                      std::string_view account_id);

}  // namespace korvanta::closing::storage

namespace korvanta {

// A name that cannot be read counts as none.
template <>
inline constexpr auto db::row_schema<closing::storage::ChecklistRow> =
    db::row(db::req(&closing::storage::ChecklistRow::step_key, "step_key"),
            db::opt(&closing::storage::ChecklistRow::completed_at, "completed_at"),
            db::opt(&closing::storage::ChecklistRow::completed_by, "completed_by"),
            db::req(&closing::storage::ChecklistRow::marked_na, "marked_na"),
            db::opt(&closing::storage::ChecklistRow::notes, "notes"),
            db::tolerant(&closing::storage::ChecklistRow::display_name,
                         "completed_by_display_name"),
            db::tolerant(&closing::storage::ChecklistRow::username, "completed_by_username"));
template <>
inline constexpr auto db::row_schema<closing::storage::UserNames> =
    db::row(db::tolerant(&closing::storage::UserNames::display_name, "display_name"),
            db::tolerant(&closing::storage::UserNames::username, "username"));

}  // namespace korvanta
