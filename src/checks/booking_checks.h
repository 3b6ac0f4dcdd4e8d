#pragma once
// The four booking checks. Each holds no data; the frame (checks.h) owns them behind Check.

#include <optional>
#include <string_view>

#include "checks/checks.h"

namespace korvanta::checks {

// An invoice that the booking records for a relation (a debit on a debtors account, a credit on
// a creditors account, with an invoice reference) is recorded for that relation, on the same
// side, by another booking dated within a year before or after it. A payment or a credit note of
// the reference stands on the other side and is no invoice.
class DuplicateInvoiceCheck final : public Check {
 public:
  std::string_view name() const override { return "duplicate_invoice"; }
  std::vector<Warning> run(const CheckContext& ctx) const override;
};

// The description, or the name of an account the booking uses, says the expense is private,
// or the description names a typical consumer purchase.
class PrivateAccountCheck final : public Check {
 public:
  std::string_view name() const override { return "private_account"; }
  std::vector<Warning> run(const CheckContext& ctx) const override;
};

// The booking's share of output VAT in its revenue differs by 5 percentage points or more from
// the relation's share over the previous 180 days.
class VatRateConsistencyCheck final : public Check {
 public:
  std::string_view name() const override { return "vat_rate_consistency"; }
  std::vector<Warning> run(const CheckContext& ctx) const override;
};

// A line's amount is ten times the median of the previous year's amounts on the same account,
// relation and side, or a tenth of it: typically a misplaced decimal point.
class OutlierAmountCheck final : public Check {
 public:
  std::string_view name() const override { return "outlier_amount"; }
  std::vector<Warning> run(const CheckContext& ctx) const override;
};

namespace detail {

// Logs a read of the check that failed (never with the bound values).
void log_skipped(const CheckContext& ctx, std::string_view check, const core::DomainError& e);

// A read's value, or nullopt when it failed (logged); the caller then goes on as if nothing
// had been found.
template <class T>
std::optional<T> found(const CheckContext& ctx, std::string_view check, core::Result<T> read) {
  if (read) return std::move(*read);
  log_skipped(ctx, check, read.error());
  return std::nullopt;
}

// The booking date moved by whole days, as "%Y-%m-%d"; nullopt outside the supported years.
std::optional<std::string> day_text(const CheckContext& ctx, std::int64_t days);

}  // namespace detail

}  // namespace korvanta::checks
