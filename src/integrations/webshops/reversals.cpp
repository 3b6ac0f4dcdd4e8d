#include "integrations/webshops/reversals.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "db/fetch.h"
#include "db/storage_text.h"
#include "integrations/payments/events.h"
#include "integrations/provider_http.h"
#include "integrations/store.h"

namespace korvanta::integrations::webshops {

namespace {

// The rows this file reads, each declared once (below) and read by name.
struct SaleRow {
  std::optional<std::string> match_status, transaction_id, suggested_lines_json;
};
struct BookedLine {
  std::string account_id;
  core::Decimal amount;
  std::string debit_credit;
  std::optional<std::string> description, relation_id, invoice_ref;
};
struct EventRead {
  std::string integration_id, provider, external_id, event_type;
  std::optional<std::string> status, payload, suggestion, config, mark;
};
struct DraftId {
  std::string id;
};

}  // namespace
}  // namespace korvanta::integrations::webshops

namespace korvanta {
namespace iw = integrations::webshops;
template <>
inline constexpr auto db::row_schema<iw::SaleRow> =
    db::row(db::tolerant(&iw::SaleRow::match_status, "match_status"),
            db::tolerant(&iw::SaleRow::transaction_id, "transaction_id"),
            db::tolerant(&iw::SaleRow::suggested_lines_json, "suggested_lines_json"));
template <>
inline constexpr auto db::row_schema<iw::BookedLine> =
    db::row(db::req(&iw::BookedLine::account_id, "account_id"),
            db::req(&iw::BookedLine::amount, "amount").invalid("sale booking line amount: {}"),
            db::req(&iw::BookedLine::debit_credit, "debit_credit"),
            db::tolerant(&iw::BookedLine::description, "description"),
            db::tolerant(&iw::BookedLine::relation_id, "relation_id"),
            db::tolerant(&iw::BookedLine::invoice_ref, "invoice_ref"));
template <>
inline constexpr auto db::row_schema<iw::EventRead> =
    db::row(db::req(&iw::EventRead::integration_id, "integration_id"),
            db::req(&iw::EventRead::provider, "provider"),
            db::req(&iw::EventRead::external_id, "external_id"),
            db::req(&iw::EventRead::event_type, "event_type"),
            db::tolerant(&iw::EventRead::status, "match_status"),
            db::tolerant(&iw::EventRead::payload, "payload_json"),
            db::tolerant(&iw::EventRead::suggestion, "suggested_lines_json"),
            db::tolerant(&iw::EventRead::config, "config_json"),
            db::tolerant(&iw::EventRead::mark, "account_mark"));
template <>
inline constexpr auto db::row_schema<iw::DraftId> = db::row(db::req(&iw::DraftId::id, "id"));
}  // namespace korvanta

namespace korvanta::integrations::webshops {

namespace {

using json = nlohmann::ordered_json;

bool is_refund_event(std::string_view type) { return type == "order.refunded" || type == kRefundEvent; }

// Where an order's sale stands for its refunds: booked, waiting for review, or rejected (any
// other state of a row that carries it); none is no sale at all.
struct Sale {
  std::string status;
  std::optional<std::string> transaction_id;
  std::optional<SuggestedBooking> suggestion;
  bool booked() const { return status == "confirmed" || status == "auto_booked"; }
  bool waiting() const { return status == "pending_review"; }
  bool stands() const { return booked() || waiting(); }
};

OrderSaleQuery sale_query(const ShopScope& scope, std::string_view order_id) {
  return {scope.company_id, scope.provider, order_id, scope.integration_id, scope.mark, ""};
}

// The order's sale where the sale check finds it: in this integration or another of the same
// provider and account mark, a booked one first, then one waiting for review.
core::Result<std::optional<Sale>> find_sale(db::Executor& ex, const ShopScope& scope,
                                            std::string_view order_id) {
  auto found = order_sale(ex, sale_query(scope, order_id));
  if (!found) return core::fail(core::DomainError::storage(found.error().text(), found.error().code()));
  if (!*found) return std::optional<Sale>();
  OrderSale& row = **found;
  Sale sale{row.match_status.value_or(""), std::move(row.transaction_id), std::nullopt};
  if (row.suggestion) sale.suggestion = read_suggestion(*row.suggestion);
  return std::optional<Sale>(std::move(sale));
}

// A reversal of the same refund (its event type and id) through another integration of the
// scope, waiting or booked, a booked one first; none without a mark to find the others by.
core::Result<std::optional<SaleRow>> reversal_elsewhere(db::Executor& ex, const ShopScope& scope,
                                                        std::string_view event_type,
                                                        std::string_view refund_id) {
  if (!scope.mark) return std::optional<SaleRow>();
  return db::fetch_record<SaleRow>(
      ex,
      "SELECT match_status, transaction_id, suggested_lines_json FROM integration_events WHERE "
      "company_id = ?1 AND account_mark = ?2 AND external_id = ?3 AND event_type = ?4 AND "
      "provider = ?5 AND integration_id <> ?6 AND match_status IN ('confirmed', 'auto_booked', "
      "'pending_review') ORDER BY CASE match_status WHEN 'pending_review' THEN 1 ELSE 0 END "
      "LIMIT 1",
      {scope.company_id, *scope.mark, refund_id, event_type, scope.provider, scope.integration_id});
}

// The refunds of an order (?5) that wait for review in any integration of the scope (?1
// company, ?2 provider, ?3 integration, ?4 mark).
constexpr std::string_view kWaitingRefundsOf =
    "company_id = ?1 AND provider = ?2 AND (integration_id = ?3 OR account_mark = ?4) AND "
    "match_status = 'pending_review' AND ((event_type = 'order.refunded' AND external_id = ?5) "
    "OR (event_type = 'order.refund' AND CAST(json_extract(payload_json, '$.id') AS TEXT) = ?5))";

// The lines a booking booked, each on the other side.
core::Result<std::vector<SuggestedLine>> reversed_booked_lines(db::Executor& ex,
                                                               std::string_view company_id,
                                                               std::string_view transaction_id) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(transaction_id.data(), transaction_id.data() + transaction_id.size(), id);
  if (ec != std::errc{} || end != transaction_id.data() + transaction_id.size())
    return core::fail(core::DomainError::validation("sale booking id does not read"));
  KORVANTA_TRY(lines, db::fetch_records<BookedLine>(
                          ex,
                          "SELECT account_id, amount, debit_credit, description, relation_id, "
                          "invoice_ref FROM transaction_lines WHERE company_id = ?1 AND "
                          "transaction_id = ?2 ORDER BY line_nr",
                          {company_id, id}));
  std::vector<SuggestedLine> out;
  const core::Decimal zero{0};
  for (auto& l : lines) {
    const bool debit = l.debit_credit == "Debit";
    out.push_back({std::move(l.account_id), debit ? zero : l.amount, debit ? l.amount : zero,
                   l.description.value_or(""), std::move(l.relation_id), std::nullopt,
                   std::move(l.invoice_ref)});
  }
  if (out.empty()) return core::fail(core::DomainError::validation("sale booking has no lines"));
  return out;
}

// What the order's refunds listed before this one paid back; none for a refund the order does
// not list (the whole order, paid back without a list of refunds).
std::optional<core::Decimal> paid_back_before(const WebshopOrder& order, const ShopRefund& refund) {
  core::Decimal before{0};
  for (const auto& r : order.refunds) {
    if (r.id == refund.id) return before;
    // Amounts are held to the one bound when they are read, so the sum cannot overflow.
    before += r.amount;
  }
  return std::nullopt;
}

core::Result<std::optional<SuggestedBooking>> build_reversal(
    db::Executor& ex, std::string_view company_id, const WebshopOrder& order,
    const ShopRefund& refund, const WebshopBookingConfig& config, const std::optional<Sale>& sale) {
  if (!sale || !sale->stands() || !sale->suggestion) return std::optional<SuggestedBooking>();
  std::string date = refund.date.size() > 10 ? refund.date.substr(0, 10) : refund.date;
  if (date.empty()) date = sale->suggestion->date;
  SuggestedBooking out;
  if (refund.whole) {
    out = reverse_suggestion(*sale->suggestion, date, "Terugbetaling webshop order " + order.number);
    if (sale->booked()) {
      if (!sale->transaction_id)
        return core::fail(core::DomainError::validation("booked sale without its booking"));
      KORVANTA_TRY(lines, reversed_booked_lines(ex, company_id, *sale->transaction_id));
      out.lines = std::move(lines);
      out.issues.clear();
    }
  } else if (refund.parts) {
    auto itemised_refund =
        build_refund_suggestion(ex, company_id, *refund.parts, date, order.number, config);
    if (!itemised_refund)
      return core::fail(core::DomainError::storage(itemised_refund.error().text(),
                                                   itemised_refund.error().code()));
    out = std::move(*itemised_refund);
    // Paid back more or less than its lines say (shipping or a fee it does not itemise): what
    // the difference was for is for someone to say.
    core::Decimal itemised{0};
    for (const auto& p : *refund.parts) itemised += p.net + p.tax;
    if (itemised != refund.amount && out.issues.empty())
      out.issues.push_back(std::string(kRefundNotItemised));
  } else {
    out.date = date;
    out.description = "Terugbetaling webshop order " + order.number;
    out.issues = {std::string(kRefundNotItemised)};
    if (config.bank_webshop_account_id && refund.amount > core::Decimal{0})
      out.lines.push_back({*config.bank_webshop_account_id, core::Decimal{0}, refund.amount,
                           out.description, std::nullopt, std::nullopt, std::nullopt});
  }
  // Paying back more than was paid is a wrong or forged answer, never a booking as it stands.
  if (auto before = paid_back_before(order, refund))
    if (auto issue = refund_exceeds_issue(*before, refund.amount, order.total))
      out.issues.push_back(std::move(*issue));
  if (!sale->booked()) out.issues.push_back(std::string(kSaleNotBooked));
  return std::optional<SuggestedBooking>(std::move(out));
}

core::Result<std::optional<EventRead>> read_event(db::Executor& ex, std::string_view company_id,
                                                  std::string_view draft_id) {
  return db::fetch_record<EventRead>(
      ex,
      "SELECT e.integration_id, e.provider, e.external_id, e.event_type, e.match_status, "
      "e.payload_json, e.suggested_lines_json, i.config_json, e.account_mark FROM "
      "integration_events e LEFT JOIN integrations i ON i.id = e.integration_id AND "
      "i.company_id = e.company_id WHERE e.id = ?1 AND e.company_id = ?2",
      {draft_id, company_id});
}

ShopScope scope_of(const EventRead& event, std::string_view company_id) {
  return {company_id, event.provider, event.integration_id,
          event.mark ? std::optional<std::string_view>(*event.mark) : std::nullopt};
}

// The drafts of an order's refunds waiting for review, through any integration of its scope.
core::Result<std::vector<DraftId>> waiting_refunds(db::Executor& ex, const EventRead& sale,
                                                   std::string_view company_id) {
  const ShopScope scope = scope_of(sale, company_id);
  return db::fetch_records<DraftId>(
      ex, "SELECT id FROM integration_events WHERE " + std::string(kWaitingRefundsOf),
      {scope.company_id, scope.provider, scope.integration_id, scope.mark, sale.external_id});
}

// Where a refund's draft stands against its sale: rejected with it, or its suggestion text as
// the sale makes it (none: as stored).
struct Followed {
  bool rejected = false;
  std::optional<std::string> suggestion;
};

std::string linked(const EventRead& event, const SuggestedBooking& suggestion) {
  DraftLinks links;
  if (event.suggestion) links = draft_links(*event.suggestion);
  return with_links(suggestion_to_json(suggestion), links);
}

// One refund's draft waiting for review, followed to where its sale stands; nothing is written.
core::Result<Followed> follow_refund(db::Executor& ex, std::string_view company_id,
                                     const EventRead& event) {
  if (event.status != "pending_review" || !event.payload) return Followed{};
  auto item = read_stored_answer(*event.payload);
  auto order = item ? read_order(event.provider, *item) : std::nullopt;
  if (!order) return Followed{};
  std::optional<SuggestedBooking> current;
  if (event.suggestion) current = read_suggestion(*event.suggestion);
  ShopRefund refund{order->external_id, current ? current->date : "", order->total, true,
                    std::nullopt};
  if (event.event_type == kRefundEvent) {
    auto it = std::find_if(order->refunds.begin(), order->refunds.end(),
                           [&](const ShopRefund& r) { return r.id == event.external_id; });
    if (it == order->refunds.end()) return Followed{};
    refund = *it;
    if (current) refund.date = current->date;
  }
  KORVANTA_TRY(sale, find_sale(ex, scope_of(event, company_id), order->external_id));
  // The sale was rejected: nothing was sold that could be paid back.
  if (!sale || !sale->stands()) return Followed{true, std::nullopt};
  const bool waits = current && std::ranges::find(current->issues, kSaleNotBooked) != current->issues.end();
  if (!sale->booked()) {
    if (!current || waits) return Followed{};
    current->issues.push_back(std::string(kSaleNotBooked));
    return Followed{false, linked(event, *current)};
  }
  if (!waits) return Followed{};
  auto parsed = event.config ? json::parse(*event.config, nullptr, false) : json::object();
  const auto config = read_config<WebshopBookingConfig>(event.integration_id,
                                                        parsed.is_discarded() ? json::object() : parsed);
  KORVANTA_TRY(rebuilt, build_reversal(ex, company_id, *order, refund, config.value, sale));
  if (!rebuilt) return Followed{};
  return Followed{false, linked(event, *rebuilt)};
}

// Stores where a refund's draft stands.
core::Status store_followed(db::Executor& ex, std::string_view company_id,
                            std::string_view draft_id, const Followed& followed) {
  if (followed.rejected) {
    KORVANTA_TRY(rejected, store::reject_draft(ex, draft_id, company_id));
    (void)rejected;
  } else if (followed.suggestion) {
    KORVANTA_TRY(changed, store::update_draft(ex, draft_id, company_id,
                                              {followed.suggestion, std::nullopt, std::nullopt}));
    (void)changed;
  }
  return {};
}

// The drafts of a sale's refunds that wait for review, each followed to the sale and stored.
core::Status follow_refunds_of(db::Executor& ex, std::string_view company_id, const EventRead& sale) {
  KORVANTA_TRY(refunds, waiting_refunds(ex, sale, company_id));
  for (const auto& refund : refunds) {
    KORVANTA_TRY(event, read_event(ex, company_id, refund.id));
    if (!event) continue;
    KORVANTA_TRY(followed, follow_refund(ex, company_id, *event));
    KORVANTA_CHECK(store_followed(ex, company_id, refund.id, followed));
  }
  return {};
}

IntegrationError stored(const core::DomainError& e) {
  return IntegrationError::storage(e);
}

}  // namespace

bool is_shop(std::string_view provider) { return provider == "woocommerce" || provider == "shopify"; }

bool is_refunded_status(std::string_view status) {
  return status == "partially_refunded" || status == "refunded";
}

std::expected<std::optional<SuggestedBooking>, IntegrationError> reversal_draft(
    db::Executor& ex, const ShopScope& scope, std::string_view event_type,
    const WebshopOrder& order, const ShopRefund& refund, const WebshopBookingConfig& config,
    const std::optional<SuggestedBooking>& drafted_sale) {
  // A refund has one reversal, whichever integration of the account reads it first.
  auto other = reversal_elsewhere(ex, scope, event_type, refund.id);
  if (!other) return std::unexpected(stored(other.error()));
  if (*other) return std::optional<SuggestedBooking>();
  std::optional<Sale> sale;
  if (drafted_sale) {
    sale = Sale{"pending_review", std::nullopt, drafted_sale};
  } else {
    auto found = find_sale(ex, scope, order.external_id);
    if (!found) return std::unexpected(IntegrationError::storage(found.error()));
    sale = std::move(*found);
  }
  auto built = build_reversal(ex, scope.company_id, order, refund, config, sale);
  if (!built) return std::unexpected(IntegrationError::storage(built.error()));
  return std::move(*built);
}

std::expected<std::optional<std::int64_t>, IntegrationError> confirm_with_sale(
    db::Executor& tx, std::string_view company_id, std::string_view draft_id,
    const BookDraft& book) {
  auto event = read_event(tx, company_id, draft_id);
  if (!event) return std::unexpected(stored(event.error()));
  if (!*event) return std::unexpected(IntegrationError::not_found(std::string(draft_id)));
  const EventRead& draft = **event;
  if (is_refund_event(draft.event_type)) {
    auto followed = follow_refund(tx, company_id, draft);
    if (!followed) return std::unexpected(stored(followed.error()));
    if (followed->rejected) {
      if (auto ok = store_followed(tx, company_id, draft_id, *followed); !ok)
        return std::unexpected(stored(ok.error()));
      return std::optional<std::int64_t>();
    }
    // A refund has one reversal: a draft of it beside one booked through another integration of
    // the same account books nothing.
    auto other = reversal_elsewhere(tx, scope_of(draft, company_id), draft.event_type,
                                    draft.external_id);
    if (!other) return std::unexpected(stored(other.error()));
    if (*other && (*other)->match_status != "pending_review") {
      const std::string booking = (*other)->transaction_id.value_or("");
      return std::unexpected(
          IntegrationError::config("refund already has a booked reversal: booking " + booking)
              .with_params("transaction_id=" + booking));
    }
    auto id = book(followed->suggestion ? followed->suggestion : draft.suggestion);
    if (!id) return std::unexpected(id.error());
    return std::optional<std::int64_t>(*id);
  }
  // An order has one sale: a draft of it beside a booked one (read in another status by an
  // earlier release, or through another integration of the same account) books nothing.
  if (draft.status == "pending_review") {
    auto other = order_sale(tx, {company_id, draft.provider, draft.external_id,
                                 draft.integration_id, draft.mark, draft_id});
    if (!other) return std::unexpected(other.error());
    if (*other && (*other)->booked()) {
      const std::string booking = (*other)->transaction_id.value_or("");
      return std::unexpected(
          IntegrationError::config("order already has a booked sale: booking " + booking)
              .with_params("transaction_id=" + booking));
    }
  }
  auto id = book(draft.suggestion);
  if (!id) return std::unexpected(id.error());
  // The sale is booked in this transaction: the drafts of its refunds that waited for it are
  // built from its lines now, or not at all.
  if (auto ok = follow_refunds_of(tx, company_id, draft); !ok)
    return std::unexpected(stored(ok.error()));
  return std::optional<std::int64_t>(*id);
}

core::Status follow_sale_in(db::Executor& tx, std::string_view company_id,
                            std::string_view draft_id) {
  KORVANTA_TRY(event, read_event(tx, company_id, draft_id));
  if (!event || !is_shop(event->provider)) return {};
  if (!is_refund_event(event->event_type)) return follow_refunds_of(tx, company_id, *event);
  KORVANTA_TRY(followed, follow_refund(tx, company_id, *event));
  return store_followed(tx, company_id, draft_id, followed);
}

core::Result<std::int64_t> reject_with_reversals(db::Pool& pool, std::string_view draft_id,
                                                 std::string_view company_id) {
  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(db::to_storage_error(tx.error()));
  KORVANTA_TRY(event, read_event(*tx, company_id, draft_id));
  KORVANTA_TRY(changed, store::reject_draft(*tx, draft_id, company_id));
  if (changed == 1 && event && is_shop(event->provider) && !is_refund_event(event->event_type)) {
    const ShopScope scope = scope_of(*event, company_id);
    KORVANTA_TRY(sale, find_sale(*tx, scope, event->external_id));
    if (!sale || !sale->stands()) {
      KORVANTA_TRY(refunds, db::storage_result(tx->execute(
                                "UPDATE integration_events SET match_status = 'rejected' WHERE " +
                                    std::string(kWaitingRefundsOf),
                                {scope.company_id, scope.provider, scope.integration_id,
                                 scope.mark, event->external_id})));
      (void)refunds;
    }
  }
  if (auto c = tx->commit(); !c) return core::fail(db::to_storage_error(c.error()));
  return changed;
}

}  // namespace korvanta::integrations::webshops
