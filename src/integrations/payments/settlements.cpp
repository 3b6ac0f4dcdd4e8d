/*
 * Turns a provider payout that is waiting for its bank line into a draft booking once that line is
 * staged. A run selects the stored events with status 'settlement_pending_bank', reads each
 * payload into a `PaidPayout`, looks for the bank line by reference and amount, and builds the
 * two-line transfer from provider balance to bank. The event is then updated to 'pending_review'
 * with the draft in it. That status is the state the runs share: a payout without a line keeps it
 * and is tried again next time. Mollie and Stripe take the same path, with Stripe's configuration
 * mapped onto the Mollie record.
 */
#include "integrations/payments/settlements.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/date.h"
#include "core/log.h"
#include "integrations/json_at.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/stripe.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_time.h"
#include "integrations/store.h"

namespace korvanta::integrations::mollie {

namespace {

using json = nlohmann::ordered_json;

// Both overloads give a Storage error, so callers can wrap a database or a domain failure in the
// same way.
IntegrationError failed(const db::DbError& e) { return IntegrationError::storage(e); }
IntegrationError failed(const core::DomainError& e) { return IntegrationError::storage(e); }

// A missing member and one that is not a string both read as empty, so callers cannot tell them
// apart. The type check matters because `get<std::string>()` throws on another type.
std::string text_of(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Date and description are set before the account checks, so a draft that ends in an issue still
// shows which payout it is for. For Mollie, id "stl_1" with label "ref R1" is described as "Mollie
// payout stl_1 — ref R1".
SuggestedBooking build_settlement_suggestion(std::string_view external_id, std::string_view label,
                                             const core::Decimal& amount, std::string_view date,
                                             const MollieSettlementConfig& config,
                                             std::string_view provider) {
  SuggestedBooking out;
  const std::string name(provider);
  out.date = date_part(date);
  out.description = name + " payout " + std::string(external_id) + " \u2014 " + std::string(label);
  // The checks stop at the first missing account. With both missing, the draft names the bank
  // account alone, and the provider account comes up once the bank account is set.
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
  // The two lines mirror each other, so the draft balances: a payout of 250.00 gives debit 250.00
  // on the bank account and credit 250.00 on the provider balance account.
  out.lines.push_back({*config.bank_account_id, amount, zero, name + " payout " + id, std::nullopt,
                       std::nullopt, std::nullopt});
  out.lines.push_back({*config.bank_mollie_account_id, zero, amount,
                       "Saldo " + name + " naar bank (" + id + ")", std::nullopt, std::nullopt,
                       std::nullopt});
  return out;
}

// Any provider other than "stripe" is read in Mollie's shape.
std::expected<PaidPayout, IntegrationError> read_paid_payout(std::string_view provider,
                                                             std::string_view external_id,
                                                             const json& payload) {
  // A payload that is not an object is replaced by an empty one, so the member lookups below find
  // nothing instead of failing on the type.
  const json object = payload.is_object() ? payload : json::object();
  PaidPayout out;
  if (provider == "stripe") {
    out.reference = text_of(object, "statement_descriptor");
    out.label = "Stripe payout " + out.reference;
    std::int64_t minor = 0;
    if (auto it = object.find("amount"); it != object.end() && it->is_number()) {
      // An amount that does not fit 64 bits in minor units is far past the bound.
      if (!it->is_number_integer() ||
          (it->is_number_unsigned() &&
           it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return std::unexpected(past_bound(external_id, "Stripe payout " +
                                                           std::string(external_id) +
                                                           ": amount is past the bound of " +
                                                           std::string(core::kAmountBoundText)));
      // The unsigned check above has to come first: a larger count would wrap to a negative amount
      // here.
      minor = it->get<std::int64_t>();
    }
    // A payout without a currency text is taken to be in euro. The currency is needed because it
    // decides what one minor unit is worth.
    std::string currency = text_of(object, "currency");
    out.amount = stripe::amount_from_minor_units(minor, currency.empty() ? "eur" : currency);
    // A missing or non-integer arrival_date leaves the date empty, while an integer that gives no
    // valid time fails the whole read.
    if (auto it = object.find("arrival_date"); it != object.end() && it->is_number_integer()) {
      // An unsigned count past 64 bits reads as the largest one: outside the years all the same.
      const std::int64_t seconds = it->is_number_unsigned() &&
                                           it->get<std::uint64_t>() > std::uint64_t{INT64_MAX}
                                       ? INT64_MAX
                                       : it->get<std::int64_t>();
      auto at = provider_utc_time(seconds, external_id, "Stripe payout " + std::string(external_id));
      if (!at) return std::unexpected(at.error());
      out.date = std::move(*at);
    }
  } else {
    out.reference = text_of(object, "reference");
    out.label = "ref " + out.reference;
    auto value = json_at(object, "/amount/value");
    if (value.is_string())
      if (auto d = core::Decimal::parse(value.get<std::string>())) out.amount = *d;
    // A present settledAt decides, even when it is no text.
    const char* date_member = object.contains("settledAt") ? "settledAt" : "createdAt";
    out.date = text_of(object, date_member);
  }
  // Runs for both providers, after the amount has been converted, so the bound is held against the
  // amount that would be booked and not against minor units.
  auto bounded = bounded_provider_amount(
      out.amount, external_id,
      std::string(provider == "stripe" ? "Stripe payout " : "Mollie settlement ") +
          std::string(external_id));
  if (!bounded) return std::unexpected(bounded.error());
  return out;
}

std::string_view paid_payout_event(std::string_view provider) {
  return provider == "stripe" ? "payout.paid" : "settlement.paid";
}

MollieSettlementConfig payout_config(std::string_view provider, std::string_view integration_id,
                                     const json& config) {
  if (provider == "stripe") {
    const auto read = read_config<StripePayoutConfig>(integration_id, config).value;
    // The values go in by position: bank account first, provider balance second. From here on
    // `bank_mollie_account_id` holds Stripe's balance account for a Stripe payout.
    return MollieSettlementConfig{read.bank_account_id, read.bank_stripe_account_id};
  }
  return read_config<MollieSettlementConfig>(integration_id, config).value;
}

// Keeps "no line" (an empty optional) apart from a failed read (an error). The caller leaves the
// payout waiting on the first and stops on the second.
std::expected<std::optional<PayoutLine>, IntegrationError> find_settlement_staging_line(
    db::Executor& ex, std::string_view company_id, std::string_view reference,
    const core::Decimal& amount) {
  auto found = bank::find_payout_line(ex, company_id, reference, amount);
  if (!found) return std::unexpected(failed(found.error()));
  return std::move(*found);
}

std::expected<std::optional<PayoutLine>, IntegrationError> payout_line(db::Executor& ex,
                                                                       std::string_view company_id,
                                                                       std::int64_t id) {
  auto found = bank::payout_line(ex, company_id, id);
  if (!found) return std::unexpected(failed(found.error()));
  return std::move(*found);
}

// `suggestion` is taken by value and handed back, so the note added for a booked line stays with
// this one draft.
std::expected<SuggestedBooking, IntegrationError> payout_draft(
    db::Executor& ex, std::string_view company_id, const PayoutLine& line,
    SuggestedBooking suggestion, const MollieSettlementConfig& config) {
  // Returns before the proposal, so a line that is already booked is not touched. The suggestion
  // keeps its lines; just the description gains the note with the booking's number.
  if (line.booked_transaction_id) {
    suggestion.description += " (bankregel al geboekt vanuit de bankinbox, boeking " +
                              std::to_string(*line.booked_transaction_id) +
                              "; bevestigen boekt niets)";
    return suggestion;
  }
  // Proposed on the provider balance, as the draft books it. A line no longer unbooked keeps
  // what it has: its booking, or the user's dismissal.
  if (config.bank_mollie_account_id)
    if (auto proposed = bank::propose_account(ex, company_id, line.id, *config.bank_mollie_account_id);
        !proposed)
      return std::unexpected(failed(proposed.error()));
  return suggestion;
}

std::string settlement_reasons(std::string_view reference) {
  return reasons_json({{"match.reason.settlement_bank_reference", std::string(reference)}});
}

// Stops at the first error and then gives no count. It opens no transaction itself, so what
// becomes of rows updated before the error depends on the executor the caller passes in.
std::expected<std::uint64_t, IntegrationError> match_waiting_settlements(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    const json& integration_config) {
  auto rows = ex.fetch_all(
      "SELECT id, provider, external_id, event_type, payload_json, account_mark FROM "
      "integration_events WHERE integration_id = ?1 AND company_id = ?2 AND "
      "((provider = 'mollie' AND event_type = 'settlement.paid') OR (provider = 'stripe' AND "
      "event_type = 'payout.paid')) AND match_status = 'settlement_pending_bank'",
      {integration_id, company_id});
  if (!rows) return std::unexpected(failed(rows.error()));
  std::uint64_t matched = 0;
  for (const auto& row : *rows) {
    auto id = row.text("id");
    auto provider = row.text("provider");
    auto external = row.text("external_id");
    auto event_type = row.text("event_type");
    auto payload_text = row.text("payload_json");
    auto mark = row.opt_text("account_mark");
    if (!id) return std::unexpected(failed(id.error()));
    if (!provider) return std::unexpected(failed(provider.error()));
    if (!external) return std::unexpected(failed(external.error()));
    if (!event_type) return std::unexpected(failed(event_type.error()));
    if (!payload_text) return std::unexpected(failed(payload_text.error()));
    if (!mark) return std::unexpected(failed(mark.error()));
    // An event stored without an account mark skips this check and goes straight on to the search
    // for its line.
    if (*mark) {
      auto reasons = booked_elsewhere(ex, company_id, *provider, *external, *event_type,
                                      integration_id, **mark);
      if (!reasons) return std::unexpected(reasons.error());
      if (*reasons) {
        // Clearing the status takes the event out of the selection above, so later runs do not
        // pick it up again. It gets no draft and is not counted as matched.
        auto stored = ex.execute(
            "UPDATE integration_events SET match_status = NULL, match_reasons_json = ?1 WHERE "
            "id = ?2 AND company_id = ?3 AND match_status = 'settlement_pending_bank'",
            {**reasons, *id, company_id});
        if (!stored) return std::unexpected(failed(stored.error()));
        continue;
      }
    }
    // With exceptions switched off, text that is not JSON comes back as a discarded value instead
    // of throwing out of the loop.
    auto payload = json::parse(*payload_text, nullptr, false);
    if (payload.is_discarded()) payload = json::object();
    auto payout = read_paid_payout(*provider, *external, payload);
    if (!payout) return std::unexpected(payout.error());
    auto found = find_settlement_staging_line(ex, company_id, payout->reference, payout->amount);
    if (!found) return std::unexpected(found.error());
    // The row is left as it is, still waiting, and a later run searches again.
    if (!*found) continue;
    const PayoutLine& line = **found;
    // The draft is made now, with the configuration as it is now; its provider account is the
    // mark the event was stored with.
    const MollieSettlementConfig config = payout_config(*provider, integration_id, integration_config);
    // A missing account does not hold the draft back: it is stored with its issue and without
    // lines. The arguments are evaluated before the call, so the suggestion is complete when
    // `payout_draft` adds its note or proposes the account on the bank line.
    auto suggestion = payout_draft(
        ex, company_id, line,
        build_settlement_suggestion(*external, payout->label, payout->amount, payout->date, config,
                                    *provider == "stripe" ? "Stripe" : "Mollie"),
        config);
    if (!suggestion) return std::unexpected(suggestion.error());
    // The draft carries the accounts it was made with and the id of its bank line, so both can be
    // traced from the stored suggestion.
    const DraftLinks links{config_accounts_json(*provider, integration_config), line.id};
    // The status is tested again in the WHERE clause, so an event that stopped waiting since it
    // was selected is not overwritten.
    auto changed = ex.execute(
        "UPDATE integration_events SET match_status = 'pending_review', match_confidence = ?1, "
        "match_reasons_json = ?2, suggested_lines_json = ?3 WHERE id = ?4 AND company_id = ?5 "
        "AND match_status = 'settlement_pending_bank'",
        {"high", settlement_reasons(payout->reference),
         with_links(suggestion_to_json(*suggestion), links), *id, company_id});
    if (!changed) return std::unexpected(failed(changed.error()));
    // Adds the rows really changed: 1 for an event that was still waiting, 0 for one that had
    // moved on.
    matched += static_cast<std::uint64_t>(*changed);
  }
  return matched;
}

// Returns nothing, so a caller learns of a failure through the log alone.
void match_staged_payouts(db::Executor& ex, std::string_view company_id) {
  auto log = [&](std::string_view what) {
    core::logger("korvanta::integrations")
        ->warn("payout lines of company '{}' not matched after a bank import: {}", company_id,
               what);
  };
  auto all = store::list(ex, company_id);
  // Without the list there is nothing to go through, so this failure ends the run.
  if (!all) return log(all.error().text());
  for (const auto& integration : *all) {
    if (integration.provider != "mollie" && integration.provider != "stripe") continue;
    // A failure here is logged and the loop goes on, so one integration's unreadable payout does
    // not keep the others from being matched.
    if (auto matched = match_waiting_settlements(ex, company_id, integration.id, integration.config);
        !matched)
      log(matched.error().text());
  }
}

}  // namespace korvanta::integrations::mollie
