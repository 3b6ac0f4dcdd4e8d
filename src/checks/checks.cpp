/*
 * Runs the enabled checks on a booking that is already stored and gathers their warnings.
 * booking_warnings drives it: it loads the company's switches, builds the check objects they
 * allow, copies the stored lines into the form the checks read, and runs the checks one after
 * another. Nothing is kept between calls, so a changed setting counts from the next booking.
 */
#include "checks/checks.h"

#include <exception>

#include <spdlog/spdlog.h>

#include "checks/booking_checks.h"
#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"

namespace korvanta::checks {

// Case and surrounding spaces do not matter: " Off " reads as false. Text outside the two word
// lists, such as "2" or an empty value, gives the fallback.
bool parse_flag(std::string_view text, bool fallback) {
  std::string t = core::ascii_lower(core::trim(text));
  if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  return fallback;
}

CheckFlags load_flags(db::Executor& ex, std::string_view company_id) {
  // One statement for the five flags; all are read even when the master switch is off.
  auto v = db::get_settings(ex, company_id,
                            {"checks_enabled", "checks_duplicate_invoice_enabled",
                             "checks_private_account_enabled",
                             "checks_vat_rate_consistency_enabled", "checks_outlier_amount_enabled"},
                            "true");
  CheckFlags f;
  // The indexes follow the order of the names in the request above, so a new setting has to be
  // added at the same place in both. With true as fallback, an unrecognised value leaves a check
  // on.
  f.enabled = parse_flag(v[0], true);
  f.duplicate_invoice = parse_flag(v[1], true);
  f.private_account = parse_flag(v[2], true);
  f.vat_rate_consistency = parse_flag(v[3], true);
  f.outlier_amount = parse_flag(v[4], true);
  return f;
}

std::vector<std::unique_ptr<Check>> enabled_checks(const CheckFlags& flags) {
  std::vector<std::unique_ptr<Check>> out;
  // The master switch overrides the four others. The order of the pushes below is also the order
  // in which the warnings come out.
  if (!flags.enabled) return out;
  if (flags.duplicate_invoice) out.push_back(std::make_unique<DuplicateInvoiceCheck>());
  if (flags.private_account) out.push_back(std::make_unique<PrivateAccountCheck>());
  if (flags.vat_rate_consistency) out.push_back(std::make_unique<VatRateConsistencyCheck>());
  if (flags.outlier_amount) out.push_back(std::make_unique<OutlierAmountCheck>());
  return out;
}

std::string_view side_text(Side side) { return side == Side::Debit ? "Debit" : "Credit"; }

std::vector<Warning> run_all(std::span<const std::unique_ptr<Check>> checks,
                             const CheckContext& ctx) {
  std::vector<Warning> all;
  for (const auto& check : checks) {
    // The booking is stored already; nothing a check does may fail its answer.
    try {
      // A check that throws adds nothing, since its list arrives only on return; the warnings of
      // earlier checks stay and the later checks still run.
      auto found = check->run(ctx);
      all.insert(all.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    } catch (const std::exception& e) {
      core::logger("korvanta::checks")
          ->warn("Booking check {} skipped for transaction {}: {}", check->name(),
                 ctx.transaction.id, e.what());
    }
  }
  return all;
}

std::vector<Warning> booking_warnings(db::Executor& ex, std::string_view company_id,
                                      const journal::Transaction& stored,
                                      const std::vector<journal::storage::AccountName>& accounts) {
  auto list = enabled_checks(load_flags(ex, company_id));
  // With nothing to run, the stored lines are not copied.
  if (list.empty()) return {};
  // The booking keeps a pointer to the caller's account list, not a copy, so that list has to live
  // until the checks have run.
  Booking seen{stored.id, stored.date, stored.description, {}, &accounts};
  seen.lines.reserve(stored.lines.size());
  for (const auto& l : stored.lines)
    seen.lines.push_back({l.account_id, l.amount,
                          l.debit_credit == journal::DebitCredit::Debit ? Side::Debit
                                                                        : Side::Credit,
                          l.relation_id, l.invoice_ref});
  return run_all(list, {company_id, seen, seen.id, ex});
}

}  // namespace korvanta::checks
