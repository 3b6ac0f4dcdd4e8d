#pragma once
// Booking checks: warnings about a booking that has just been stored (an invoice reference used
// before, a private expense, a VAT share unlike the relation's history, an amount far from the
// usual one). They never refuse, hold or change the booking and write nothing; their findings
// live only in the booking's answer.
//
// The booking route, once the booking is stored (its answer's `warnings`):
//   auto list = checks::enabled_checks(checks::load_flags(pool, company));
//   std::vector<checks::Warning> warnings;
//   if (!list.empty()) {
//     checks::Booking seen = ...;  // the stored booking as the checks read it
//     warnings = checks::run_all(list, {company, seen, seen.id, pool_or_connection});
//   }

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::checks {

enum class Severity { Info, Warning, Critical };

// The values a finding's message needs, in the order the check added them. Texts (and decimal
// amounts as their text) are JSON strings, counts and whole percentages JSON integers, lists of
// booking ids JSON arrays of integers.
class WarningParams {
 public:
  using Value = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;
  // Each kind is built in place (a moved variant holding a list trips GCC 12's
  // maybe-uninitialized warning).
  WarningParams& add(std::string name, std::string text) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<0>, std::move(text)));
    return *this;
  }
  WarningParams& add(std::string name, std::int64_t number) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<1>, number));
    return *this;
  }
  WarningParams& add(std::string name, std::vector<std::int64_t> ids) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<2>, std::move(ids)));
    return *this;
  }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }
  const Value* find(std::string_view name) const;
  bool operator==(const WarningParams&) const = default;

 private:
  std::vector<std::pair<std::string, Value>> members_;
};

// One finding of a check.
struct Warning {
  std::string check_name;
  Severity severity = Severity::Info;
  std::string message_key;  // an i18n key beginning "check."
  WarningParams params;
  bool operator==(const Warning&) const = default;
};

// A booking as the checks read it, handed over by the area that stored it.
enum class Side { Debit, Credit };
struct BookingLine {
  std::string account_id;
  core::Decimal amount;
  Side debit_credit = Side::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
};
struct Booking {
  std::int64_t id = 0;
  core::Date date;
  std::string description;
  std::vector<BookingLine> lines;
};
// The side as transaction_lines stores it: "Debit" or "Credit".
std::string_view side_text(Side side);

// What a check looks at. Everything is borrowed from the booking route for the run.
struct CheckContext {
  std::string_view company_id;
  // The booking as it was stored, with its new id.
  const Booking& transaction;
  // A booking that must not be reported as a match of itself (the new booking).
  std::optional<std::int64_t> exclude_transaction_id;
  // The checks run their own queries here, one after the other.
  db::Executor& db;
};

class Check {
 public:
  virtual ~Check() = default;
  virtual std::string_view name() const = 0;
  // Never fails: a query that fails counts as one that found nothing (and is logged).
  virtual std::vector<Warning> run(const CheckContext& ctx) const = 0;
};

// The switches, all settings of the company with the fallback to company "default".
struct CheckFlags {
  bool enabled = true;  // the master switch
  bool duplicate_invoice = true;
  bool private_account = true;
  bool vat_rate_consistency = true;
  bool outlier_amount = true;
};

// A setting text as a switch: trimmed, ASCII letters lower-cased; "1", "on", "yes", "true" are
// on, "0", "no", "off", "false" off; anything else (an empty text too) is the default.
bool parse_flag(std::string_view text, bool fallback);

// Reads the five switches (checks_enabled, checks_duplicate_invoice_enabled,
// checks_private_account_enabled, checks_vat_rate_consistency_enabled,
// checks_outlier_amount_enabled), each "true" when neither the company nor "default" has it.
CheckFlags load_flags(db::Executor& ex, std::string_view company_id);

// The checks that are switched on, in running order: duplicate invoice, private account,
// VAT-rate consistency, outlier amount. Empty when the master switch is off.
std::vector<std::unique_ptr<Check>> enabled_checks(const CheckFlags& flags);

// Runs the checks one after the other and gathers their findings in that order. A check that
// throws is logged and contributes nothing; the others still run.
std::vector<Warning> run_all(std::span<const std::unique_ptr<Check>> checks,
                             const CheckContext& ctx);

}  // namespace korvanta::checks

namespace korvanta {

template <>
inline constexpr auto json::schema<checks::Severity> =
    json::enumeration<checks::Severity>("Severity", "info", "warning", "critical");

// A finding's params are written as a JSON object; they are never read from a request.
template <>
struct json::Kind<checks::WarningParams> {
  static bool read(Reader& r, checks::WarningParams& p);  // for tests that read answers back
  static void write(Writer& w, const checks::WarningParams& p);
  static std::string text() { return "a JSON object"; }
};

template <>
inline constexpr auto json::schema<checks::Warning> =
    json::record("Warning", json::req(&checks::Warning::check_name, "check_name"),
                 json::req(&checks::Warning::severity, "severity"),
                 json::req(&checks::Warning::message_key, "message_key"),
                 json::req(&checks::Warning::params, "params"));

}  // namespace korvanta
