#include "integrations/payments/mollie.h"

#include <set>

#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/item_collect.h"
#include "integrations/json_at.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/refunds.h"
#include "integrations/payments/payouts.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"
#include "integrations/store.h"

namespace korvanta::integrations::mollie {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kTestPrefix = "test_";
constexpr std::string_view kLivePrefix = "live_";
constexpr std::chrono::seconds kTimeLimit{15};

std::expected<BearerSession, IntegrationError> open(const SyncContext& ctx) {
  auto key = required_credential(ctx.credentials, "api_key");
  if (!key) return std::unexpected(key.error());
  if (auto ok = check_key_mode(*key, ctx.sandbox); !ok) return std::unexpected(ok.error());
  auto base = provider_base_url(ctx.config, kBaseUrl);
  if (!base) return std::unexpected(base.error());
  return BearerSession{std::move(*key), ProviderClient("Mollie", std::move(*base), kTimeLimit)};
}

json parse_or_empty(std::string_view text) {
  auto value = read_stored_answer(text);
  return !value || !value->is_object() ? json::object() : std::move(*value);
}

std::optional<core::Decimal> decimal_at(const json& object, const char* pointer) {
  auto value = json_at(object, pointer);
  if (!value.is_string()) return std::nullopt;
  return exact_decimal(value.get<std::string>());
}

// The first of the members present; its text, or none when it is not a text.
std::optional<std::string> first_date(const json& object, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto it = object.find(name);
    if (it == object.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}


std::vector<json> embedded(json& page, const char* name) {
  auto it = page.find("_embedded");
  if (it == page.end() || !it->is_object()) return {};
  auto list = it->find(name);
  if (list == it->end() || !list->is_array()) return {};
  return list->get<std::vector<json>>();
}

std::optional<std::string> next_link(const json& page) {
  auto href = json_at(page, "/_links/next/href");
  if (!href.is_string()) return std::nullopt;
  return next_from(href.get<std::string>());
}

bool is_open(std::string_view status) {
  return status == "open" || status == "pending" || status == "authorized";
}

// A refund's end: paid back, or failed or canceled for good.
bool refund_done(std::string_view status) { return status == "refunded"; }
bool refund_final(std::string_view status) {
  return status == "refunded" || status == "failed" || status == "canceled";
}

// An amount of the object held to the one bound on amounts. Read whole or not at all: a member
// that is there but does not read as an amount, or a `required` one that is missing, stops the
// sync naming the object, since a booking of 0 would book the money nowhere; an optional one
// that is missing (or null) is none.
std::expected<std::optional<core::Decimal>, IntegrationError> bounded_at(const json& object,
                                                                         const char* pointer,
                                                                         const std::string& id,
                                                                         const std::string& name,
                                                                         bool required) {
  if (!required && json_at(object, pointer).is_null()) return std::optional<core::Decimal>();
  auto amount = decimal_at(object, pointer);
  if (!amount)
    return std::unexpected(IntegrationError::provider_object(
        id, "does_not_read", name + ": " + std::string(pointer + 1) + " does not read as an amount"));
  auto bounded = bounded_provider_amount(*amount, id, name);
  if (!bounded) return std::unexpected(bounded.error());
  return amount;
}

// A paid payment as its draft matches and books it; `metadata` points into `item`.
std::expected<std::pair<PaymentToMatch, PaymentForBooking>, IntegrationError> payment_of(
    const std::string& id, const json& item) {
  const std::string name = "Mollie payment " + id;
  auto gross = bounded_at(item, "/amount/value", id, name, true);
  if (!gross) return std::unexpected(gross.error());
  auto net = bounded_at(item, "/settlementAmount/value", id, name, false);
  if (!net) return std::unexpected(net.error());
  PaymentToMatch m;
  m.id = id;
  m.amount = **gross;
  if (auto d = item.find("description"); d != item.end() && d->is_string())
    m.description = d->get<std::string>();
  if (auto meta = item.find("metadata"); meta != item.end()) m.metadata = &*meta;
  m.date = first_date(item, {"paidAt", "authorizedAt", "createdAt"});
  PaymentForBooking b{id, m.description, m.date.value_or(""), m.amount, *net};
  return std::pair{std::move(m), std::move(b)};
}

}  // namespace

std::expected<void, IntegrationError> check_key_mode(std::string_view key, bool sandbox) {
  if (key.size() < 5 || (!key.starts_with(kTestPrefix) && !key.starts_with(kLivePrefix)))
    return std::unexpected(IntegrationError::invalid_credentials(
        "Mollie API key must start with 'test_' or 'live_'"));
  if (key.starts_with(kTestPrefix) && !sandbox)
    return std::unexpected(IntegrationError::config(
        "live-integratie verwacht een live-key ('live_'), maar kreeg een test-key ('test_')"));
  if (key.starts_with(kLivePrefix) && sandbox)
    return std::unexpected(IntegrationError::config(
        "sandbox-integratie verwacht een test-key ('test_'), maar kreeg een live-key ('live_')"));
  return {};
}

std::optional<std::string> next_from(std::string_view link) {
  auto q = link.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = link.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("from=")) return std::string(piece.substr(5));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::vector<FieldSpec> MollieProvider::credential_fields() const {
  auto key = FieldSpec::password("api_key", "integrations.mollie.field.api_key");
  key.help_key = "integrations.mollie.help.api_key";
  key.placeholder = "test_" + std::string(30, 'x');
  return {key};
}

std::vector<FieldSpec> MollieProvider::config_fields() const {
  auto profile = FieldSpec::text("profile_id", "integrations.mollie.field.profile_id");
  profile.help_key = "integrations.mollie.help.profile_id";
  profile.placeholder = "pfl_xxxxxxxxxx";
  profile.required = false;
  return {profile};
}

std::expected<void, IntegrationError> MollieProvider::test_connection(const SyncContext& ctx) const {
  auto session = open(ctx);
  if (!session) return std::unexpected(session.error());
  return session->check("/methods", "Mollie wees de API-key af (401)");
}

std::expected<SyncResult, IntegrationError> MollieProvider::sync(const SyncContext& ctx) const {
  auto session = open(ctx);
  if (!session) return std::unexpected(session.error());
  db::Pool& pool = ctx.pool;
  SyncResult result;
  std::optional<ConfigRead<MollieBookingConfig>> booking;
  auto booking_config = [&]() -> const MollieBookingConfig& {
    if (!booking) booking = read_config<MollieBookingConfig>(ctx.integration_id, ctx.config);
    return booking->value;
  };
  // One list page from `from` on (inclusive): its items, and the next page's `from` once the
  // page is stored.
  auto list = [&](const char* endpoint, const char* items, const std::optional<std::string>& from)
      -> std::expected<std::pair<std::vector<json>, std::optional<std::string>>, IntegrationError> {
    std::string target = std::string(endpoint) + "?limit=250";
    if (std::string_view(endpoint) != "/settlements") target += "&sort=asc";
    if (from) target += "&from=" + url_encode(*from);
    auto page = session->client.send_json({"GET", endpoint, target, session->auth(), {}});
    if (!page) return std::unexpected(page.error());
    return std::pair{embedded(*page, items), next_link(*page)};
  };

  // Payments oldest first from the cursor on (inclusive): the cursor is the oldest payment that
  // was still open at the last run, so a payment paid since is read again and gets its draft.
  const refunds::Cursors cursors = refunds::split_cursor(ctx.last_cursor);
  std::optional<std::string> oldest_open, newest;
  auto payments_read = walk_pages(ctx, cursors.payments, [&](const std::optional<std::string>& from)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = list("/payments", "payments", from);
    if (!page) return std::unexpected(page.error());
    auto payments = collect_item_statuses(std::move(page->first));
    if (payments.empty()) return std::nullopt;
    std::vector<EventRow> rows;
    for (auto& p : payments) {
      EventRow row{p.id, "payment." + p.status, p.text, {}, {}, {}, {}, {}, {}, {}};
      const json item = parse_or_empty(p.text);
      auto read = payment_of(p.id, item);
      if (!read) return std::unexpected(read.error());
      if (p.status == "paid" || p.status == "authorized") {
        // Refunds are read from their own list below, each on its own day.
        auto& [m, b] = *read;
        auto matched = matching::match_payment(pool, ctx.company_id, m);
        if (!matched) return std::unexpected(matched.error());
        const MatchResult& match = *matched;
        row.confidence = std::string(confidence_text(match.confidence));
        row.reasons = reasons_json(match.reasons);
        auto sale =
            matching::build_payment_suggestion(pool, ctx.company_id, b, match, booking_config());
        if (!sale) return std::unexpected(sale.error());
        row.suggestion = suggestion_to_json(*sale);
        row.invoice = match.matched_invoice_id;
        row.relation = match.matched_relation_id;
        row.status = "pending_review";
      }
      if (!oldest_open && is_open(p.status)) oldest_open = p.id;
      newest = p.id;
      rows.push_back(std::move(row));
    }
    if (auto ok = insert_page(ctx, "mollie", rows, result); !ok) return std::unexpected(ok.error());
    return std::move(page->second);
  });
  if (!payments_read) return std::unexpected(payments_read.error());

  // Refunds oldest first from their own cursor: the oldest refund that was not yet done, or
  // whose payment was not stored yet, at the last run, so a refund made weeks after its payment
  // is read although the payments' cursor has passed it.
  const refunds::RefundSource source{
      "mollie", {"payment.paid", "payment.authorized"}, refund_done, refund_final, "$.paymentId",
      [](const json& item) -> std::expected<core::Decimal, IntegrationError> {
        const std::string id = item.is_object() && item.contains("id") && item["id"].is_string()
                                   ? item["id"].get<std::string>()
                                   : std::string();
        auto amount = bounded_at(item, "/amount/value", id, "Mollie refund " + id, true);
        if (!amount) return std::unexpected(amount.error());
        return **amount;
      },
      [](const std::string& payment, const std::string& payload)
          -> std::expected<PaymentForBooking, IntegrationError> {
        auto sold = payment_of(payment, parse_or_empty(payload));
        if (!sold) return std::unexpected(sold.error());
        return std::move(sold->second);
      }};
  auto refund_texts = refunds::RefundTexts::open();
  if (!refund_texts) return std::unexpected(refund_texts.error());
  std::vector<std::vector<refunds::Refund>> refund_pages;
  auto refunds_read = walk_pages(ctx, cursors.refunds, [&](const std::optional<std::string>& from)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = list("/refunds", "refunds", from);
    if (!page) return std::unexpected(page.error());
    auto listed = collect_item_statuses(std::move(page->first));
    if (listed.empty()) return std::nullopt;
    std::vector<refunds::Refund> refunds;
    for (auto& r : listed) {
      json item = parse_or_empty(r.text);
      auto amount = bounded_at(item, "/amount/value", r.id, "Mollie refund " + r.id, true);
      if (!amount) return std::unexpected(amount.error());
      auto text = refund_texts->add(r.text);
      if (!text) return std::unexpected(text.error());
      refunds::Refund refund{r.id, "", r.status, *text,
                             first_date(item, {"createdAt"}).value_or(""), **amount, r.id};
      if (auto pid = item.find("paymentId"); pid != item.end() && pid->is_string())
        refund.payment_id = pid->get<std::string>();
      refunds.push_back(std::move(refund));
    }
    refund_pages.push_back(std::move(refunds));
    return std::move(page->second);
  });
  if (!refunds_read) return std::unexpected(refunds_read.error());
  auto refunds_cursor = refunds::judge_and_store(ctx, source, booking_config(), refund_pages,
                                                 *refund_texts, result);
  if (!refunds_cursor) return std::unexpected(refunds_cursor.error());

  // Settlements: every run reads them all; a paid-out one waits for its bank line.
  const auto settlement_config = read_config<MollieSettlementConfig>(ctx.integration_id, ctx.config);
  std::set<std::int64_t> claimed;
  auto settlements_read = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& from)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = list("/settlements", "settlements", from);
    if (!page) return std::unexpected(page.error());
    auto settlements = collect_item_references(std::move(page->first));
    if (settlements.empty()) return std::nullopt;
    std::vector<EventRow> rows;
    for (auto& s : settlements) {
      // Only a paid-out settlement is stored as settlement.paid (with its draft once its bank
      // line is in); one not paid out yet keeps its own status, so its payout still gets a row.
      const bool paid = s.status == "paidout";
      EventRow row{s.id, paid ? "settlement.paid" : "settlement." + s.status, s.text,
                   {}, {}, {}, {}, {}, {}, {}};
      auto payout = payouts::read_paid_payout("mollie", s.id, parse_or_empty(s.text));
      if (!payout) return std::unexpected(payout.error());
      if (paid)
        if (auto ok = payouts::draft_paid_payout(pool, ctx.company_id, "mollie", *payout,
                                                 settlement_config.value, claimed, row);
            !ok)
          return std::unexpected(ok.error());
      rows.push_back(std::move(row));
    }
    if (auto ok = insert_page(ctx, "mollie", rows, result); !ok) return std::unexpected(ok.error());
    return std::move(page->second);
  });
  if (!settlements_read) return std::unexpected(settlements_read.error());

  // Settlements stored earlier whose bank line has arrived since. A failure fails the run: the
  // rows stay waiting and the cursor where it was.
  if (auto matched = payouts::match_waiting_payouts(pool, ctx.company_id, ctx.integration_id, ctx.config);
      !matched)
    return std::unexpected(matched.error());

  std::optional<std::string> payments_cursor = oldest_open ? oldest_open : newest ? newest : cursors.payments;
  result.new_cursor =
      refunds::join_cursor(payments_cursor, *refunds_cursor ? *refunds_cursor : cursors.refunds);
  return result;
}

}  // namespace korvanta::integrations::mollie
