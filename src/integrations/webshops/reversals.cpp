#include "integrations/webshops/reversals.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "db/fetch.h"
#include "integrations/store.h"

namespace korvanta::integrations::webshops {

namespace {

using json = nlohmann::ordered_json;

bool is_refund_event(std::string_view type) { return type == "order.refunded" || type == kRefundEvent; }

struct Sale {
  std::string status;
  std::optional<std::string> transaction_id;
  std::optional<SuggestedBooking> suggestion;
  bool booked() const { return status == "confirmed" || status == "auto_booked"; }
};

// The order's sale: a booked one first, else one waiting for review; none when it has none (never
// read as paid, or rejected).
core::Result<std::optional<Sale>> find_sale(db::Executor& ex, std::string_view integration_id,
                                            std::string_view company_id, std::string_view order_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT match_status, transaction_id, suggested_lines_json FROM "
                        "integration_events WHERE integration_id = ?1 AND company_id = ?2 AND "
                        "external_id = ?3 AND event_type NOT IN ('order.refunded', 'order.refund') "
                        "AND suggested_lines_json IS NOT NULL AND match_status IN ('confirmed', "
                        "'auto_booked', 'pending_review') ORDER BY CASE match_status WHEN "
                        "'pending_review' THEN 1 ELSE 0 END, processed_at LIMIT 1",
                        {integration_id, company_id, order_id})));
  if (!row) return std::optional<Sale>();
  Sale sale;
  sale.status = row->opt_text("match_status").value_or(std::nullopt).value_or("");
  sale.transaction_id = row->opt_text("transaction_id").value_or(std::nullopt);
  if (auto text = row->opt_text("suggested_lines_json").value_or(std::nullopt))
    sale.suggestion = read_suggestion(*text);
  return std::optional<Sale>(std::move(sale));
}

// The lines a booking booked, each on the other side.
core::Result<std::vector<SuggestedLine>> reversed_booked_lines(db::Executor& ex,
                                                               std::string_view company_id,
                                                               std::string_view transaction_id) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(transaction_id.data(), transaction_id.data() + transaction_id.size(), id);
  if (ec != std::errc{} || end != transaction_id.data() + transaction_id.size())
    return core::fail(core::DomainError::validation("sale booking id does not read"));
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT account_id, amount, debit_credit, description, relation_id, "
                         "invoice_ref FROM transaction_lines WHERE company_id = ?1 AND "
                         "transaction_id = ?2 ORDER BY line_nr",
                         {company_id, id})));
  std::vector<SuggestedLine> out;
  const core::Decimal zero{0};
  for (const auto& row : rows) {
    auto account = row.text("account_id");
    auto amount = row.decimal(1);
    auto side = row.text("debit_credit");
    if (!account || !amount || !side)
      return core::fail(core::DomainError::validation("sale booking line does not read"));
    const bool debit = *side == "Debit";
    out.push_back({*account, debit ? zero : *amount, debit ? *amount : zero,
                   row.opt_text("description").value_or(std::nullopt).value_or(""),
                   row.opt_text("relation_id").value_or(std::nullopt), std::nullopt,
                   row.opt_text("invoice_ref").value_or(std::nullopt)});
  }
  if (out.empty()) return core::fail(core::DomainError::validation("sale booking has no lines"));
  return out;
}

core::Result<std::optional<SuggestedBooking>> build_reversal(
    db::Executor& ex, std::string_view integration_id, std::string_view company_id,
    const WebshopOrder& order, const ShopRefund& refund, const WebshopBookingConfig& config) {
  KORVANTA_TRY(sale, find_sale(ex, integration_id, company_id, order.external_id));
  if (!sale || !sale->suggestion) return std::optional<SuggestedBooking>();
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
      return core::fail(core::DomainError::storage(itemised_refund.error().text()));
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
  if (!sale->booked()) out.issues.push_back(std::string(kSaleNotBooked));
  return std::optional<SuggestedBooking>(std::move(out));
}

struct EventRead {
  std::string integration_id, provider, external_id, event_type, status;
  std::optional<std::string> payload, suggestion, config;
};

core::Result<std::optional<EventRead>> read_event(db::Executor& ex, std::string_view company_id,
                                                  std::string_view draft_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT e.integration_id, e.provider, e.external_id, e.event_type, "
                        "e.match_status, e.payload_json, e.suggested_lines_json, i.config_json "
                        "FROM integration_events e LEFT JOIN integrations i ON i.id = "
                        "e.integration_id AND i.company_id = e.company_id WHERE e.id = ?1 AND "
                        "e.company_id = ?2",
                        {draft_id, company_id})));
  if (!row) return std::optional<EventRead>();
  auto text = [&](const char* name) { return row->opt_text(name).value_or(std::nullopt); };
  EventRead e{text("integration_id").value_or(""), text("provider").value_or(""),
              text("external_id").value_or(""),    text("event_type").value_or(""),
              text("match_status").value_or(""),   text("payload_json"),
              text("suggested_lines_json"),        text("config_json")};
  return std::optional<EventRead>(std::move(e));
}

core::Status write_suggestion(db::Executor& ex, std::string_view company_id,
                              std::string_view draft_id, const EventRead& event,
                              const SuggestedBooking& suggestion) {
  DraftLinks links;
  if (event.suggestion) links = draft_links(*event.suggestion);
  KORVANTA_TRY(changed, store::update_draft(ex, draft_id, company_id,
                                            {with_links(suggestion_to_json(suggestion), links),
                                             std::nullopt, std::nullopt}));
  (void)changed;
  return {};
}

// One refund's draft waiting for review, followed to where its sale stands.
core::Status follow_refund(db::Executor& ex, std::string_view company_id, std::string_view draft_id,
                           const EventRead& event) {
  if (event.status != "pending_review" || !event.payload) return {};
  auto item = json::parse(*event.payload, nullptr, false);
  auto order = item.is_discarded() ? std::nullopt : read_order(event.provider, item);
  if (!order) return {};
  std::optional<SuggestedBooking> current;
  if (event.suggestion) current = read_suggestion(*event.suggestion);
  ShopRefund refund{order->external_id, current ? current->date : "", order->total, true,
                    std::nullopt};
  if (event.event_type == kRefundEvent) {
    auto it = std::find_if(order->refunds.begin(), order->refunds.end(),
                           [&](const ShopRefund& r) { return r.id == event.external_id; });
    if (it == order->refunds.end()) return {};
    refund = *it;
    if (current) refund.date = current->date;
  }
  KORVANTA_TRY(sale, find_sale(ex, event.integration_id, company_id, order->external_id));
  if (!sale) {
    // The sale was rejected: nothing was sold that could be paid back.
    KORVANTA_TRY(rejected, store::reject_draft(ex, draft_id, company_id));
    (void)rejected;
    return {};
  }
  const bool waits = current && std::ranges::find(current->issues, kSaleNotBooked) != current->issues.end();
  if (!sale->booked()) {
    if (!current || waits) return {};
    current->issues.push_back(std::string(kSaleNotBooked));
    return write_suggestion(ex, company_id, draft_id, event, *current);
  }
  if (!waits) return {};
  auto parsed = event.config ? json::parse(*event.config, nullptr, false) : json::object();
  const auto config = read_config<WebshopBookingConfig>(event.integration_id,
                                                        parsed.is_discarded() ? json::object() : parsed);
  KORVANTA_TRY(rebuilt, build_reversal(ex, event.integration_id, company_id, *order, refund, config.value));
  if (!rebuilt) return {};
  return write_suggestion(ex, company_id, draft_id, event, *rebuilt);
}

}  // namespace

bool is_shop(std::string_view provider) { return provider == "woocommerce" || provider == "shopify"; }

std::expected<std::optional<SuggestedBooking>, IntegrationError> reversal_draft(
    db::Executor& ex, std::string_view integration_id, std::string_view company_id,
    const WebshopOrder& order, const ShopRefund& refund, const WebshopBookingConfig& config) {
  auto built = build_reversal(ex, integration_id, company_id, order, refund, config);
  if (!built) return std::unexpected(IntegrationError::storage(built.error().text()));
  return std::move(*built);
}

core::Status follow_sale(db::Pool& pool, std::string_view company_id, std::string_view draft_id) {
  KORVANTA_TRY(first, read_event(pool, company_id, draft_id));
  if (!first || !is_shop(first->provider)) return {};
  // Read again and written in one transaction, so a sale confirmed meanwhile is seen whole.
  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(core::DomainError::storage(tx.error().text()));
  KORVANTA_CHECK(follow_sale_in(*tx, company_id, draft_id));
  if (auto c = tx->commit(); !c) return core::fail(core::DomainError::storage(c.error().text()));
  return {};
}

core::Status follow_sale_in(db::Executor& tx, std::string_view company_id,
                            std::string_view draft_id) {
  KORVANTA_TRY(event, read_event(tx, company_id, draft_id));
  if (!event || !is_shop(event->provider)) return {};
  if (is_refund_event(event->event_type)) {
    KORVANTA_CHECK(follow_refund(tx, company_id, draft_id, *event));
  } else {
    KORVANTA_TRY(refunds, db::storage_result(tx.fetch_all(
                              "SELECT id FROM integration_events WHERE integration_id = ?1 AND "
                              "company_id = ?2 AND match_status = 'pending_review' AND "
                              "((event_type = 'order.refunded' AND external_id = ?3) OR "
                              "(event_type = 'order.refund' AND "
                              "CAST(json_extract(payload_json, '$.id') AS TEXT) = ?3))",
                              {event->integration_id, company_id, event->external_id})));
    for (const auto& row : refunds) {
      auto id = row.text(0);
      if (!id) continue;
      KORVANTA_TRY(refund_event, read_event(tx, company_id, *id));
      if (refund_event) KORVANTA_CHECK(follow_refund(tx, company_id, *id, *refund_event));
    }
  }
  return {};
}

core::Result<std::int64_t> reject_with_reversals(db::Pool& pool, std::string_view draft_id,
                                                 std::string_view company_id) {
  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(core::DomainError::storage(tx.error().text()));
  KORVANTA_TRY(event, read_event(*tx, company_id, draft_id));
  KORVANTA_TRY(changed, store::reject_draft(*tx, draft_id, company_id));
  if (changed == 1 && event && is_shop(event->provider) && !is_refund_event(event->event_type)) {
    KORVANTA_TRY(sale, find_sale(*tx, event->integration_id, company_id, event->external_id));
    if (!sale) {
      KORVANTA_TRY(refunds, db::storage_result(tx->execute(
                                "UPDATE integration_events SET match_status = 'rejected' WHERE "
                                "integration_id = ?1 AND company_id = ?2 AND match_status = "
                                "'pending_review' AND ((event_type = 'order.refunded' AND "
                                "external_id = ?3) OR (event_type = 'order.refund' AND "
                                "CAST(json_extract(payload_json, '$.id') AS TEXT) = ?3))",
                                {event->integration_id, company_id, event->external_id})));
      (void)refunds;
    }
  }
  if (auto c = tx->commit(); !c) return core::fail(core::DomainError::storage(c.error().text()));
  return changed;
}

}  // namespace korvanta::integrations::webshops
