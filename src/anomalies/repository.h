#pragma once
// The statements of the anomaly list: what it learns from the VAT codes, the filed quarters and
// the dismissals, the booking lines it scans (streamed, never all held), and a dismissal.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::anomalies {

struct VatCodeAccounts {
  std::optional<std::string> to_pay, to_claim;
};
struct FiledQuarter {
  std::int64_t fiscal_year = 0;
  std::int64_t quarter = 0;  // the stored period number is the quarter itself
};
struct Dismissal {
  std::int64_t transaction_id = 0;
  std::string type;
};

// One booking line with its booking's facts and the names it refers to, as the statement gives
// it; handed to the callback for the call only.
struct ScanLine {
  std::int64_t transaction_id = 0;
  std::string account_id;
  std::optional<std::string> relation_id, invoice_ref;
  std::string amount;  // in the base currency
  std::string date, description, journal_id;
  std::int64_t fiscal_year = 0, period_number = 0;
  std::optional<std::string> account_type, account_description, relation_name;
};

core::Result<std::vector<VatCodeAccounts>> vat_code_accounts(db::Executor& ex,
                                                             std::string_view company);
core::Result<std::vector<FiledQuarter>> filed_quarters(db::Executor& ex, std::string_view company);
core::Result<std::vector<Dismissal>> dismissals(db::Executor& ex, std::string_view company);

// The lines of the posted bookings from `first_year` on; reversals and reversed bookings,
// opening entries and the closing bookings of closed years left out.
core::Status each_scan_line(db::Executor& ex, std::string_view company, std::int32_t first_year,
                            const std::function<void(const ScanLine&)>& on_line);

// The company's generation and the count kept with it; a company no change has reached yet is
// at generation 0 with no count.
struct KeptCount {
  std::int64_t generation = 0;
  std::optional<std::int64_t> counted_generation, counted_from_year, counted_items;
};
core::Result<KeptCount> kept_count(db::Executor& ex, std::string_view company);
// Keeps the count made at `generation` unless the generation has moved on since, and only where
// the database takes the write at once: a reader of the count never waits for another writer.
core::Status keep_count(const db::Pool& pool, std::string_view company, std::int64_t generation,
                        std::int32_t from_year, std::int64_t items);

// Records (or replaces) a dismissal, stamped now.
core::Status store_dismissal(db::Executor& ex, std::string_view company,
                             std::int64_t transaction_id, std::string_view type,
                             const std::optional<std::string>& user);

}  // namespace korvanta::anomalies

namespace korvanta {
template <>
inline constexpr auto db::row_schema<anomalies::VatCodeAccounts> =
    db::row(db::opt(&anomalies::VatCodeAccounts::to_pay, "to_pay_account_id"),
            db::opt(&anomalies::VatCodeAccounts::to_claim, "to_claim_account_id"));
template <>
inline constexpr auto db::row_schema<anomalies::FiledQuarter> =
    db::row(db::req(&anomalies::FiledQuarter::fiscal_year, "fiscal_year"),
            db::req(&anomalies::FiledQuarter::quarter, "period_number"));
template <>
inline constexpr auto db::row_schema<anomalies::Dismissal> =
    db::row(db::req(&anomalies::Dismissal::transaction_id, "transaction_id"),
            db::req(&anomalies::Dismissal::type, "anomaly_type"));
}  // namespace korvanta
