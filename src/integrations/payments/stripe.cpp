#include "integrations/payments/stripe.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/text.h"
#include "integrations/config_records.h"
#include "integrations/item_collect.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/refunds.h"
#include "integrations/payments/settlements.h"
#include "integrations/provider_http.h"
#include "integrations/store.h"

namespace korvanta::integrations::stripe {

namespace {

using json = nlohmann::ordered_json;

constexpr std::chrono::seconds kTimeLimit{15};
constexpr std::string_view kCursorPrefix = "created:";

std::expected<BearerSession, IntegrationError> open(const SyncContext& ctx) {
  auto key = required_credential(ctx.credentials, "secret_key");
  if (!key) return std::unexpected(key.error());
  if (auto ok = check_key_mode(*key, ctx.sandbox); !ok) return std::unexpected(ok.error());
  auto base = provider_base_url(ctx.config, kBaseUrl);
  if (!base) return std::unexpected(base.error());
  return BearerSession{std::move(*key), ProviderClient("Stripe", std::move(*base), kTimeLimit)};
}

json parse_or_null(std::string_view text) {
  auto value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json() : value;
}

// A JSON number that fits a signed 64-bit integer.
std::optional<std::int64_t> integer(const json& value) {
  if (value.is_number_integer() && !(value.is_number_unsigned() &&
                                     value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    return value.get<std::int64_t>();
  return std::nullopt;
}
std::optional<std::int64_t> integer_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  return it == object.end() ? std::nullopt : integer(*it);
}
std::string text_member(const json& object, const char* name, std::string fallback = "") {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

struct Page {
  std::vector<json> data;
  bool has_more = false;
};
Page list_page(json& body) {
  Page page;
  if (body.is_object()) {
    if (auto it = body.find("data"); it != body.end() && it->is_array())
      page.data = it->get<std::vector<json>>();
    if (auto it = body.find("has_more"); it != body.end() && it->is_boolean())
      page.has_more = it->get<bool>();
  }
  return page;
}

std::string utc_date_time(std::int64_t seconds) {
  return core::rfc3339_utc(core::Instant(std::chrono::seconds(seconds)));
}


// The creation time a stored cursor names; none for a cursor of another form.
std::optional<std::int64_t> cursor_time(std::optional<std::string_view> cursor) {
  if (!cursor || !cursor->starts_with(kCursorPrefix)) return std::nullopt;
  auto digits = cursor->substr(kCursorPrefix.size());
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return v;
}

// A succeeded charge as its draft matches and books it; `metadata` points into `item`.
std::pair<PaymentToMatch, PaymentForBooking> charge_of(const std::string& id, const json& item) {
  const std::string currency = text_member(item, "currency", "eur");
  PaymentToMatch m;
  m.id = id;
  m.currency = currency;
  m.description = text_member(item, "description");
  m.amount = amount_from_minor_units(integer_member(item, "amount").value_or(0), currency);
  if (item.is_object())
    if (auto meta = item.find("metadata"); meta != item.end()) m.metadata = &*meta;
  auto created = integer_member(item, "created");
  std::optional<core::Decimal> net;
  if (item.is_object())
    if (auto n = integer(item.value(json::json_pointer("/balance_transaction/net"), json())))
      net = amount_from_minor_units(*n, currency);
  // The draft's date is the charge's creation day (UTC); without it no draft could be
  // confirmed.
  PaymentForBooking b{id, m.description, created ? utc_date_time(*created) : "", m.amount, net};
  return {std::move(m), std::move(b)};
}

bool refund_done(std::string_view status) { return status == "succeeded"; }
bool refund_final(std::string_view status) {
  return status == "succeeded" || status == "failed" || status == "canceled";
}

}  // namespace

std::expected<void, IntegrationError> check_key_mode(std::string_view key, bool sandbox) {
  static constexpr std::array<std::string_view, 2> kTest{"sk_test_", "rk_test_"};
  static constexpr std::array<std::string_view, 2> kLive{"sk_live_", "rk_live_"};
  auto any = [&](const auto& prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return key.starts_with(p); });
  };
  const bool test = key.size() >= 8 && any(kTest);
  const bool live = key.size() >= 8 && any(kLive);
  if (!test && !live)
    return std::unexpected(IntegrationError::invalid_credentials(
        "Stripe secret key must start with 'sk_test_' or 'sk_live_'"));
  if (test && !sandbox)
    return std::unexpected(IntegrationError::config(
        "live-integratie verwacht een live-key ('sk_live_'), maar kreeg een test-key ('sk_test_')"));
  if (live && sandbox)
    return std::unexpected(IntegrationError::config(
        "sandbox-integratie verwacht een test-key ('sk_test_'), maar kreeg een live-key ('sk_live_')"));
  return {};
}

core::Decimal amount_from_minor_units(std::int64_t amount, std::string_view currency) {
  static constexpr std::array<std::string_view, 16> kZeroDecimal{
      "BIF", "CLP", "DJF", "GNF", "JPY", "KMF", "KRW", "MGA",
      "PYG", "RWF", "UGX", "VND", "VUV", "XAF", "XOF", "XPF"};
  const std::string code = core::ascii_lower(currency);
  for (auto z : kZeroDecimal)
    if (core::iequals_ascii(z, code)) return core::Decimal(amount);
  return *core::Decimal::from_scaled(amount, 2);
}

std::optional<StripePayout> parse_payout(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = object.find("id");
  if (id == object.end() || !id->is_string()) return std::nullopt;
  return StripePayout{id->get<std::string>(), text_member(object, "status", "unknown"),
                      text_member(object, "statement_descriptor"), object.dump()};
}

std::vector<StripePayout> collect_payouts(const std::vector<json>& items) {
  std::vector<StripePayout> out;
  for (const auto& item : items)
    if (auto p = parse_payout(item)) out.push_back(std::move(*p));
  return out;
}

std::vector<FieldSpec> StripeProvider::credential_fields() const {
  auto secret = FieldSpec::password("secret_key", "integrations.stripe.field.secret_key");
  secret.help_key = "integrations.stripe.help.secret_key";
  secret.placeholder = "sk_test_... of sk_live_...";
  auto webhook = FieldSpec::password("webhook_secret", "integrations.stripe.field.webhook_secret");
  webhook.help_key = "integrations.stripe.help.webhook_secret";
  webhook.placeholder = "whsec_...";
  webhook.required = false;
  return {secret, webhook};
}

std::vector<FieldSpec> StripeProvider::config_fields() const {
  auto field = [](const char* id, const char* label, const char* help, bool required) {
    auto f = FieldSpec::account(id, label);
    f.help_key = help;
    f.required = required;
    return f;
  };
  return {field("bank_stripe_account_id", "integrations.stripe.field.bank_stripe_account",
                "integrations.stripe.help.bank_stripe_account", true),
          field("bank_account_id", "integrations.field.bank_account", "integrations.help.bank_account",
                false),
          field("fee_account_id", "integrations.field.fee_account", "integrations.help.fee_account",
                false),
          field("default_revenue_account_id", "integrations.field.default_revenue_account",
                "integrations.help.default_revenue_account", false)};
}

std::expected<void, IntegrationError> StripeProvider::test_connection(const SyncContext& ctx) const {
  auto session = open(ctx);
  if (!session) return std::unexpected(session.error());
  return session->check("/balance", "Stripe wees de secret-key af (401)");
}

std::expected<SyncResult, IntegrationError> StripeProvider::sync(const SyncContext& ctx) const {
  auto session = open(ctx);
  if (!session) return std::unexpected(session.error());
  db::Pool& pool = ctx.pool;
  const MollieBookingConfig booking =
      to_payment_booking(read_config<StripeBookingConfig>(ctx.integration_id, ctx.config).value);
  const auto payout_read = read_config<StripePayoutConfig>(ctx.integration_id, ctx.config);
  const MollieSettlementConfig payout_config{payout_read.value.bank_account_id,
                                             payout_read.value.bank_stripe_account_id};
  SyncResult result;

  // Charges created at or after the cursor's time, newest first, paged by starting_after. The
  // next cursor is the creation time of the oldest charge still pending (so its outcome is read
  // again), else of the newest charge read.
  const refunds::Cursors cursors = refunds::split_cursor(ctx.last_cursor);
  const auto since = cursor_time(cursors.payments);
  std::optional<std::int64_t> oldest_pending, newest;
  std::optional<std::string> starting_after;
  PageGuard charges_guard(ctx);
  while (true) {
    if (auto ok = charges_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/charges?limit=100";
    if (since) target += "&" + url_encode("created[gte]") + "=" + std::to_string(*since);
    if (starting_after) target += "&starting_after=" + url_encode(*starting_after);
    auto body = session->client.send_json({"GET", "/charges", target, session->auth(), {}});
    if (!body) return std::unexpected(body.error());
    auto page = list_page(*body);
    auto charges = collect_item_statuses(std::move(page.data));
    if (charges.empty()) break;
    std::vector<EventRow> rows;
    for (const auto& c : charges) {
      EventRow row{c.id, "charge." + c.status, c.text, {}, {}, {}, {}, {}, {}, {}};
      json item = parse_or_null(c.text);
      auto created = integer_member(item, "created");
      if (created) {
        newest = std::max(newest.value_or(*created), *created);
        if (c.status == "pending") oldest_pending = std::min(oldest_pending.value_or(*created), *created);
      }
      if (c.status == "succeeded") {
        // Refunds are read from their own list below, each on its own day.
        auto [m, b] = charge_of(c.id, item);
        auto matched = matching::match_payment(pool, ctx.company_id, m);
        if (!matched) return std::unexpected(matched.error());
        const MatchResult& match = *matched;
        row.confidence = std::string(confidence_text(match.confidence));
        row.reasons = reasons_json(match.reasons);
        auto sale = matching::build_payment_suggestion(pool, ctx.company_id, b, match, booking);
        if (!sale) return std::unexpected(sale.error());
        row.suggestion = suggestion_to_json(*sale);
        row.invoice = match.matched_invoice_id;
        row.relation = match.matched_relation_id;
        row.status = "pending_review";
      }
      rows.push_back(std::move(row));
    }
    if (auto ok = insert_page(ctx, "stripe", rows, result); !ok) return std::unexpected(ok.error());
    if (!page.has_more || !charges_guard.is_new(charges.back().id)) break;
    starting_after = charges.back().id;
  }

  // Refunds created at or after their own cursor's time, newest first: the creation time of the
  // oldest one not yet done, or whose charge was not stored yet, else of the newest read.
  const auto refunds_since = cursor_time(cursors.refunds);
  std::optional<std::int64_t> oldest_waiting, newest_refund;
  const refunds::RefundSource source{"stripe", {"charge.succeeded"}, refund_done, refund_final};
  starting_after.reset();
  PageGuard refunds_guard(ctx);
  while (true) {
    if (auto ok = refunds_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/refunds?limit=100";
    if (refunds_since)
      target += "&" + url_encode("created[gte]") + "=" + std::to_string(*refunds_since);
    if (starting_after) target += "&starting_after=" + url_encode(*starting_after);
    auto body = session->client.send_json({"GET", "/refunds", target, session->auth(), {}});
    if (!body) return std::unexpected(body.error());
    auto page = list_page(*body);
    auto listed = collect_item_statuses(std::move(page.data));
    if (listed.empty()) break;
    std::vector<EventRow> rows;
    for (const auto& r : listed) {
      json item = parse_or_null(r.text);
      auto created = integer_member(item, "created");
      refunds::Refund refund{r.id, text_member(item, "charge"), r.status, r.text,
                             created ? utc_date_time(*created) : "",
                             amount_from_minor_units(integer_member(item, "amount").value_or(0),
                                                     text_member(item, "currency", "eur"))};
      auto row = refunds::refund_row(ctx, source, refund, booking, [&](const std::string& charge) {
        return charge_of(refund.payment_id, parse_or_null(charge)).second;
      });
      if (!row) return std::unexpected(row.error());
      if (created) {
        newest_refund = std::max(newest_refund.value_or(*created), *created);
        if (!*row || !refund_final(r.status))
          oldest_waiting = std::min(oldest_waiting.value_or(*created), *created);
      }
      if (*row) rows.push_back(std::move(**row));
    }
    if (auto ok = insert_page(ctx, "stripe", rows, result); !ok) return std::unexpected(ok.error());
    if (!page.has_more || !refunds_guard.is_new(listed.back().id)) break;
    starting_after = listed.back().id;
  }

  // Payouts: all of them on every run. One not paid yet keeps its status in its event type, so
  // the paid one later gets a row and a draft of its own.
  starting_after.reset();
  PageGuard payouts_guard(ctx);
  while (true) {
    if (auto ok = payouts_guard.before_request(); !ok) return std::unexpected(ok.error());
    std::string target = "/payouts?limit=100";
    if (starting_after) target += "&starting_after=" + url_encode(*starting_after);
    auto body = session->client.send_json({"GET", "/payouts", target, session->auth(), {}});
    if (!body) return std::unexpected(body.error());
    auto page = list_page(*body);
    auto payouts = collect_payouts(page.data);
    if (payouts.empty()) break;
    std::vector<EventRow> rows;
    for (const auto& p : payouts) {
      const bool paid = p.status == "paid";
      EventRow row{p.id, "payout." + p.status, p.payload_json, {}, {}, {}, {}, {}, {}, {}};
      if (paid) {
        json item = parse_or_null(p.payload_json);
        auto amount = amount_from_minor_units(integer_member(item, "amount").value_or(0),
                                              text_member(item, "currency", "eur"));
        auto found = mollie::find_settlement_staging_line(pool, ctx.company_id,
                                                          p.statement_descriptor, amount);
        if (!found) return std::unexpected(found.error());
        if (const auto& line = *found) {
          auto arrival = integer_member(item, "arrival_date");
          row.confidence = "high";
          row.reasons = mollie::settlement_reasons(p.statement_descriptor);
          row.suggestion = suggestion_to_json(mollie::payout_draft(
              pool, ctx.company_id, *line,
              mollie::build_settlement_suggestion(p.id, "Stripe payout " + p.statement_descriptor,
                                                  amount, arrival ? utc_date_time(*arrival) : "",
                                                  payout_config),
              payout_config));
          row.status = "pending_review";
          row.staging_line = line->id;
        } else {
          row.status = "settlement_pending_bank";
        }
      }
      rows.push_back(std::move(row));
    }
    if (auto ok = insert_page(ctx, "stripe", rows, result); !ok) return std::unexpected(ok.error());
    if (!page.has_more || !payouts_guard.is_new(payouts.back().id)) break;
    starting_after = payouts.back().id;
  }

  std::optional<std::string> charges_cursor = cursors.payments;
  if (oldest_pending || newest)
    charges_cursor = std::string(kCursorPrefix) + std::to_string(oldest_pending ? *oldest_pending : *newest);
  std::optional<std::string> refunds_cursor = cursors.refunds;
  if (oldest_waiting || newest_refund)
    refunds_cursor = std::string(kCursorPrefix) +
                     std::to_string(oldest_waiting ? *oldest_waiting : *newest_refund);
  result.new_cursor = refunds::join_cursor(charges_cursor, refunds_cursor);
  return result;
}

}  // namespace korvanta::integrations::stripe
