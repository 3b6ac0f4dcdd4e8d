/*
 * Turns paid Stripe payouts and Mollie settlements into draft bookings tied to one bank line,
 * moving the amount from the provider balance to the bank account. A payload becomes a PaidPayout,
 * find_line picks the bank line, payout_draft completes the suggestion, and the event ends as
 * pending_review, or as settlement_pending_bank while no line fits. After a bank import
 * match_staged_payouts runs the same steps over stored events, rechecking pending drafts before
 * waiting ones. A line belongs to one payout at a time: claims are read from stored pending
 * drafts, and claimed_in_run adds those picked earlier in the caller's run.
 */
#include "integrations/payments/payouts.h"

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
#include "integrations/provider_http.h"
#include "integrations/store.h"

namespace korvanta::integrations::payouts {

namespace {

using json = nlohmann::ordered_json;

// Both overloads give a storage error, so a failed query and a column that does not read are
// passed on in the same way.
IntegrationError failed(const db::DbError& e) { return IntegrationError::storage(e); }
IntegrationError failed(const core::DomainError& e) { return IntegrationError::storage(e); }

// An absent member and one that is no string both give empty text, so callers cannot tell them
// from a member that is really empty.
std::string text_of(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The paid payouts among the events `e`.
constexpr std::string_view kPayoutEvents =
    "((e.provider = 'mollie' AND e.event_type = 'settlement.paid') OR (e.provider = 'stripe' AND "
    "e.event_type = 'payout.paid'))";

// The provider as the drafts' texts name it.
std::string_view provider_name(std::string_view provider) {
  return provider == "stripe" ? "Stripe" : "Mollie";
}

// A date that does not parse gives no day rather than an error; find_line then does without
// ranking by date, or finds nothing when the reference is missing too.
std::optional<core::Date> payout_day(std::string_view date) {
  auto day = core::Date::parse(date_part(date));
  return day ? std::optional(*day) : std::nullopt;
}

// The lines that pending drafts of other payouts than `payout` claim. A deleted integration's
// drafts left the draft list and can no longer be confirmed: they claim nothing.
std::expected<std::set<std::int64_t>, IntegrationError> lines_claimed(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     const PayoutKey& payout) {
  // The json_valid test comes first because SQLite's json_extract raises an error on malformed
  // JSON, and one such draft would fail the query for the whole company. The payout's own draft is
  // left out by provider and external id, otherwise a rematch would see its own line as taken.
  auto rows = ex.fetch_all(
      std::string("SELECT CASE WHEN json_valid(e.suggested_lines_json) THEN "
                  "json_extract(e.suggested_lines_json, '$.bank_line') END AS line FROM "
                  "integration_events e WHERE e.company_id = ?1 AND e.match_status = "
                  "'pending_review' AND ") +
          std::string(kPayoutEvents) +
          " AND NOT (e.provider = ?2 AND e.external_id = ?3) AND e.integration_id IN (SELECT id "
          "FROM integrations WHERE company_id = ?1)",
      {company_id, payout.provider, payout.external_id});
  if (!rows) return std::unexpected(failed(rows.error()));
  std::set<std::int64_t> out;
  for (const auto& row : *rows) {
    auto line = row.opt_i64("line");
    if (!line) return std::unexpected(failed(line.error()));
    // NULL stands for a draft without a bank line or with unreadable JSON; it claims nothing.
    if (*line) out.insert(**line);
  }
  return out;
}

// Whether the booking is that of a confirmed draft of another payout than `payout`.
std::expected<bool, IntegrationError> booked_for_payout(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int64_t transaction_id,
                                                        const PayoutKey& payout) {
  // Unlike lines_claimed this does not ask whether the integration still exists: a booking made
  // for a payout stays that payout's after its integration is deleted. The payout's own confirmed
  // event is excluded, so its own booking does not count as another's.
  auto other = ex.fetch_optional(
      std::string("SELECT 1 AS one FROM integration_events e WHERE e.company_id = ?1 AND "
                  "e.transaction_id = ?2 AND e.match_status IN ('confirmed', 'auto_booked') AND ") +
          std::string(kPayoutEvents) + " AND NOT (e.provider = ?3 AND e.external_id = ?4) LIMIT 1",
      {company_id, std::to_string(transaction_id), payout.provider, payout.external_id});
  if (!other) return std::unexpected(failed(other.error()));
  return other->has_value();
}

// The line dated nearest `day`, the oldest of those as near; the oldest without a day.
std::optional<PayoutLine> nearest_to(std::vector<PayoutLine>& lines,
                                     const std::optional<core::Date>& day) {
  std::optional<PayoutLine> best;
  std::int64_t best_distance = 0;
  for (auto& line : lines) {
    std::int64_t distance = 0;
    if (day) {
      auto date = core::Date::parse(line.date);
      // A line whose date does not read comes after every dated one.
      distance = date ? std::abs(date->days_since_epoch() - day->days_since_epoch()) : INT64_MAX;
    }
    // The strict comparison keeps the first of equally near lines, so "oldest" holds only as long
    // as the vector arrives oldest first. With day 10 and lines on 8 and 12 both distances are 2
    // and the line of 8 stays. Without a day every distance is 0 and the first line wins.
    if (!best || distance < best_distance) {
      // The winner is moved out, so the caller's vector holds emptied elements afterwards and must
      // not be read again.
      best = std::move(line);
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

// Date and description are filled in before the accounts are checked, so a draft with an account
// missing still shows what it is about. It then has one issue key and no lines; the bank account
// is checked first, so when both are missing only that one is named.
SuggestedBooking payout_suggestion(std::string_view external_id, std::string_view label,
                                             const core::Decimal& amount, std::string_view date,
                                             const MollieSettlementConfig& config,
                                             std::string_view provider) {
  SuggestedBooking out;
  const std::string name(provider);
  out.date = date_part(date);
  out.description = name + " payout " + std::string(external_id) + " \u2014 " + std::string(label);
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
  // The two lines mirror each other, so the draft balances by construction: a payout of 250.00
  // puts 250.00 and 0 on the bank account, then 0 and 250.00 on the provider balance. Change the
  // amount in one and the other must follow.
  out.lines.push_back({*config.bank_account_id, amount, zero, name + " payout " + id, std::nullopt,
                       std::nullopt, std::nullopt});
  out.lines.push_back({*config.bank_mollie_account_id, zero, amount,
                       "Saldo " + name + " naar bank (" + id + ")", std::nullopt, std::nullopt,
                       std::nullopt});
  return out;
}

std::expected<PaidPayout, IntegrationError> read_paid_payout(std::string_view provider,
                                                             std::string_view external_id,
                                                             const json& payload) {
  // A payload that is no object is read as one without members, so the lookups below find nothing
  // instead of failing on the type.
  const json object = payload.is_object() ? payload : json::object();
  PaidPayout out;
  if (provider == "stripe") {
    out.reference = text_of(object, "statement_descriptor");
    out.label = "Stripe payout " + out.reference;
    std::string currency = text_of(object, "currency");
    // Stripe gives amounts in the currency's smallest unit, so 12345 in eur stands for 123.45. The
    // currency is therefore settled before the amount is read, with eur when the payload names
    // none.
    auto amount = stripe::minor_amount(object, "amount", currency.empty() ? "eur" : currency,
                                       external_id, "Stripe payout " + std::string(external_id));
    if (!amount) return std::unexpected(amount.error());
    out.amount = *amount;
    // The arrival date is a count of seconds. When it is absent or no integer the date stays empty
    // and the payout is still read; only a count that provider_utc_time rejects is an error.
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
    return out;
  }
  out.reference = text_of(object, "reference");
  out.label = "ref " + out.reference;
  const std::string name = "Mollie settlement " + std::string(external_id);
  // Read whole or not at all: a settlement booked at 0 would leave its line to be booked twice.
  auto value = json_at(object, "/amount/value");
  // Only a JSON string is accepted as the amount; a bare number ends in the error below.
  const std::optional<core::Decimal> amount =
      value.is_string() ? exact_decimal(value.get<std::string>()) : std::nullopt;
  if (!amount)
    return std::unexpected(IntegrationError::provider_object(
        external_id, "does_not_read", name + ": amount.value does not read as an amount"));
  // The bounds check is called for its error alone; the amount kept is the exact decimal read
  // above.
  auto bounded = bounded_provider_amount(*amount, external_id, name);
  if (!bounded) return std::unexpected(bounded.error());
  out.amount = *amount;
  // A present settledAt decides, even when it is no text.
  const char* date_member = object.contains("settledAt") ? "settledAt" : "createdAt";
  // A settledAt of null thus gives an empty date and does not fall back to createdAt.
  out.date = text_of(object, date_member);
  return out;
}

// These names must stay in step with the provider and event pairs in kPayoutEvents, which selects
// the stored events this is asked about.
std::string_view paid_payout_event(std::string_view provider) {
  return provider == "stripe" ? "payout.paid" : "settlement.paid";
}

// Both providers come out in the Mollie shape so that the code after this needs no cases. For
// Stripe, bank_mollie_account_id therefore holds the Stripe balance account.
MollieSettlementConfig payout_config(std::string_view provider, std::string_view integration_id,
                                     const json& config) {
  if (provider == "stripe") {
    const auto read = read_config<StripePayoutConfig>(integration_id, config).value;
    return MollieSettlementConfig{read.bank_account_id, read.bank_stripe_account_id};
  }
  return read_config<MollieSettlementConfig>(integration_id, config).value;
}

// No value means that no line fits yet, which is an ordinary outcome and not an error. Candidates
// come from the reference and amount, or from the amount within a date window when there is no
// reference; lines claimed by other payouts are then dropped. `current` is the line a draft
// already has, which it keeps if it is still among the candidates of a payout with a reference.
std::expected<std::optional<PayoutLine>, IntegrationError> find_line(
    db::Executor& ex, std::string_view company_id, const PayoutKey& payout,
    const PaidPayout& paid, const std::set<std::int64_t>& claimed_in_run,
    std::optional<std::int64_t> current) {
  const std::optional<core::Date> day = payout_day(paid.date);
  // With a reference the search has no window, so the payout's date only ranks the lines found and
  // does not exclude any.
  bank::PayoutSearch search{paid.reference, paid.amount, std::nullopt};
  if (paid.reference.empty()) {
    if (!day) return std::optional<PayoutLine>();
    // The window reaches kNoReferenceDays to either side of the payout's day. When either end
    // falls outside the range of dates there is no window, and so no line.
    auto from = day->checked_add_days(-kNoReferenceDays);
    auto to = day->checked_add_days(kNoReferenceDays);
    if (!from || !to) return std::optional<PayoutLine>();
    search.window = std::pair{from->to_string(), to->to_string()};
  }
  auto found = bank::payout_lines(ex, company_id, search);
  if (!found) return std::unexpected(failed(found.error()));
  auto claimed = lines_claimed(ex, company_id, payout);
  if (!claimed) return std::unexpected(claimed.error());
  // Lines picked earlier in the caller's run may not be in a stored draft yet, so the query above
  // cannot see them.
  claimed->insert(claimed_in_run.begin(), claimed_in_run.end());

  std::vector<PayoutLine> open, booked;
  for (auto& line : *found) {
    // Unbooked lines are open candidates. A booked line counts only when the reference ties it to
    // this payout and its booking is not that of another payout; a line neither unbooked nor
    // booked, such as a dismissed one, is dropped.
    if (line.status == "unbooked") {
      if (!claimed->contains(line.id)) open.push_back(std::move(line));
    } else if (!paid.reference.empty() && line.booked_transaction_id &&
               !claimed->contains(line.id)) {
      auto theirs = booked_for_payout(ex, company_id, *line.booked_transaction_id, payout);
      if (!theirs) return std::unexpected(theirs.error());
      if (!*theirs) booked.push_back(std::move(line));
    }
  }
  // An amount and a window are weak evidence, so only a single open line is taken. Two lines of
  // 100.00 within the window give no match, and the payout waits instead of being tied to either;
  // `current` plays no part here.
  if (paid.reference.empty())
    return open.size() == 1 ? std::optional(std::move(open.front())) : std::optional<PayoutLine>();
  // An empty `current` equals no id, so a first match falls through to the nearest line.
  for (auto* lines : {&open, &booked})
    for (auto& line : *lines)
      if (line.id == current) return std::optional(std::move(line));
  // Any open line goes before every booked one, even when the booked one is dated nearer.
  if (auto nearest = nearest_to(open, day)) return nearest;
  return nearest_to(booked, day);
}

std::expected<std::optional<PayoutLine>, IntegrationError> payout_line(db::Executor& ex,
                                                                       std::string_view company_id,
                                                                       std::int64_t id) {
  auto found = bank::payout_line(ex, company_id, id);
  if (!found) return std::unexpected(failed(found.error()));
  return std::move(*found);
}

// The draft's id is first turned into its provider and external id, because a payout is told apart
// by those and not by its event row.
std::expected<bool, IntegrationError> booked_for_other_payout(db::Executor& ex,
                                                              std::string_view company_id,
                                                              std::int64_t transaction_id,
                                                              std::string_view draft_id) {
  auto draft = ex.fetch_optional(
      "SELECT provider, external_id FROM integration_events WHERE id = ?1 AND company_id = ?2",
      {draft_id, company_id});
  if (!draft) return std::unexpected(failed(draft.error()));
  // Without such a draft in this company there is no payout to compare with, and the answer is
  // false.
  if (!*draft) return false;
  auto provider = (*draft)->text("provider");
  auto external = (*draft)->text("external_id");
  if (!provider) return std::unexpected(failed(provider.error()));
  if (!external) return std::unexpected(failed(external.error()));
  return booked_for_payout(ex, company_id, transaction_id, {*provider, *external});
}

std::expected<SuggestedBooking, IntegrationError> payout_draft(
    db::Executor& ex, std::string_view company_id, const PayoutLine& line,
    SuggestedBooking suggestion, const MollieSettlementConfig& config) {
  // A line booked from the bank inbox is still attached, so the payout stops waiting. The
  // description gains the number of that booking and says that confirming books nothing; no
  // account is proposed for the line.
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

// The reason follows the search find_line made: without a reference the match rests on amount and
// date, otherwise the reference itself is recorded as the evidence.
std::string payout_reasons(std::string_view reference) {
  if (reference.empty()) return reasons_json({{"match.reason.payout_amount_and_date", std::nullopt}});
  return reasons_json({{"match.reason.settlement_bank_reference", std::string(reference)}});
}

// Fills in `row` and leaves storing it to the caller. Only row.external_id is read, so it must be
// set beforehand. Without a line just the status is set, and the absent suggestion tells the
// caller that nothing was drafted.
std::expected<void, IntegrationError> draft_paid_payout(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::string_view provider,
                                                        const PaidPayout& paid,
                                                        const MollieSettlementConfig& config,
                                                        std::set<std::int64_t>& claimed_in_run,
                                                        EventRow& row) {
  auto found = find_line(ex, company_id, {provider, row.external_id}, paid, claimed_in_run);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    row.status = "settlement_pending_bank";
    return {};
  }
  const PayoutLine& line = **found;
  auto draft = payout_draft(ex, company_id, line,
                            payout_suggestion(row.external_id, paid.label, paid.amount, paid.date,
                                              config, provider_name(provider)),
                            config);
  if (!draft) return std::unexpected(draft.error());
  row.confidence = "high";
  row.reasons = payout_reasons(paid.reference);
  row.suggestion = suggestion_to_json(*draft);
  row.status = "pending_review";
  row.staging_line = line.id;
  // Claimed only once the draft has succeeded, so a failed one blocks no line. Without this the
  // next payout of the run could take the same line before this draft is stored.
  claimed_in_run.insert(line.id);
  return {};
}

namespace {

// A stored payout event as matching reads it.
struct StoredPayout {
  std::string id, provider, external_id, payload;
  std::optional<std::string> mark, suggestion;
};

// Oldest first decides who chooses first when several payouts could take the same line, and rowid
// settles equal times. The rows are all read into a vector before returning, so callers can update
// the same events while they loop.
std::expected<std::vector<StoredPayout>, IntegrationError> stored_payouts(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    std::string_view status) {
  auto rows = ex.fetch_all(
      std::string("SELECT e.id, e.provider, e.external_id, e.payload_json, e.account_mark, "
                  "e.suggested_lines_json FROM integration_events e WHERE e.integration_id = ?1 "
                  "AND e.company_id = ?2 AND ") +
          std::string(kPayoutEvents) + " AND e.match_status = ?3 ORDER BY e.processed_at, e.rowid",
      {integration_id, company_id, status});
  if (!rows) return std::unexpected(failed(rows.error()));
  std::vector<StoredPayout> out;
  for (const auto& row : *rows) {
    auto id = row.text("id");
    auto provider = row.text("provider");
    auto external = row.text("external_id");
    auto payload = row.text("payload_json");
    auto mark = row.opt_text("account_mark");
    auto suggestion = row.opt_text("suggested_lines_json");
    if (!id) return std::unexpected(failed(id.error()));
    if (!provider) return std::unexpected(failed(provider.error()));
    if (!external) return std::unexpected(failed(external.error()));
    if (!payload) return std::unexpected(failed(payload.error()));
    if (!mark) return std::unexpected(failed(mark.error()));
    if (!suggestion) return std::unexpected(failed(suggestion.error()));
    out.push_back({std::move(*id), std::move(*provider), std::move(*external),
                   std::move(*payload), std::move(*mark), std::move(*suggestion)});
  }
  return out;
}

std::expected<PaidPayout, IntegrationError> read_stored(const StoredPayout& stored) {
  // A stored payload that does not read is passed on as an empty object, leaving it to
  // read_paid_payout what absent members mean for each provider.
  auto payload = read_stored_answer(stored.payload);
  return read_paid_payout(stored.provider, stored.external_id,
                          payload ? *payload : json::object());
}

// Each pending payout draft of the integration, oldest first, takes the line the rule gives it
// now, keeping its own while that is still a candidate: drafts made before a line was held to one
// payout may share one. A draft left without a line waits for it again.
std::expected<void, IntegrationError> rematch_pending(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::string_view integration_id,
                                                      const json& integration_config) {
  auto pending = stored_payouts(ex, company_id, integration_id, "pending_review");
  if (!pending) return std::unexpected(pending.error());
  for (const auto& p : *pending) {
    auto paid = read_stored(p);
    if (!paid) return std::unexpected(paid.error());
    const std::optional<std::int64_t> before = draft_links(p.suggestion.value_or("")).bank_line;
    auto found = find_line(ex, company_id, {p.provider, p.external_id}, *paid, {}, before);
    if (!found) return std::unexpected(found.error());
    const std::optional<std::int64_t> now = *found ? std::optional((*found)->id) : std::nullopt;
    // `now` is tested as well because two empty values compare equal: a draft that had no line and
    // finds none must still go back to waiting.
    if (now && before == now) continue;
    // The account is proposed only on a line that is still unbooked, the same rule payout_draft
    // relies on.
    if (now && (*found)->status == "unbooked")
      if (auto account = payout_config(p.provider, integration_id, integration_config)
                             .bank_mollie_account_id)
        if (auto proposed = bank::propose_account(ex, company_id, *now, *account); !proposed)
          return std::unexpected(failed(proposed.error()));
    // A moved draft changes only its bank_line and keeps the rest of its suggestion; one without a
    // line loses confidence, reasons and suggestion, since it will be drafted anew. The status in
    // both conditions leaves a draft alone that stopped being pending since it was read.
    auto changed =
        now ? ex.execute("UPDATE integration_events SET suggested_lines_json = "
                         "json_set(suggested_lines_json, '$.bank_line', ?1) WHERE id = ?2 AND "
                         "company_id = ?3 AND match_status = 'pending_review' AND "
                         "json_valid(suggested_lines_json)",
                         {*now, p.id, company_id})
            : ex.execute("UPDATE integration_events SET match_status = "
                         "'settlement_pending_bank', match_confidence = NULL, match_reasons_json = "
                         "NULL, suggested_lines_json = NULL WHERE id = ?1 AND company_id = ?2 AND "
                         "match_status = 'pending_review'",
                         {p.id, company_id});
    if (!changed) return std::unexpected(failed(changed.error()));
  }
  return {};
}

}  // namespace

std::expected<std::uint64_t, IntegrationError> match_waiting_payouts(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    const json& integration_config) {
  // Must come before the waiting events are read: it can free lines for them, and a draft it sends
  // back to waiting gets its next chance in this same call.
  if (auto ok = rematch_pending(ex, company_id, integration_id, integration_config); !ok)
    return std::unexpected(ok.error());
  auto waiting = stored_payouts(ex, company_id, integration_id, "settlement_pending_bank");
  if (!waiting) return std::unexpected(waiting.error());
  std::uint64_t matched = 0;
  for (const auto& p : *waiting) {
    if (p.mark) {
      auto reasons = booked_elsewhere(ex, company_id, p.provider, p.external_id,
                                      paid_payout_event(p.provider), integration_id, *p.mark);
      if (!reasons) return std::unexpected(reasons.error());
      // When reasons come back the event leaves the waiting state without a draft: its status
      // becomes NULL with the reasons beside it, so later runs no longer select it.
      if (*reasons) {
        auto stored = ex.execute(
            "UPDATE integration_events SET match_status = NULL, match_reasons_json = ?1 WHERE "
            "id = ?2 AND company_id = ?3 AND match_status = 'settlement_pending_bank'",
            {**reasons, p.id, company_id});
        if (!stored) return std::unexpected(failed(stored.error()));
        continue;
      }
    }
    auto paid = read_stored(p);
    if (!paid) return std::unexpected(paid.error());
    // The draft is made now, with the configuration as it is now; its provider account is the
    // mark the event was stored with.
    const MollieSettlementConfig config = payout_config(p.provider, integration_id, integration_config);
    // Only the external id is given, the one member draft_paid_payout reads. `none` starts empty
    // for each payout because the update below stores its claim before the next search.
    EventRow row{p.external_id, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    std::set<std::int64_t> none;
    if (auto ok = draft_paid_payout(ex, company_id, p.provider, *paid, config, none, row); !ok)
      return std::unexpected(ok.error());
    // Still no line: the stored event already says settlement_pending_bank, so there is nothing to
    // write.
    if (!row.suggestion) continue;
    // The links record the chosen bank line with the suggestion; lines_claimed and rematch_pending
    // go by it later, so a draft stored without it would not hold its line.
    const DraftLinks links{config_accounts_json(p.provider, integration_config), row.staging_line};
    // Confidence and reasons can be dereferenced here because draft_paid_payout sets them together
    // with the suggestion.
    auto changed = ex.execute(
        "UPDATE integration_events SET match_status = 'pending_review', match_confidence = ?1, "
        "match_reasons_json = ?2, suggested_lines_json = ?3 WHERE id = ?4 AND company_id = ?5 "
        "AND match_status = 'settlement_pending_bank'",
        {*row.confidence, *row.reasons, with_links(*row.suggestion, links), p.id, company_id});
    if (!changed) return std::unexpected(failed(changed.error()));
    // Adds the rows really changed, so an event that left the waiting state in the meantime counts
    // as 0.
    matched += static_cast<std::uint64_t>(*changed);
  }
  return matched;
}

// Returns no error to its caller: failures end up as warnings in the log. If the integrations
// cannot be listed it stops there, but a failure in one integration does not keep the others from
// being matched.
void match_staged_payouts(db::Executor& ex, std::string_view company_id) {
  auto log = [&](std::string_view what) {
    core::logger("korvanta::integrations")
        ->warn("payout lines of company '{}' not matched after a bank import: {}", company_id,
               what);
  };
  auto all = store::list(ex, company_id);
  if (!all) return log(all.error().text());
  for (const auto& integration : *all) {
    // Other providers have no events that kPayoutEvents would select.
    if (integration.provider != "mollie" && integration.provider != "stripe") continue;
    if (auto matched = match_waiting_payouts(ex, company_id, integration.id, integration.config);
        !matched)
      log(matched.error().text());
  }
}

}  // namespace korvanta::integrations::payouts
