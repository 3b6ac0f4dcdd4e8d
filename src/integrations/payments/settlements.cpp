#include "integrations/payments/settlements.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/store.h"

namespace korvanta::integrations::mollie {

namespace {

// The reference as a LIKE pattern that matches it literally.
std::string contains_pattern(std::string_view reference) {
  std::string out = "%";
  for (char c : reference) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

IntegrationError failed(const db::DbError& e) { return IntegrationError::storage(e.text()); }

// A row of id, status and booked_transaction_id; none for no row.
std::expected<std::optional<PayoutLine>, IntegrationError> read_payout_line(
    const db::DbResult<std::optional<db::Row>>& row) {
  if (!row) return std::unexpected(failed(row.error()));
  if (!*row) return std::optional<PayoutLine>();
  auto id = (*row)->i64("id");
  auto status = (*row)->text("status");
  auto booked = (*row)->opt_i64("booked_transaction_id");
  if (!id) return std::unexpected(failed(id.error()));
  if (!status) return std::unexpected(failed(status.error()));
  if (!booked) return std::unexpected(failed(booked.error()));
  return std::optional<PayoutLine>(PayoutLine{*id, std::move(*status), *booked});
}

}  // namespace

SuggestedBooking build_settlement_suggestion(std::string_view external_id, std::string_view label,
                                             const core::Decimal& amount, std::string_view date,
                                             const MollieSettlementConfig& config) {
  SuggestedBooking out;
  out.date = date_part(date);
  out.description = "Mollie payout " + std::string(external_id) + " \u2014 " + std::string(label);
  if (!config.bank_account_id) {
    out.issues.push_back("integrations.draft.issue.bank_account_missing");
    return out;
  }
  if (!config.bank_mollie_account_id) {
    out.issues.push_back("integrations.draft.issue.bank_mollie_missing");
    return out;
  }
  const core::Decimal zero{0};
  const std::string id(external_id);
  out.lines.push_back({*config.bank_account_id, amount, zero, "Mollie payout " + id, std::nullopt,
                       std::nullopt, std::nullopt});
  out.lines.push_back({*config.bank_mollie_account_id, zero, amount,
                       "Saldo Mollie naar bank (" + id + ")", std::nullopt, std::nullopt,
                       std::nullopt});
  return out;
}

std::expected<std::optional<PayoutLine>, IntegrationError> find_settlement_staging_line(
    db::Executor& ex, std::string_view company_id, std::string_view reference,
    const core::Decimal& amount) {
  if (reference.empty()) return std::optional<PayoutLine>();
  return read_payout_line(ex.fetch_optional(
      "SELECT id, status, booked_transaction_id FROM bank_staging_lines WHERE company_id = ?1 AND "
      "status IN ('unbooked', 'booked') AND description LIKE ?2 ESCAPE '\\' AND "
      "ABS(CAST(amount AS REAL) - CAST(?3 AS REAL)) < 0.005 ORDER BY id LIMIT 1",
      {company_id, contains_pattern(reference), amount.to_string()}));
}

std::expected<std::optional<PayoutLine>, IntegrationError> payout_line(db::Executor& ex,
                                                                       std::string_view company_id,
                                                                       std::int64_t id) {
  return read_payout_line(ex.fetch_optional(
      "SELECT id, status, booked_transaction_id FROM bank_staging_lines WHERE company_id = ?1 "
      "AND id = ?2",
      {company_id, id}));
}

SuggestedBooking payout_draft(db::Executor& ex, std::string_view company_id,
                              const PayoutLine& line, SuggestedBooking suggestion,
                              const MollieSettlementConfig& config) {
  if (line.booked_transaction_id) {
    suggestion.description += " (bankregel al geboekt vanuit de bankinbox, boeking " +
                              std::to_string(*line.booked_transaction_id) +
                              "; bevestigen boekt niets)";
    return suggestion;
  }
  // Proposed on the provider balance, as the draft books it; a failure leaves the proposal.
  if (config.bank_mollie_account_id)
    (void)ex.execute(
        "UPDATE bank_staging_lines SET suggested_account_id = ?1 WHERE company_id = ?2 AND "
        "id = ?3 AND status = 'unbooked'",
        {*config.bank_mollie_account_id, company_id, line.id});
  return suggestion;
}

std::string settlement_reasons(std::string_view reference) {
  return reasons_json({{"match.reason.settlement_bank_reference", std::string(reference)}});
}

std::expected<std::uint64_t, IntegrationError> match_waiting_settlements(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    const nlohmann::ordered_json& integration_config) {
  const MollieSettlementConfig config =
      read_config<MollieSettlementConfig>(integration_id, integration_config).value;
  // The draft is made now, with the configuration as it is now; its provider account is the
  // mark the event was stored with.
  const DraftLinks made{config_accounts_json("mollie", integration_config), std::nullopt};
  auto rows = ex.fetch_all(
      "SELECT id, provider, external_id, payload_json, account_mark FROM integration_events "
      "WHERE integration_id = ?1 AND company_id = ?2 AND event_type = 'settlement.paid' AND "
      "match_status = 'settlement_pending_bank'",
      {integration_id, company_id});
  if (!rows) return std::unexpected(failed(rows.error()));
  std::uint64_t matched = 0;
  for (const auto& row : *rows) {
    auto id = row.text("id");
    auto provider = row.text("provider");
    auto external = row.text("external_id");
    auto payload_text = row.text("payload_json");
    auto mark = row.opt_text("account_mark");
    if (!id) return std::unexpected(failed(id.error()));
    if (!provider) return std::unexpected(failed(provider.error()));
    if (!external) return std::unexpected(failed(external.error()));
    if (!payload_text) return std::unexpected(failed(payload_text.error()));
    if (!mark) return std::unexpected(failed(mark.error()));
    if (*mark) {
      auto reasons = booked_elsewhere(ex, company_id, *provider, *external, "settlement.paid",
                                      integration_id, **mark);
      if (!reasons) return std::unexpected(reasons.error());
      if (*reasons) {
        auto stored = ex.execute(
            "UPDATE integration_events SET match_status = NULL, match_reasons_json = ?1 WHERE "
            "id = ?2 AND company_id = ?3 AND match_status = 'settlement_pending_bank'",
            {**reasons, *id, company_id});
        if (!stored) return std::unexpected(failed(stored.error()));
        continue;
      }
    }
    auto payload = nlohmann::ordered_json::parse(*payload_text, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) payload = nlohmann::ordered_json::object();
    std::string reference;
    if (auto it = payload.find("reference"); it != payload.end() && it->is_string())
      reference = it->get<std::string>();
    core::Decimal amount{0};
    auto value = payload.value(nlohmann::ordered_json::json_pointer("/amount/value"),
                               nlohmann::ordered_json());
    if (value.is_string())
      if (auto d = core::Decimal::parse(value.get<std::string>())) amount = *d;
    std::string date;
    const char* date_member = payload.contains("settledAt") ? "settledAt" : "createdAt";
    if (auto it = payload.find(date_member); it != payload.end() && it->is_string())
      date = it->get<std::string>();
    auto found = find_settlement_staging_line(ex, company_id, reference, amount);
    if (!found) return std::unexpected(found.error());
    if (!*found) continue;
    const PayoutLine& line = **found;
    auto suggestion = payout_draft(
        ex, company_id, line,
        build_settlement_suggestion(*external, "ref " + reference, amount, date, config), config);
    DraftLinks links = made;
    links.bank_line = line.id;
    auto changed = ex.execute(
        "UPDATE integration_events SET match_status = 'pending_review', match_confidence = ?1, "
        "match_reasons_json = ?2, suggested_lines_json = ?3 WHERE id = ?4 AND company_id = ?5 "
        "AND match_status = 'settlement_pending_bank'",
        {"high", settlement_reasons(reference),
         with_links(suggestion_to_json(suggestion), links), *id, company_id});
    if (!changed) return std::unexpected(failed(changed.error()));
    matched += static_cast<std::uint64_t>(*changed);
  }
  return matched;
}

void match_staged_payouts(db::Executor& ex, std::string_view company_id) {
  auto log = [&](std::string_view what) {
    core::logger("korvanta::integrations")
        ->warn("payout lines of company '{}' not matched after a bank import: {}", company_id,
               what);
  };
  auto all = store::list(ex, company_id);
  if (!all) return log(all.error().text());
  for (const auto& integration : *all) {
    if (integration.provider != "mollie") continue;
    if (auto matched = match_waiting_settlements(ex, company_id, integration.id, integration.config);
        !matched)
      log(matched.error().text());
  }
}

}  // namespace korvanta::integrations::mollie
