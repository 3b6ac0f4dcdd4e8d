#pragma once
// The statistics behind the anomaly list: amounts far outside the usual range of their account,
// accounts booked with an unusual set of VAT accounts, invoice references used twice, and
// bookings of the same total for the same relation a few days apart. What is usual is learned
// from reference bookings (their VAT quarter is filed); findings are reported only for open
// bookings. Exact decimal arithmetic throughout; nothing here reads the database or fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace korvanta::anomalies {

enum class LineKind { ProfitLoss, Vat, Other };

struct AnomalyLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;  // as stored, not yet trimmed
  std::int64_t transaction_id = 0;
  core::Decimal amount;  // in the base currency
  core::Date date;       // of the booking
  LineKind kind = LineKind::Other;
};

struct AmountOutlier {
  std::int64_t transaction_id = 0;
  core::Decimal amount;
  core::Decimal typical_low, typical_high;  // the band, not clamped
  std::string account_id;
};
struct AccountVatCombo {
  std::int64_t transaction_id = 0;
  std::string account_id;
  std::vector<std::string> vat_accounts;        // the booking's combination, sorted
  std::vector<std::string> usual_vat_accounts;  // the account's most frequent one, sorted
};
struct DuplicateInvoice {
  std::int64_t transaction_id = 0;
  std::int64_t other_transaction_id = 0;
  std::string relation_id;
  std::string invoice_ref;  // normalised
};
struct PossibleDuplicate {
  std::int64_t transaction_id = 0;
  core::Decimal amount;  // the compared total
  std::int64_t other_transaction_id = 0;
  std::int64_t days_apart = 0;
  std::string relation_id;
};
using AnomalyFinding = std::variant<AmountOutlier, AccountVatCombo, DuplicateInvoice,
                                    PossibleDuplicate>;

// The type names the list answers and dismissals name, in the order of the variants.
inline constexpr std::string_view kTypeNames[] = {"amount_outlier", "account_vat_combo",
                                                  "duplicate_invoice", "possible_duplicate"};
std::string_view type_name(const AnomalyFinding& finding);
std::int64_t transaction_of(const AnomalyFinding& finding);

// 0 for no values, the middle value of an odd count, half the sum of the two middle values of
// an even count (halving adds only the digits it needs: 200.01 gives 100.005).
core::Decimal median(std::span<const core::Decimal> sorted);
std::vector<core::Decimal> abs_deviations(std::span<const core::Decimal> values,
                                          const core::Decimal& m);

// Trimmed of Unicode white space and lower-cased; none when nothing is left.
std::optional<std::string> normalise_invoice_ref(const std::optional<std::string>& ref);

// Takes the lines one at a time, keeping per account the reference amounts, per open
// profit-and-loss line its amount, and per booking the few facts the passes need, each in a few
// bytes (ids are numbered texts), so that a large ledger is never held as its lines' texts.
// A booking's lines may come in any order; every one must come with the same open flag.
class OutlierScan {
 public:
  OutlierScan();
  ~OutlierScan();
  OutlierScan(OutlierScan&&) noexcept;
  OutlierScan& operator=(OutlierScan&&) noexcept;

  void add(const AnomalyLine& line, bool open);
  // The findings in the order of the passes: amount outliers, combinations, duplicate
  // invoices, possible duplicates.
  std::vector<AnomalyFinding> finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

std::vector<AnomalyFinding> detect_outliers(std::span<const AnomalyLine> lines,
                                            const std::unordered_set<std::int64_t>& open);

}  // namespace korvanta::anomalies
