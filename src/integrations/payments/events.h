#pragma once
// Storing the events of one provider page: once each (integration, external id, event type),
// all rows of the page in one write transaction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/provider.h"

namespace korvanta::integrations {

struct EventRow {
  std::string external_id, event_type, payload;
  // The draft columns; all none for an event without a draft.
  std::optional<std::string> confidence, reasons, suggestion, invoice, relation, status;
  // The bank inbox line a payout draft books.
  std::optional<std::int64_t> staging_line;
};

// The provider account of a set of credentials, as a one-way hash (never the credentials).
std::string provider_account(std::string_view provider, const nlohmann::ordered_json& credentials);

// Inserts with INSERT OR IGNORE; a row added counts as processed, one stored before as skipped.
std::expected<void, IntegrationError> insert_page(const SyncContext& ctx, std::string_view provider,
                                                  const std::vector<EventRow>& rows,
                                                  SyncResult& result);

}  // namespace korvanta::integrations
