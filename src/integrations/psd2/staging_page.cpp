#include "integrations/psd2/staging_page.h"

namespace korvanta::integrations::psd2 {

std::expected<std::variant<RunConsent, SyncResult>, IntegrationError> run_consent(
    const SyncContext& ctx) {
  auto consent = active_consent(ctx.pool, ctx.company_id, ctx.integration_id);
  if (!consent) return std::unexpected(consent.error());
  SyncResult note;
  if (!*consent) {
    note.note = "integrations.psd2.no_active_consent";
    return note;
  }
  if (!(*consent)->credential || (*consent)->credential->empty()) {
    note.note = "integrations.psd2.no_access_token";
    return note;
  }
  return RunConsent{std::move(*(*consent)->credential), std::move((*consent)->bank_id)};
}

std::expected<void, IntegrationError> stage_page(const SyncContext& ctx, std::string_view kind,
                                                 std::string_view bank_id,
                                                 const std::vector<Psd2Transaction>& page,
                                                 SyncResult& result) {
  auto tx = ctx.pool.begin_immediate();
  if (!tx) return std::unexpected(IntegrationError::storage(tx.error().text()));
  SyncResult counted;
  for (const auto& t : page) {
    auto inserted = insert_staging_line(*tx, ctx.company_id, kind, bank_id, t);
    if (!inserted) return std::unexpected(inserted.error());
    (*inserted ? counted.events_processed : counted.events_skipped) += 1;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(IntegrationError::storage(c.error().text()));
  result.events_processed += counted.events_processed;
  result.events_skipped += counted.events_skipped;
  return {};
}

}  // namespace korvanta::integrations::psd2
