#pragma once
// The four booking checks. Each holds no data; the frame (checks.h) owns them behind Check.

#include <optional>
#include <span>
#include <string_view>

#include "checks/checks.h"

namespace korvanta::checks {

// An invoice reference that the booking uses for a relation is used for that relation by
// another booking dated within a year before or after it.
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

// Runs a check's query. A failure is logged (never with the bound values) and answers nullopt;
// the caller then goes on as if nothing had been found.
std::optional<db::Rows> query(const CheckContext& ctx, std::string_view check,
                              std::string_view sql, std::span<const db::Param> params);

// The booking date moved by whole days, as "%Y-%m-%d"; nullopt outside the supported years.
std::optional<std::string> day_text(const CheckContext& ctx, std::int64_t days);

}  // namespace detail

}  // namespace korvanta::checks
