#pragma once
// What the audit file's export reads of a company's year, and what its import reads and clears
// of the stored opening entries.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::ledger {
struct LedgerAccount;
}
namespace korvanta::periods {
struct FiscalPeriod;
}
namespace korvanta::relations {
struct Relation;
}
namespace korvanta::vat {
struct VatCode;
}

namespace korvanta::xaf::storage {

// Whether the company exists.
core::Result<bool> company_exists(db::Executor& ex, std::string_view company);
// The company's name; none when it has no row or no name.
std::optional<std::string> company_name(db::Executor& ex, std::string_view company);

// The company's relations by id, each with its bank accounts in stored order.
core::Result<std::vector<relations::Relation>> relations_with_bank_accounts(
    db::Executor& ex, std::string_view company);
core::Result<std::vector<ledger::LedgerAccount>> ledger_accounts(db::Executor& ex,
                                                                 std::string_view company);
core::Result<std::vector<vat::VatCode>> vat_codes(db::Executor& ex, std::string_view company);
// The year's stored periods by number.
core::Result<std::vector<periods::FiscalPeriod>> year_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year);

struct JournalRow {
  std::string id;
  std::string description;
  std::string journal_type;
};
// The company's journals by id.
core::Result<std::vector<JournalRow>> journals(db::Executor& ex, std::string_view company);

// The journals and periods of the year's posted bookings: each pair that has bookings, by
// journal and period.
struct JournalPeriodRow {
  std::string journal_id;
  std::int64_t period_number = 0;
};
core::Result<std::vector<JournalPeriodRow>> posted_journal_periods(db::Executor& ex,
                                                                   std::string_view company,
                                                                   std::int32_t year);

// The amount of a line of a posted booking of the year, as stored, while its row is read.
struct LineAmountView {
  std::string_view account_id;
  std::string_view amount;
  std::string_view debit_credit;
  std::optional<std::string_view> base_amount;
};
// The lines of the year's posted bookings, in no particular order. `on_line` answering false
// stops.
core::Status each_posted_line_amount(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::function<bool(const LineAmountView&)>& on_line);

// A posted booking of the year and one of its lines while the row is read; the views hold until
// the handler returns. A booking without lines comes once, without a line.
struct LineView {
  std::int64_t line_nr = 0;
  std::string_view account_id;
  std::optional<std::string_view> doc_ref;
  std::string_view effective_date;
  std::string_view description;
  LineAmountView amount;
  std::optional<std::string_view> relation_id;
  std::optional<std::string_view> invoice_ref;
};
struct BookingLineView {
  std::string_view journal_id;
  std::int64_t id = 0;
  std::string_view description;
  std::int64_t period_number = 0;
  std::string_view date;
  std::string_view currency;
  std::optional<LineView> line;
};
// The year's posted bookings with their lines in one read: journal by journal, the newest
// booking first, its lines by number. `on_row` answering false stops.
core::Status each_posted_booking_line(db::Executor& ex, std::string_view company,
                                      std::int32_t year,
                                      const std::function<bool(const BookingLineView&)>& on_row);

// ---- the import's opening entries: period 0, or a journal of type Opening

core::Result<std::int64_t> count_opening_entries(db::Executor& ex, std::string_view company,
                                                 std::int32_t year);
// Whether the year holds a booking, posted or held, other than an opening entry.
core::Result<bool> has_bookings_beyond_opening(db::Executor& ex, std::string_view company,
                                               std::int32_t year);
// The periods of the opening entries that an overwrite would delete.
core::Result<std::vector<std::int64_t>> opening_entry_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year);
core::Status delete_opening_entries(db::Executor& ex, std::string_view company,
                                    std::int32_t year);

}  // namespace korvanta::xaf::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<xaf::storage::JournalRow> =
    db::row(db::req(&xaf::storage::JournalRow::id, "id"),
            db::req(&xaf::storage::JournalRow::description, "description"),
            db::req(&xaf::storage::JournalRow::journal_type, "journal_type"));
template <>
inline constexpr auto db::row_schema<xaf::storage::JournalPeriodRow> =
    db::row(db::req(&xaf::storage::JournalPeriodRow::journal_id, "journal_id"),
            db::req(&xaf::storage::JournalPeriodRow::period_number, "period_number"));
}  // namespace korvanta
