/*
 * Stores a page of provider events and settles which of them become drafts to book. insert_page
 * asks order_sale or booked_elsewhere, inside its own write transaction, whether the booking is
 * already there, then drops the draft part of such a row and inserts it as a plain event. An
 * account is recognised across integrations by a mark made from the provider name and credentials,
 * which provider_account_mark computes and rekey_account_marks fills in for rows that still hold
 * the plain hash. Database failures come back as Storage errors.
 */
#include "integrations/payments/events.h"

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "db/fetch.h"
#include "core/uuid.h"
#include "integrations/config_records.h"
#include "integrations/payments/matching.h"
#include "integrations/store.h"
#include "integrations/suggestion.h"
#include "master_key/master_key.h"

namespace korvanta {
// The names are those selected by order_sale, so a column renamed or dropped there has to change
// here too.
template <>
inline constexpr auto db::row_schema<integrations::OrderSale> =
    db::row(db::req(&integrations::OrderSale::id, "id"),
            db::req(&integrations::OrderSale::integration_id, "integration_id"),
            db::opt(&integrations::OrderSale::match_status, "match_status"),
            db::opt(&integrations::OrderSale::transaction_id, "transaction_id"),
            db::opt(&integrations::OrderSale::suggestion, "suggested_lines_json"));
}  // namespace korvanta

namespace korvanta::integrations {

namespace {
IntegrationError failed(const db::DbError& e) { return IntegrationError::storage(e); }
IntegrationError failed(const core::DomainError& e) { return IntegrationError::storage(e); }
}  // namespace

// The same provider and credentials give the same hash. The JSON keeps its members in the order
// they were given, so equal credentials in another order hash differently, and changing the
// leading text would part new hashes from earlier ones.
std::string provider_account(std::string_view provider, const nlohmann::ordered_json& credentials) {
  return core::sha256_hex("integration account\n" + std::string(provider) + "\n" +
                          credentials.dump());
}

// Keyed, so a mark cannot be recomputed from the credentials without the master key. Marks are
// compared for equality in SQL: under another master key or label, rows already stored would no
// longer match.
std::string account_mark(const master_key::Key& master, std::string_view account_hash) {
  master_key::Key key = master_key::derive_key(master, kAccountMarkLabel);
  const std::string mark = core::hex_encode(core::hmac_sha256(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), account_hash));
  std::fill(key.begin(), key.end(), 0);
  return mark;
}

std::string provider_account_mark(const master_key::Key& master, std::string_view provider,
                                  const nlohmann::ordered_json& credentials) {
  return account_mark(master, provider_account(provider, credentials));
}

std::expected<std::uint64_t, IntegrationError> rekey_account_marks(db::Pool& pool,
                                                                   const master_key::Key& master) {
  // One transaction for the whole run: a failure at any row returns before the commit, so no part
  // of the re-keying is committed.
  auto tx = pool.begin_immediate();
  if (!tx) return std::unexpected(failed(tx.error()));
  // Only a suggestion that still holds a text "account" has a plain hash: a re-keyed one has
  // lost it, so no mark is keyed twice. The CASE keeps json_type off text that is no JSON.
  auto rows = tx->fetch_all(
      "SELECT id, json_extract(suggested_lines_json, '$.account') AS account FROM "
      "integration_events WHERE instr(suggested_lines_json, '\"account\"') > 0 AND CASE WHEN "
      "json_valid(suggested_lines_json) THEN json_type(suggested_lines_json, '$.account') END = "
      "'text'");
  if (!rows) return std::unexpected(failed(rows.error()));
  std::uint64_t rekeyed = 0;
  for (const auto& row : *rows) {
    auto id = row.text("id");
    auto hash = row.text("account");
    if (!id) return std::unexpected(failed(id.error()));
    if (!hash) return std::unexpected(failed(hash.error()));
    // Mark and removal go in one statement, since the hash is the only source of the mark here and
    // its absence is what keeps a later run from taking the row again.
    auto n = tx->execute(
        "UPDATE integration_events SET account_mark = ?1, suggested_lines_json = "
        "json_remove(suggested_lines_json, '$.account') WHERE id = ?2",
        {account_mark(master, *hash), *id});
    if (!n) return std::unexpected(failed(n.error()));
    rekeyed += static_cast<std::uint64_t>(*n);
  }
  if (auto c = tx->commit(); !c) return std::unexpected(failed(c.error()));
  return rekeyed;
}

// The result has two layers: an error when the query fails, none when no other integration has
// booked the event, and otherwise the reasons text to store with it. Rows of the same integration
// are left out by the <> test; insert_page leaves those to its INSERT OR IGNORE.
std::expected<std::optional<std::string>, IntegrationError> booked_elsewhere(
    db::Executor& ex, std::string_view company_id, std::string_view provider,
    std::string_view external_id, std::string_view event_type, std::string_view integration_id,
    std::string_view mark) {
  auto booked = ex.fetch_optional(
      "SELECT transaction_id FROM integration_events WHERE company_id = ?1 AND account_mark = ?2 "
      "AND external_id = ?3 AND event_type = ?4 AND provider = ?5 AND integration_id <> ?6 AND "
      "match_status IN ('confirmed', 'auto_booked') LIMIT 1",
      {company_id, mark, external_id, event_type, provider, integration_id});
  if (!booked) return std::unexpected(failed(booked.error()));
  if (!*booked) return std::optional<std::string>();
  auto transaction = (*booked)->opt_text("transaction_id");
  if (!transaction) return std::unexpected(failed(transaction.error()));
  return std::optional<std::string>(reasons_json({{"match.reason.already_booked", *transaction}}));
}

// A booked row wins over one waiting for review, and that over the rest, with the earliest
// processed_at deciding among equals: given a rejected row and a pending one, the pending one is
// returned. With no mark the comparison with NULL is never true, so only rows of the integration
// itself are found.
std::expected<std::optional<OrderSale>, IntegrationError> order_sale(db::Executor& ex,
                                                                     const OrderSaleQuery& q) {
  // Each side of the OR is served by an index: the integration's unique key, and the marks'.
  auto sale = db::fetch_record<OrderSale>(
      ex,
      "SELECT id, integration_id, match_status, transaction_id, suggested_lines_json FROM "
      "integration_events WHERE "
      "((integration_id = ?4 AND external_id = ?3) OR (company_id = ?1 AND account_mark = ?5 AND "
      "external_id = ?3)) AND company_id = ?1 AND provider = ?2 AND id <> ?6 AND event_type NOT "
      "IN ('order.refunded', 'order.refund') AND (suggested_lines_json IS NOT NULL OR "
      "match_status IN ('confirmed', 'auto_booked')) ORDER BY CASE WHEN match_status IN "
      "('confirmed', 'auto_booked') THEN 0 WHEN match_status = 'pending_review' THEN 1 ELSE 2 END, "
      "processed_at LIMIT 1",
      {q.company_id, q.provider, q.order_id, q.integration_id,
       q.mark, q.except_id});
  if (!sale) return std::unexpected(failed(sale.error()));
  return std::move(*sale);
}

std::expected<void, IntegrationError> insert_page(const SyncContext& ctx, std::string_view provider,
                                                  const std::vector<EventRow>& rows,
                                                  SyncResult& result) {
  auto tx = ctx.pool.begin_immediate();
  if (!tx) return std::unexpected(failed(tx.error()));
  SyncResult counted;
  const std::optional<std::string> accounts = config_accounts_json(provider, ctx.config);
  const std::optional<std::string>& mark = ctx.account_mark;
  // A copy, because the draft's members may be cleared below while the caller's rows are const.
  for (auto r : rows) {
    // An order's sale is drafted once, whatever statuses the order is read in and through
    // whichever integration of its account: a row of the order that carries one already (booked,
    // waiting or rejected) leaves this one an event without its draft.
    if (r.suggestion && r.sale) {
      // Run on the open transaction, so it also sees rows inserted earlier in this page: an order
      // that comes twice with two statuses gets a draft only the first time.
      auto sale = order_sale(*tx, {ctx.company_id, provider, r.external_id, ctx.integration_id,
                                   mark ? std::optional<std::string_view>(*mark) : std::nullopt,
                                   ""});
      if (!sale) return std::unexpected(sale.error());
      if (*sale) {
        const OrderSale& found = **sale;
        // A reason is set for one case only, a sale booked through another integration; a sale
        // that is waiting, rejected or booked in this one leaves the event without reasons.
        r.reasons.reset();
        if (found.booked() && found.integration_id != ctx.integration_id)
          r.reasons = reasons_json({{"match.reason.already_booked", found.transaction_id}});
        r.suggestion.reset();
        r.status.reset();
        r.confidence.reset();
      }
    } else if (r.suggestion && mark) {
      // Booked already through another integration of the same provider account (one deleted
      // and made again with the same key): stored as an event, not proposed again.
      auto reasons = booked_elsewhere(*tx, ctx.company_id, provider, r.external_id, r.event_type,
                                      ctx.integration_id, *mark);
      if (!reasons) return std::unexpected(reasons.error());
      if (*reasons) {
        r.reasons = std::move(*reasons);
        r.suggestion.reset();
        r.status.reset();
        r.confidence.reset();
      }
    }
    auto n = tx->execute(
        "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
        "external_id, event_type, payload_json, processed_at, match_confidence, "
        "match_reasons_json, suggested_lines_json, matched_invoice_id, matched_relation_id, "
        "match_status, account_mark) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15)",
        {core::new_uuid_v4(), ctx.integration_id, ctx.company_id, provider, r.external_id,
         r.event_type, r.payload, integration_timestamp(), r.confidence, r.reasons,
         r.suggestion ? std::optional(with_links(*r.suggestion, {accounts, r.staging_line}))
                      : std::nullopt,
         r.invoice, r.relation, r.status, mark});
    // An event already stored is ignored by the insert and changes 0 rows, which counts as
    // skipped: of 10 rows with 3 known, 7 are processed and 3 skipped.
    if (!n) return std::unexpected(failed(n.error()));
    (*n == 1 ? counted.events_processed : counted.events_skipped) += 1;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(failed(c.error()));
  // Counted once the page is stored: a page rolled back counts nowhere.
  result.events_processed += counted.events_processed;
  result.events_skipped += counted.events_skipped;
  return {};
}

}  // namespace korvanta::integrations
