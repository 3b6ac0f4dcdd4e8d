#include "integrations/payments/matching.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "db/fetch.h"
#include "db/row_schema.h"
#include "db/storage_text.h"
#include "integrations/booking_accounts.h"

namespace korvanta::integrations {
namespace {
// A booking a payment may settle, with the first relation on its lines; a relation that does
// not read as text is none.
struct MatchedBooking {
  std::int64_t id = 0;
  std::optional<std::string> relation_id;
};
}  // namespace
}  // namespace korvanta::integrations

namespace korvanta {
template <>
inline constexpr auto db::row_schema<integrations::MatchedBooking> =
    db::row(db::req(&integrations::MatchedBooking::id, "id"),
            db::tolerant(&integrations::MatchedBooking::relation_id, "relation_id"));
}  // namespace korvanta

namespace korvanta::integrations {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::int64_t> read_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

IntegrationError read_failed(const core::DomainError& e) {
  return IntegrationError::storage(e);
}

const std::string* text_member(const nlohmann::ordered_json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(name);
  if (it == object->end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::string_view confidence_text(MatchConfidence c) {
  static constexpr std::string_view names[] = {"high", "medium", "low", "none"};
  return names[static_cast<std::size_t>(c)];
}

std::string reasons_json(const std::vector<MatchReason>& reasons) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& r : reasons)
    out.push_back({{"i18n_key", r.i18n_key},
                   {"detail", r.detail ? nlohmann::ordered_json(*r.detail) : nlohmann::ordered_json()}});
  return out.dump();
}

MatchResult MatchResult::no_match() {
  return {{{"match.reason.no_match", std::nullopt}}, std::nullopt, std::nullopt, MatchConfidence::None};
}

std::string date_part(std::string_view text) {
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80)
    return std::string(text.substr(0, 10));
  return std::string(text);
}

namespace matching {

std::optional<std::string> extract_invoice_number(std::string_view text) {
  std::size_t s = 0;
  while (s < text.size()) {
    std::size_t at = s;
    if (is_letter(text[at])) {
      while (at < text.size() && at - s < 4 && is_letter(text[at])) ++at;
      if (at == text.size()) return std::nullopt;  // the text ends within the prefix
      if (text[at] == '-' || text[at] == '/' || text[at] == '_') ++at;
    }
    std::size_t run = at;
    int digits = 0;
    while (run < text.size() && (is_digit(text[run]) || text[run] == '-' || text[run] == '/')) {
      if (is_digit(text[run])) ++digits;
      ++run;
    }
    if (run > at && digits >= 3 && run - s <= 24) return std::string(text.substr(s, run - s));
    s = std::max(s + 1, run);
  }
  return std::nullopt;
}

std::expected<MatchResult, IntegrationError> match_payment(db::Executor& ex,
                                                           std::string_view company,
                                                           const PaymentToMatch& payment) {
  // Only a posted booking is owed: a held or rejected invoice is settled by no payment.
  // 1. An invoice id in the metadata.
  if (const std::string* invoice = text_member(payment.metadata, "invoice_id")) {
    if (auto number = read_i64(*invoice)) {
      auto row = db::fetch_record<MatchedBooking>(
          ex,
          "SELECT t.id, (SELECT l.relation_id FROM transaction_lines l WHERE l.company_id = "
          "t.company_id AND l.transaction_id = t.id AND l.relation_id IS NOT NULL LIMIT 1) as "
          "relation_id FROM transactions t WHERE t.company_id = ?1 AND t.id = ?2 AND "
          "t.is_posted = 1",
          {company, *number});
      if (!row) return std::unexpected(read_failed(row.error()));
      if (*row)
        return MatchResult{{{"match.reason.metadata_invoice_id", *invoice}},
                           std::to_string((*row)->id),
                           std::move((*row)->relation_id),
                           MatchConfidence::High};
    }
  }
  // 2. A relation id in the metadata.
  if (const std::string* relation = text_member(payment.metadata, "relation_id")) {
    auto row = ex.fetch_optional("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2 LIMIT 1",
                                 {company, *relation});
    if (!row) return std::unexpected(IntegrationError::storage(row.error()));
    if (*row)
      return MatchResult{{{"match.reason.metadata_relation_id", *relation}}, std::nullopt,
                         *relation, MatchConfidence::High};
  }
  // 3. An invoice number in the description: the first booking that names it, as invoice or
  //    as document reference (each looked up through its own index).
  if (auto token = extract_invoice_number(payment.description)) {
    auto row = db::fetch_record<MatchedBooking>(
        ex,
        "SELECT transaction_id AS id, relation_id FROM (SELECT l.transaction_id, l.line_nr, "
        "l.relation_id FROM transaction_lines l WHERE l.company_id = ?1 AND l.invoice_ref = ?2 "
        "UNION ALL SELECT l.transaction_id, l.line_nr, l.relation_id FROM transaction_lines l "
        "WHERE l.company_id = ?1 AND l.doc_ref = ?2) x WHERE EXISTS (SELECT 1 FROM transactions "
        "t WHERE t.company_id = ?1 AND t.id = x.transaction_id AND t.is_posted = 1) ORDER BY "
        "transaction_id, line_nr LIMIT 1",
        {company, *token});
    if (!row) return std::unexpected(read_failed(row.error()));
    if (*row)
      return MatchResult{{{"match.reason.invoice_number_in_description", *token}},
                         std::to_string((*row)->id),
                         std::move((*row)->relation_id),
                         MatchConfidence::High};
  }
  // 4. A sales invoice of the amount within 14 days of the payment date: an equal debit on a
  //    debtors account (the range on the date first, so that only the bookings of those weeks
  //    are read). Another debit of the amount is no invoice: a purchase's cost, or a payment's
  //    own booking on the provider's balance account.
  if (payment.date) {
    auto debtors = debtor_pattern(ex, company);
    if (!debtors) return std::unexpected(read_failed(debtors.error()));
    auto rows = ex.fetch_all(
        "SELECT DISTINCT t.id, l.relation_id FROM transactions t JOIN transaction_lines l ON "
        "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = ?1 AND "
        "t.date >= date(?2, '-15 days') AND t.date <= date(?2, '+15 days') AND "
        "ABS(julianday(t.date) - julianday(?2)) <= 14 AND t.is_posted = 1 AND "
        "l.debit_credit = 'Debit' AND "
        "l.account_id LIKE ?4 AND ABS(CAST(l.amount AS REAL) - CAST(?3 AS REAL)) < 0.005 "
        "LIMIT 10",
        {company, date_part(*payment.date), payment.amount.to_string(), *debtors});
    if (!rows) return std::unexpected(IntegrationError::storage(rows.error()));
    if (rows->size() == 1) {
      auto found = db::read_row<MatchedBooking>(rows->rows[0]);
      if (!found) return std::unexpected(read_failed(found.error()));
      return MatchResult{{{"match.reason.amount_and_date", std::nullopt}},
                         std::to_string(found->id),
                         std::move(found->relation_id),
                         MatchConfidence::Medium};
    }
    if (rows->size() > 1)
      return MatchResult{{{"match.reason.multiple_amount_candidates", std::to_string(rows->size())}},
                         std::nullopt, std::nullopt, MatchConfidence::Low};
  }
  return MatchResult::no_match();
}

std::expected<SuggestedBooking, IntegrationError> build_payment_suggestion(
    db::Executor& ex, std::string_view company_id, const PaymentForBooking& p,
    const MatchResult& match, const MollieBookingConfig& config) {
  SuggestedBooking out;
  const std::string& name = p.provider;
  out.date = date_part(p.date);
  out.description = name + " " + p.id + " \u2014 " + p.description;
  if (!config.bank_mollie_account_id) {
    out.issues.push_back("integrations.draft.issue.bank_mollie_missing");
    return out;
  }
  // A fee booked apart (fee_pattern separate) leaves the clearing account at the whole amount.
  if (p.fee_unknown && config.fee_pattern == FeePattern::InBooking)
    out.issues.push_back(std::string(kFeeUnknown));
  const core::Decimal zero{0};
  core::Decimal fee = p.net ? p.gross - *p.net : zero;
  if (fee < zero) fee = zero;
  const bool fee_line = config.fee_pattern == FeePattern::InBooking && fee > zero;
  out.lines.push_back({*config.bank_mollie_account_id, fee_line ? *p.net : p.gross, zero,
                       name + " payment " + p.id, match.matched_relation_id, std::nullopt,
                       std::nullopt});
  // Payment services are exempt: the fee carries no VAT.
  if (fee_line)
    out.lines.push_back({config.fee_account_id.value_or("4310"), fee, zero, name + "-fee " + p.id,
                         std::nullopt, std::nullopt, std::nullopt});
  if (match.matched_invoice_id) {
    // The payment settles the invoice's own open item: its debtors account, relation and
    // invoice reference as the invoice booked them.
    auto read = invoice_receivable(ex, company_id, *match.matched_invoice_id);
    if (!read) return std::unexpected(read_failed(read.error()));
    const std::optional<InvoiceReceivable>& receivable = *read;
    std::optional<std::string> account =
        receivable ? std::optional(receivable->account_id) : config.debtors_account_id;
    if (!account) {
      auto first = first_debtors_account(ex, company_id);
      if (!first) return std::unexpected(read_failed(first.error()));
      account = std::move(*first);
    }
    if (!account) {
      out.issues.push_back("integrations.draft.issue.debtors_missing");
      return out;
    }
    auto relation = receivable && receivable->relation_id ? receivable->relation_id
                                                          : match.matched_relation_id;
    out.lines.push_back({*account, zero, p.gross, "Incasso factuur via " + name + " " + p.id,
                         std::move(relation), match.matched_invoice_id,
                         receivable ? receivable->invoice_ref : std::nullopt});
    return out;
  }
  // A sale without an invoice: the amount holds VAT, which is split out by the sales VAT code.
  if (!config.default_revenue_account_id) {
    out.issues.push_back("integrations.draft.issue.revenue_missing");
    return out;
  }
  const core::Decimal rate{21};
  auto code = sales_vat_code(ex, company_id, config.vat_code_id, rate);
  if (!code) return std::unexpected(read_failed(code.error()));
  const std::optional<SalesVat>& vat = *code;
  if (!vat) {
    // Still the lines it can make: the revenue without the VAT of the rate the amount is split
    // at (also where a configured code names none), and that VAT shown as not booked.
    const core::Decimal tax = vat_included(p.gross, rate);
    out.lines.push_back({*config.default_revenue_account_id, zero, p.gross - tax,
                         name + " payment " + p.id + " (geen factuur-match)",
                         match.matched_relation_id, std::nullopt, std::nullopt});
    out.vat_not_booked = std::vector<VatNotBooked>{{rate, tax}};
    out.issues.push_back(std::string(kVatCodeMissing) + ":" +
                         (config.vat_code_id ? *config.vat_code_id : rate_text(rate)));
    return out;
  }
  const core::Decimal tax = vat_included(p.gross, vat->rate);
  out.lines.push_back({*config.default_revenue_account_id, zero, p.gross - tax,
                       name + " payment " + p.id + " (geen factuur-match)",
                       match.matched_relation_id, std::nullopt, std::nullopt});
  if (tax > zero)
    out.lines.push_back({vat->payable_account_id, zero, tax,
                         "BTW " + rate_text(vat->rate) + "% " + name + " payment " + p.id,
                         std::nullopt, std::nullopt, std::nullopt});
  return out;
}

std::expected<SuggestedBooking, IntegrationError> build_refund_suggestion(
    db::Executor& ex, std::string_view company_id, const PaymentForBooking& p,
    const MatchResult& match, const MollieBookingConfig& config, const core::Decimal& refunded) {
  // A refund pays back the sale's lines; the fee of the payment is not in it.
  PaymentForBooking sold_payment = p;
  sold_payment.fee_unknown = false;
  auto built = build_payment_suggestion(ex, company_id, sold_payment, match, config);
  if (!built) return std::unexpected(built.error());
  SuggestedBooking& sale = *built;
  SuggestedBooking out;
  out.date = sale.date;
  out.description = p.provider + " refund " + p.id + " \u2014 " + p.description;
  out.issues = std::move(sale.issues);
  if (!out.issues.empty()) return out;
  const core::Decimal zero{0};
  if (p.gross <= zero || refunded <= zero) {
    out.issues.push_back("integrations.draft.issue.refund_amount");
    return out;
  }
  // The sale's credit side (revenue and VAT, or the invoice's debtors line), each line its share
  // of the refund; the last takes what rounding left, so the shares add up to the refund.
  std::vector<SuggestedLine> sold;
  for (auto& l : sale.lines)
    if (!(l.debit > zero) && l.credit > zero) sold.push_back(std::move(l));
  core::Decimal left = refunded;
  for (std::size_t i = 0; i < sold.size(); ++i) {
    core::Decimal share = i + 1 == sold.size()
                              ? left
                              : (sold[i].credit * refunded / p.gross)
                                    .round(2, core::Rounding::HalfAwayFromZero);
    left -= share;
    out.lines.push_back({sold[i].account_id, share, zero, "Terugbetaling: " + sold[i].description,
                         sold[i].relation_id, sold[i].matched_transaction_id, sold[i].invoice_ref});
  }
  out.lines.push_back({*config.bank_mollie_account_id, zero, refunded, p.provider + " refund " + p.id,
                       match.matched_relation_id, std::nullopt, std::nullopt});
  return out;
}

}  // namespace matching

}  // namespace korvanta::integrations
