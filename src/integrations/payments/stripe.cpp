#include "integrations/payments/stripe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/text.h"
#include "integrations/config_records.h"
#include "integrations/item_collect.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/refunds.h"
#include "integrations/payments/payouts.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"
#include "integrations/provider_time.h"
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
  auto value = read_stored_answer(text);
  return value ? std::move(*value) : json();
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

// The creation time of a charge or refund as its draft keeps it; empty without one. A count
// too large for 64 bits lies outside the years as surely as one that fits.
std::expected<std::string, IntegrationError> created_at(const json& item, std::string_view id,
                                                        const std::string& name) {
  if (!item.is_object()) return std::string();
  auto it = item.find("created");
  if (it == item.end() || !it->is_number_integer()) return std::string();
  return provider_utc_time(integer(*it).value_or(INT64_MAX), id, name);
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

// The fee of a charge: its balance transaction's `fee`, which is the balance transaction's
// `amount` less its `net`, in the balance transaction's `currency`, which must be the charge's.
// The balance transaction must be the captured charge's own: its `amount` the captured amount
// and its fee within it. None when it does not read: no expanded balance transaction (null for a
// charge not captured), another currency, a member missing, another amount or a fee that is not
// part of it.
std::expected<std::optional<core::Decimal>, IntegrationError> charge_fee(
    const json& item, const std::string& currency, const core::Decimal& captured,
    const std::string& id) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find("balance_transaction");
  if (it == item.end() || !it->is_object()) return std::nullopt;
  const json& balance = *it;
  if (!core::iequals_ascii(text_member(balance, "currency"), currency)) return std::nullopt;
  auto fee = integer_member(balance, "fee");
  auto amount = integer_member(balance, "amount");
  auto net = integer_member(balance, "net");
  if (!fee || !amount || !net) return std::nullopt;
  const std::string name = "Stripe charge " + id + " balance transaction";
  for (const char* member : {"fee", "amount", "net"})
    if (auto read = minor_amount(balance, member, currency, id, name); !read)
      return std::unexpected(read.error());
  if (*fee < 0 || *fee > *amount || *amount - *net != *fee) return std::nullopt;
  if (amount_from_minor_units(*amount, currency) != captured) return std::nullopt;
  return amount_from_minor_units(*fee, currency);
}

// A charge as its draft matches and books it; `metadata` points into `item`. It books what was
// captured (`amount_captured`, or `amount` where Stripe leaves that out), not what was authorised.
std::expected<std::pair<PaymentToMatch, PaymentForBooking>, IntegrationError> charge_of(
    const std::string& id, const json& item) {
  const std::string currency = text_member(item, "currency", "eur");
  const std::string name = "Stripe charge " + id;
  const char* captured_member =
      item.is_object() && item.contains("amount_captured") ? "amount_captured" : "amount";
  auto gross = minor_amount(item, captured_member, currency, id, name);
  if (!gross) return std::unexpected(gross.error());
  auto fee = charge_fee(item, currency, *gross, id);
  if (!fee) return std::unexpected(fee.error());
  PaymentToMatch m;
  m.id = id;
  m.currency = currency;
  m.description = text_member(item, "description");
  m.amount = *gross;
  if (item.is_object())
    if (auto meta = item.find("metadata"); meta != item.end()) m.metadata = &*meta;
  // The draft's date is the charge's creation day (UTC); without it no draft could be
  // confirmed.
  auto created = created_at(item, id, name);
  if (!created) return std::unexpected(created.error());
  PaymentForBooking b{id, m.description, std::move(*created), m.amount,
                      *fee ? std::optional(m.amount - **fee) : std::nullopt};
  b.provider = "Stripe";
  b.fee_unknown = !*fee;
  return std::pair{std::move(m), std::move(b)};
}

// A refund's amount, as read at its listing and as its sum with the other refunds of its
// charge reads it.
std::expected<core::Decimal, IntegrationError> refund_amount(const json& item) {
  const std::string id = text_member(item, "id");
  return minor_amount(item, "amount", text_member(item, "currency", "eur"), id,
                      "Stripe refund " + id);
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

std::expected<core::Decimal, IntegrationError> minor_amount(const json& object, const char* member,
                                                            std::string_view currency,
                                                            std::string_view object_id,
                                                            std::string_view name) {
  const std::string what = std::string(name) + ": " + member;
  const json* value = nullptr;
  if (object.is_object())
    if (auto it = object.find(member); it != object.end()) value = &*it;
  if (value && value->is_number_integer()) {
    if (auto units = integer(*value)) return bounded_provider_amount(
        amount_from_minor_units(*units, currency), object_id, name);
  } else if (!value || !value->is_number_float() ||
             std::abs(value->get<double>()) < 9.2e18) {
    // Minor units are whole: a fraction, a text or nothing is no amount of them.
    return std::unexpected(IntegrationError::provider_object(
        object_id, "does_not_read", what + " does not read as an amount in minor units"));
  }
  // A whole number past 64 bits of minor units is far past the bound.
  return std::unexpected(IntegrationError::provider_object(
      object_id, "past_bound", what + " is past the bound of " + std::string(core::kAmountBoundText)));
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

namespace {

// One sync run, in its steps: charges, refunds, payouts, then the payouts waiting for their bank
// line; each list is read newest first, paged by starting_after.
class Run {
 public:
  Run(const SyncContext& ctx, BearerSession session)
      : ctx_(ctx),
        session_(std::move(session)),
        booking_(to_payment_booking(
            read_config<StripeBookingConfig>(ctx.integration_id, ctx.config).value)),
        cursors_(refunds::split_cursor(ctx.last_cursor)) {}

  std::expected<SyncResult, IntegrationError> sync() {
    auto charges_cursor = read_charges();
    if (!charges_cursor) return std::unexpected(charges_cursor.error());
    auto refunds_cursor = read_refunds();
    if (!refunds_cursor) return std::unexpected(refunds_cursor.error());
    if (auto ok = read_payouts(); !ok) return std::unexpected(ok.error());
    // Payouts stored earlier whose bank line has arrived since. A failure fails the run: the
    // rows stay waiting and the cursor where it was.
    if (auto matched = payouts::match_waiting_payouts(ctx_.pool, ctx_.company_id,
                                                      ctx_.integration_id, ctx_.config);
        !matched)
      return std::unexpected(matched.error());
    result_.new_cursor = refunds::join_cursor(*charges_cursor, *refunds_cursor);
    return std::move(result_);
  }

 private:
  // One list page after `starting_after` (none for the first): its items, and whether more
  // follow.
  std::expected<Page, IntegrationError> list(const char* endpoint, const std::string& query,
                                             const std::optional<std::string>& starting_after) {
    std::string target = std::string(endpoint) + "?limit=100" + query;
    if (starting_after) target += "&starting_after=" + url_encode(*starting_after);
    auto body = session_.client.send_json({"GET", endpoint, target, session_.auth(), {}});
    if (!body) return std::unexpected(body.error());
    return list_page(*body);
  }
  static std::string created_since(std::optional<std::int64_t> since) {
    return since ? "&" + url_encode("created[gte]") + "=" + std::to_string(*since) : std::string();
  }
  static std::string cursor_at(std::int64_t created) {
    return std::string(kCursorPrefix) + std::to_string(created);
  }

  // Charges created at or after the cursor's time, each with its balance transaction (the fee)
  // expanded: the list names it by its id only otherwise. Answers the next cursor: the creation
  // time of the oldest charge still pending (so its outcome is read again), else of the newest
  // charge read.
  std::expected<std::optional<std::string>, IntegrationError> read_charges() {
    const std::string query = "&" + url_encode("expand[]") + "=data.balance_transaction" +
                              created_since(cursor_time(cursors_.payments));
    std::optional<std::int64_t> oldest_pending, newest;
    auto read = walk_pages(ctx_, std::nullopt, [&](const std::optional<std::string>& after)
        -> std::expected<std::optional<std::string>, IntegrationError> {
      auto page = list("/charges", query, after);
      if (!page) return std::unexpected(page.error());
      auto charges = collect_item_statuses(std::move(page->data));
      if (charges.empty()) return std::nullopt;
      std::vector<EventRow> rows;
      for (const auto& c : charges) {
        json item = parse_or_null(c.text);
        if (auto created = integer_member(item, "created")) {
          newest = std::max(newest.value_or(*created), *created);
          if (c.status == "pending") oldest_pending = std::min(oldest_pending.value_or(*created), *created);
        }
        auto row = charge_row(c.id, c.status, c.text, item);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
      }
      if (auto ok = insert_page(ctx_, "stripe", rows, result_); !ok) return std::unexpected(ok.error());
      if (!page->has_more) return std::nullopt;
      return charges.back().id;
    });
    if (!read) return std::unexpected(read.error());
    if (oldest_pending || newest) return cursor_at(oldest_pending ? *oldest_pending : *newest);
    return cursors_.payments;
  }

  // The event of a charge; a succeeded one is matched and drafted. Refunds are read from their
  // own list, each on its own day.
  std::expected<EventRow, IntegrationError> charge_row(const std::string& id,
                                                       const std::string& status,
                                                       const std::string& text, const json& item) {
    EventRow row{id, "charge." + status, text, {}, {}, {}, {}, {}, {}, {}};
    auto read = charge_of(id, item);
    if (!read) return std::unexpected(read.error());
    if (status != "succeeded") return row;
    auto& [m, b] = *read;
    auto matched = matching::match_payment(ctx_.pool, ctx_.company_id, m);
    if (!matched) return std::unexpected(matched.error());
    const MatchResult& match = *matched;
    row.confidence = std::string(confidence_text(match.confidence));
    row.reasons = reasons_json(match.reasons);
    auto sale = matching::build_payment_suggestion(ctx_.pool, ctx_.company_id, b, match, booking_);
    if (!sale) return std::unexpected(sale.error());
    row.suggestion = suggestion_to_json(*sale);
    row.invoice = match.matched_invoice_id;
    row.relation = match.matched_relation_id;
    row.status = "pending_review";
    return row;
  }

  // Refunds created at or after their own cursor's time, every page of the run read before they
  // are judged together. Answers their next cursor: the creation time of the oldest one not yet
  // done, or whose charge was not stored yet, else of the newest read.
  std::expected<std::optional<std::string>, IntegrationError> read_refunds() {
    const std::string query = created_since(cursor_time(cursors_.refunds));
    auto texts = refunds::RefundTexts::open();
    if (!texts) return std::unexpected(texts.error());
    std::vector<std::vector<refunds::Refund>> pages;
    auto read = walk_pages(ctx_, std::nullopt, [&](const std::optional<std::string>& after)
        -> std::expected<std::optional<std::string>, IntegrationError> {
      auto page = list("/refunds", query, after);
      if (!page) return std::unexpected(page.error());
      auto listed = collect_item_statuses(std::move(page->data));
      if (listed.empty()) return std::nullopt;
      std::vector<refunds::Refund> refunds;
      for (const auto& r : listed) {
        json item = parse_or_null(r.text);
        auto created = integer_member(item, "created");
        auto amount = refund_amount(item);
        if (!amount) return std::unexpected(amount.error());
        auto created_text = created_at(item, r.id, "Stripe refund " + r.id);
        if (!created_text) return std::unexpected(created_text.error());
        auto text = texts->add(r.text);
        if (!text) return std::unexpected(text.error());
        refunds.push_back({r.id, text_member(item, "charge"), r.status, *text,
                           std::move(*created_text), *amount,
                           created ? std::optional(cursor_at(*created)) : std::nullopt});
      }
      pages.push_back(std::move(refunds));
      if (!page->has_more) return std::nullopt;
      return listed.back().id;
    });
    if (!read) return std::unexpected(read.error());
    const refunds::RefundSource source{
        "stripe", {"charge.succeeded"}, refund_done, refund_final, "$.charge", refund_amount,
        [](const std::string& charge, const std::string& payload)
            -> std::expected<PaymentForBooking, IntegrationError> {
          auto sold = charge_of(charge, parse_or_null(payload));
          if (!sold) return std::unexpected(sold.error());
          return std::move(sold->second);
        },
        true};
    auto next = refunds::judge_and_store(ctx_, source, booking_, pages, *texts, result_);
    if (!next) return std::unexpected(next.error());
    return *next ? *next : cursors_.refunds;
  }

  // Payouts: all of them on every run. One not paid yet keeps its status in its event type, so
  // the paid one later gets a row and a draft of its own; a paid one waits for its bank line.
  std::expected<void, IntegrationError> read_payouts() {
    const MollieSettlementConfig config =
        payouts::payout_config("stripe", ctx_.integration_id, ctx_.config);
    std::set<std::int64_t> claimed;
    return walk_pages(ctx_, std::nullopt, [&](const std::optional<std::string>& after)
        -> std::expected<std::optional<std::string>, IntegrationError> {
      auto page = list("/payouts", "", after);
      if (!page) return std::unexpected(page.error());
      auto listed = collect_payouts(page->data);
      if (listed.empty()) return std::nullopt;
      std::vector<EventRow> rows;
      for (const auto& p : listed) {
        EventRow row{p.id, "payout." + p.status, p.payload_json, {}, {}, {}, {}, {}, {}, {}};
        auto paid = payouts::read_paid_payout("stripe", p.id, parse_or_null(p.payload_json));
        if (!paid) return std::unexpected(paid.error());
        if (p.status == "paid")
          if (auto ok = payouts::draft_paid_payout(ctx_.pool, ctx_.company_id, "stripe", *paid,
                                                   config, claimed, row);
              !ok)
            return std::unexpected(ok.error());
        rows.push_back(std::move(row));
      }
      if (auto ok = insert_page(ctx_, "stripe", rows, result_); !ok) return std::unexpected(ok.error());
      if (!page->has_more) return std::nullopt;
      return listed.back().id;
    });
  }

  const SyncContext& ctx_;
  BearerSession session_;
  const MollieBookingConfig booking_;
  const refunds::Cursors cursors_;
  SyncResult result_;
};

}  // namespace

std::expected<SyncResult, IntegrationError> StripeProvider::sync(const SyncContext& ctx) const {
  auto session = open(ctx);
  if (!session) return std::unexpected(session.error());
  return Run(ctx, std::move(*session)).sync();
}

}  // namespace korvanta::integrations::stripe
