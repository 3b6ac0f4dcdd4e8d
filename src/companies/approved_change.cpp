/*
 * Carries out one approved company change with the executor it is given. A deletion goes straight
 * to the purge; otherwise the payload is parsed, and any operation other than "create" is treated
 * as an update. The steps run in order and the first failure is returned at once. Creation and
 * update open no transaction here, so keeping their steps together is up to the caller's.
 */
#include "companies/approved_change.h"

#include <fmt/format.h>

#include "approvals/apply.h"
#include "approvals/change_payloads.h"
#include "companies/approved_change_repository.h"
#include "companies/company_repository.h"
#include "core/date.h"
#include "core/text.h"
#include "periods/period_generation.h"
#include "periods/period_of_date.h"
#include "periods/start_month.h"
#include "core/date.h"

namespace korvanta::companies {

namespace {

// A text member trimmed, none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// Keeps "not mentioned" apart from "cleared": none gives {false, none} and leaves the column, "  "
// gives {true, none} and clears it, " Delft " gives {true, "Delft"}.
storage::GivenText given(const std::optional<std::string>& v) {
  return {v.has_value(), trimmed(v)};
}

}  // namespace

core::Status apply_company_change(db::Executor& tx, std::string_view /*company_id*/,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json) {
  // Tested before the payload is read, so a deletion does not depend on its payload text.
  if (operation == "delete") {
    auto purged = storage::delete_company_rows(tx, id);
    if (!purged)
      return core::fail(
          approvals::change_refused(fmt::format("purge company: {}", purged.error().text())));
    return {};
  }
  auto p = approvals::read_payload<CompanyPayload>(payload_json);
  if (!p) return std::unexpected(std::move(p.error()));
  if (operation == "create") {
    if (auto s = approvals::statement_outcome(
            "insert company", storage::insert_company_as_stored(tx, p->id, p->name));
        !s)
      return s;
    // Its own start month, as a company made at once gets it: default's at the release, with
    // the periods of the fiscal year that holds the day it is released.
    if (auto s = approvals::statement_outcome(
            "insert company start month", periods::storage::pin_start_month(tx, p->id, std::nullopt));
        !s)
      return s;
    // Read after the pin above, so the year is reckoned with the start month the new company has
    // just received.
    const auto year = periods::fiscal_year_by_start_month(
        core::today_local(), periods::company_start_month(tx, p->id));
    return approvals::statement_outcome("insert company periods",
                                        periods::storage::ensure_fiscal_periods(tx, p->id, year));
  }
  // Positional, so the order must follow CompanyChange. The countries go through trimmed alone: a
  // blank one keeps the stored value instead of clearing it.
  storage::CompanyChange change{p->name,
                                given(p->tax_ident),
                                given(p->street),
                                given(p->city),
                                given(p->postal_code),
                                trimmed(p->tax_registration_country),
                                trimmed(p->country)};
  if (auto s = approvals::statement_outcome("update company",
                                            storage::update_company_as_stored(tx, id, change));
      !s)
    return s;
  // The number lives in settings, hence a second statement; a blank one is stored as empty text.
  if (p->kvk_number)
    return approvals::statement_outcome(
        "update company kvk", storage::set_company_kvk(tx, id, core::trim(*p->kvk_number)));
  return {};
}

}  // namespace korvanta::companies
