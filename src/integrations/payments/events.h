#pragma once
// Storing the events of one provider page: once each (integration, external id, event type),
// all rows of the page in one write transaction, each with the mark of the provider account it
// came from.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "integrations/provider.h"
#include "master_key/secret_settings.h"

namespace korvanta::integrations {

struct EventRow {
  std::string external_id, event_type, payload;
  // The draft columns; all none for an event without a draft.
  std::optional<std::string> confidence, reasons, suggestion, invoice, relation, status;
  // The bank inbox line a payout draft books.
  std::optional<std::int64_t> staging_line;
  // The sale of a webshop order (external id): stored with its draft only where no row of the
  // order carries one (order_sale).
  bool sale = false;
};

// The label of the key, derived from the master key, that provider-account marks are made under.
inline constexpr std::string_view kAccountMarkLabel = "integrations provider-account mark v1";

// The plain SHA-256 of "integration account", the provider and the credentials' JSON: the input
// of the mark only. Drafts of earlier releases stored it as their suggestion's "account"; for a
// guessable credential it can be found offline, so it is never stored or answered.
std::string provider_account(std::string_view provider, const nlohmann::ordered_json& credentials);
// The mark of a provider account as stored: HMAC-SHA-256, under the mark key, of that hash (hex).
std::string account_mark(const master_key::Key& master, std::string_view account_hash);
std::string provider_account_mark(const master_key::Key& master, std::string_view provider,
                                  const nlohmann::ordered_json& credentials);

// Turns the plain hashes that earlier releases left in suggestions into marks, in one write
// transaction: each becomes the event's account_mark and leaves its suggestion. A mark made so is
// the one a sync makes for the same credentials, so a booked event stays found. A start finds
// none left the second time. Answers how many were re-keyed.
std::expected<std::uint64_t, IntegrationError> rekey_account_marks(db::Pool& pool,
                                                                   const master_key::Key& master);

// The reasons text of an event of the company booked through another integration with the same
// mark (confirmed or booked automatically), naming its booking; none when there is none.
std::expected<std::optional<std::string>, IntegrationError> booked_elsewhere(
    db::Executor& ex, std::string_view company_id, std::string_view provider,
    std::string_view external_id, std::string_view event_type, std::string_view integration_id,
    std::string_view mark);

// A row of a webshop order that carries its sale: any event of the order but its refunds
// ("order.refunded", "order.refund") with a draft in any state, rejected ones included, or
// booked.
struct OrderSale {
  std::string id, integration_id;
  std::optional<std::string> match_status, transaction_id, suggestion;
  bool booked() const { return match_status == "confirmed" || match_status == "auto_booked"; }
  bool waiting() const { return match_status == "pending_review"; }
};
struct OrderSaleQuery {
  std::string_view company_id, provider, order_id, integration_id;
  std::optional<std::string_view> mark;  // the provider account's mark, where known
  std::string_view except_id;            // a row left out (the draft being confirmed)
};
// The sale of the company's order in this integration or in another of the same provider with
// the same mark, a booked one first, then one waiting for review; none when no row carries one.
// An order has one sale whatever statuses it was read in; its refunds find it here too.
std::expected<std::optional<OrderSale>, IntegrationError> order_sale(db::Executor& ex,
                                                                     const OrderSaleQuery& q);

// Inserts with INSERT OR IGNORE; a row added counts as processed, one stored before as skipped.
// Every row carries the context's account mark and each draft the accounts of the configuration
// it was made with (`made_with`); an event booked through another integration of the same
// account is stored without its draft, and so is a sale whose order has one already.
std::expected<void, IntegrationError> insert_page(const SyncContext& ctx, std::string_view provider,
                                                  const std::vector<EventRow>& rows,
                                                  SyncResult& result);

}  // namespace korvanta::integrations
