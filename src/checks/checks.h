#pragma once
// Booking checks: warnings about a booking that has just been stored (an invoice reference used
// before, a private expense, a VAT share unlike the relation's history, an amount far from the
// usual one). They never refuse, hold or change the booking and write nothing; their findings
// live only in the booking's answer.
//
// The booking answer's `warnings` come from `checks::booking_warnings`, which app/ registers
// with journal at start-up (journal::register_booking_warnings).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "db/pool.h"
#include "journal/booking_warnings.h"
#include "journal/entry_repository.h"
#include "journal/transaction.h"

namespace korvanta::checks {

// A finding is the booking answer's own record; the checks produce them.
using journal::Severity;
using journal::Warning;
using journal::WarningParams;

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
  // The company's accounts among those the lines name, as the store read them on the way;
  // null when it did not, and the checks read them themselves.
  const std::vector<journal::storage::AccountName>* accounts = nullptr;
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

// The findings of the checks switched on for the company about a booking as stored (carrying
// its new id): what journal's booking answer lists as `warnings`.
std::vector<Warning> booking_warnings(db::Executor& ex, std::string_view company_id,
                                      const journal::Transaction& stored,
                                      const std::vector<journal::storage::AccountName>& accounts);

}  // namespace korvanta::checks
