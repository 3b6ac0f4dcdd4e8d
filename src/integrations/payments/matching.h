#pragma once
// Which booked transaction a provider payment settles (matching against the books, never
// changing them), and how the payment is booked: the suggestion a payment draft carries.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "db/pool.h"
#include "integrations/config_records.h"
#include "integrations/error.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations {

enum class MatchConfidence : std::uint8_t { High, Medium, Low, None };
std::string_view confidence_text(MatchConfidence c);

struct MatchReason {
  std::string i18n_key;
  std::optional<std::string> detail;
  bool operator==(const MatchReason&) const = default;
};
// [{"i18n_key": ..., "detail": ... or null}, ...]
std::string reasons_json(const std::vector<MatchReason>& reasons);

struct MatchResult {
  std::vector<MatchReason> reasons;  // always one
  std::optional<std::string> matched_invoice_id;
  std::optional<std::string> matched_relation_id;
  MatchConfidence confidence = MatchConfidence::None;
  bool operator==(const MatchResult&) const = default;
  static MatchResult no_match();
};

struct PaymentToMatch {
  std::string id;
  std::string currency;
  std::string description;
  core::Decimal amount;
  const nlohmann::ordered_json* metadata = nullptr;  // none when absent
  std::optional<std::string> date;                   // its first ten characters are the date
};

struct PaymentForBooking {
  std::string id;
  std::string description;
  std::string date;  // may be empty
  core::Decimal gross;
  std::optional<core::Decimal> net;
  // The provider as the draft's texts name it.
  std::string provider = "Mollie";
  // The provider's fee could not be read (Stripe: a balance transaction that does not read): the
  // draft carries integrations.draft.issue.fee_unknown rather than leaving the clearing account
  // off by the fee.
  bool fee_unknown = false;
};

namespace matching {

// The first invoice-like token of a text: up to four ASCII letters with an optional "-", "/" or
// "_", then a run of digits, "-" and "/" holding at least three digits, at most 24 bytes.
std::optional<std::string> extract_invoice_number(std::string_view text);

// The four rules in order: metadata invoice id, metadata relation id, invoice number in the
// description, one or more sales invoices of the amount within 14 days of the date (an equal
// debit on an account under the company's debtor_account_pattern). A rule whose query
// fails is a Storage error: passing on to the next rule would draft a sale of what settles an
// invoice.
std::expected<MatchResult, IntegrationError> match_payment(db::Executor& ex,
                                                           std::string_view company_id,
                                                           const PaymentToMatch& payment);

// The issue of a draft whose sales VAT code is missing; ":" and the rate (or the configured
// code) follow it.
inline constexpr std::string_view kVatCodeMissing = "integrations.draft.issue.vat_code_missing";

// The issue of a payment draft whose provider fee is not known.
inline constexpr std::string_view kFeeUnknown = "integrations.draft.issue.fee_unknown";

// The suggestion of a paid payment (the texts name the payment's provider): the
// clearing account debited (net of the fee where the fee is in the booking), the fee, and
// either the matched invoice's debtors line (its account, relation and invoice reference;
// else `debtors_account_id`, else the company's first debtors account) or, for a payment that
// matches no invoice, revenue and VAT split by the sales VAT code (`vat_code_id`, else the
// company's code of 21 % with a to-pay account). A failed read of those accounts is a Storage
// error.
std::expected<SuggestedBooking, IntegrationError> build_payment_suggestion(
    db::Executor& ex, std::string_view company_id, const PaymentForBooking& payment,
    const MatchResult& match, const MollieBookingConfig& config);

// The refund of `refunded` of a payment: the sale's credit lines reversed for their share, the
// clearing account credited with the refund.
std::expected<SuggestedBooking, IntegrationError> build_refund_suggestion(
    db::Executor& ex, std::string_view company_id, const PaymentForBooking& payment,
    const MatchResult& match, const MollieBookingConfig& config, const core::Decimal& refunded);

}  // namespace matching

// The date part of a date-time: its first ten bytes when longer and byte ten begins a
// character, else the whole text.
std::string date_part(std::string_view text);

}  // namespace korvanta::integrations
