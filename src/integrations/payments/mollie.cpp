#include "integrations/payments/mollie.h"

#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/item_collect.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/refunds.h"
#include "integrations/payments/settlements.h"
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
  auto value = json::parse(text, nullptr, false);
  return value.is_discarded() || !value.is_object() ? json::object() : value;
}

std::optional<core::Decimal> decimal_at(const json& object, const char* pointer) {
  auto value = object.value(json::json_pointer(pointer), json());
  if (!value.is_string()) return std::nullopt;
  auto d = core::Decimal::parse(value.get<std::string>());
  return d ? std::optional(*d) : std::nullopt;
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
  auto href = page.value(json::json_pointer("/_links/next/href"), json());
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

// A paid payment as its draft matches and books it; `metadata` points into `item`.
std::pair<PaymentToMatch, PaymentForBooking> payment_of(const std::string& id, const json& item) {
  PaymentToMatch m;
  m.id = id;
  m.amount = decimal_at(item, "/amount/value").value_or(core::Decimal{0});
  if (auto d = item.find("description"); d != item.end() && d->is_string())
    m.description = d->get<std::string>();
  if (auto meta = item.find("metadata"); meta != item.end()) m.metadata = &*meta;
  m.date = first_date(item, {"paidAt", "authorizedAt", "createdAt"});
  PaymentForBooking b{id, m.description, m.date.value_or(""), m.amount,
                      decimal_at(item, "/settlementAmount/value")};
  return {std::move(m), std::move(b)};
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

  // Payments oldest first from the cursor on (inclusive): the cursor is the oldest payment that
  // was still open at the last run, so a payment paid since is read again and gets its draft.
  const refunds::Cursors cursors = refunds::split_cursor(ctx.last_cursor);
  std::optional<std::string> from = cursors.payments;
  std::optional<std::string> oldest_open, newest;
  std::optional<ConfigRead<MollieBookingConfig>> booking;
  PageGuard payments_guard(ctx);
  while (true) {
    if (auto ok = payments_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/payments?limit=250&sort=asc";
    if (from) target += "&from=" + url_encode(*from);
    auto page = session->client.send_json({"GET", "/payments", target, session->auth(), {}});
    if (!page) return std::unexpected(page.error());
    auto payments = collect_item_statuses(embedded(*page, "payments"));
    if (payments.empty()) break;
    if (!booking) booking = read_config<MollieBookingConfig>(ctx.integration_id, ctx.config);

    std::vector<EventRow> rows;
    for (auto& p : payments) {
      EventRow row{p.id, "payment." + p.status, p.text, {}, {}, {}, {}, {}, {}, {}};
      if (p.status == "paid" || p.status == "authorized") {
        // Refunds are read from their own list below, each on its own day.
        const json item = parse_or_empty(p.text);
        auto [m, b] = payment_of(p.id, item);
        auto matched = matching::match_payment(pool, ctx.company_id, m);
        if (!matched) return std::unexpected(matched.error());
        const MatchResult& match = *matched;
        row.confidence = std::string(confidence_text(match.confidence));
        row.reasons = reasons_json(match.reasons);
        auto sale = matching::build_payment_suggestion(pool, ctx.company_id, b, match, booking->value);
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
    auto next = next_link(*page);
    if (!next || !payments_guard.is_new(*next)) break;
    from = std::move(next);
  }

  // Refunds oldest first from their own cursor: the oldest refund that was not yet done, or
  // whose payment was not stored yet, at the last run, so a refund made weeks after its payment
  // is read although the payments' cursor has passed it.
  std::optional<std::string> refunds_from = cursors.refunds;
  std::optional<std::string> oldest_waiting, newest_refund;
  const refunds::RefundSource source{"mollie", {"payment.paid", "payment.authorized"}, refund_done,
                                     refund_final};
  PageGuard refunds_guard(ctx);
  while (true) {
    if (auto ok = refunds_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/refunds?limit=250&sort=asc";
    if (refunds_from) target += "&from=" + url_encode(*refunds_from);
    auto page = session->client.send_json({"GET", "/refunds", target, session->auth(), {}});
    if (!page) return std::unexpected(page.error());
    auto listed = collect_item_statuses(embedded(*page, "refunds"));
    if (listed.empty()) break;
    if (!booking) booking = read_config<MollieBookingConfig>(ctx.integration_id, ctx.config);
    std::vector<EventRow> rows;
    for (auto& r : listed) {
      json item = parse_or_empty(r.text);
      refunds::Refund refund{r.id, "", r.status, r.text,
                             first_date(item, {"createdAt"}).value_or(""),
                             decimal_at(item, "/amount/value").value_or(core::Decimal{0})};
      if (auto pid = item.find("paymentId"); pid != item.end() && pid->is_string())
        refund.payment_id = pid->get<std::string>();
      auto row = refunds::refund_row(ctx, source, refund, booking->value,
                                     [&](const std::string& payment) {
                                       return payment_of(refund.payment_id, parse_or_empty(payment)).second;
                                     });
      if (!row) return std::unexpected(row.error());
      if (!oldest_waiting && (!*row || !refund_final(r.status))) oldest_waiting = r.id;
      newest_refund = r.id;
      if (*row) rows.push_back(std::move(**row));
    }
    if (auto ok = insert_page(ctx, "mollie", rows, result); !ok) return std::unexpected(ok.error());
    auto next = next_link(*page);
    if (!next || !refunds_guard.is_new(*next)) break;
    refunds_from = std::move(next);
  }

  // Settlements: every run reads them all; a paid-out one waits for its bank line.
  const auto settlement_config = read_config<MollieSettlementConfig>(ctx.integration_id, ctx.config);
  std::optional<std::string> settlements_from;
  PageGuard settlements_guard(ctx);
  while (true) {
    if (auto ok = settlements_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/settlements?limit=250";
    if (settlements_from) target += "&from=" + url_encode(*settlements_from);
    auto page = session->client.send_json({"GET", "/settlements", target, session->auth(), {}});
    if (!page) return std::unexpected(page.error());
    auto settlements = collect_item_references(embedded(*page, "settlements"));
    if (settlements.empty()) break;
    std::vector<EventRow> rows;
    for (auto& s : settlements) {
      // Only a paid-out settlement is stored as settlement.paid (with its draft once its bank
      // line is in); one not paid out yet keeps its own status, so its payout still gets a row.
      const bool paid = s.status == "paidout";
      EventRow row{s.id, paid ? "settlement.paid" : "settlement." + s.status, s.text,
                   {}, {}, {}, {}, {}, {}, {}};
      if (paid) {
        json item = parse_or_empty(s.text);
        core::Decimal amount = decimal_at(item, "/amount/value").value_or(core::Decimal{0});
        auto found = find_settlement_staging_line(pool, ctx.company_id, s.reference, amount);
        if (!found) return std::unexpected(found.error());
        if (const auto& line = *found) {
          std::string date = first_date(item, {"settledAt", "createdAt"}).value_or("");
          row.confidence = "high";
          row.reasons = settlement_reasons(s.reference);
          row.suggestion = suggestion_to_json(payout_draft(
              pool, ctx.company_id, *line,
              build_settlement_suggestion(s.id, "ref " + s.reference, amount, date,
                                          settlement_config.value),
              settlement_config.value));
          row.status = "pending_review";
          row.staging_line = line->id;
        } else {
          row.status = "settlement_pending_bank";
        }
      }
      rows.push_back(std::move(row));
    }
    if (auto ok = insert_page(ctx, "mollie", rows, result); !ok) return std::unexpected(ok.error());
    auto next = next_link(*page);
    if (!next || !settlements_guard.is_new(*next)) break;
    settlements_from = std::move(next);
  }

  // Settlements stored earlier whose bank line has arrived since. A failure fails the run: the
  // rows stay waiting and the cursor where it was.
  if (auto matched = match_waiting_settlements(pool, ctx.company_id, ctx.integration_id, ctx.config);
      !matched)
    return std::unexpected(matched.error());

  std::optional<std::string> payments_cursor = oldest_open ? oldest_open : newest ? newest : cursors.payments;
  std::optional<std::string> refunds_cursor =
      oldest_waiting ? oldest_waiting : newest_refund ? newest_refund : cursors.refunds;
  result.new_cursor = refunds::join_cursor(payments_cursor, refunds_cursor);
  return result;
}

}  // namespace korvanta::integrations::mollie
