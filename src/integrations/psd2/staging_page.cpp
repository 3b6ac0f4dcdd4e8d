#include "integrations/psd2/staging_page.h"

#include <nlohmann/json.hpp>

#include "integrations/provider_http.h"

namespace korvanta::integrations::psd2 {

using json = nlohmann::ordered_json;

const json* value_at(const json& value, const char* pointer) {
  const json::json_pointer p(pointer);
  return value.contains(p) ? &value.at(p) : nullptr;
}

std::optional<std::string> text_at(const json& value, const char* pointer) {
  const json* v = value_at(value, pointer);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

namespace {

// Stages the page's transactions; the counts are added once the page is stored.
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

}  // namespace

std::expected<SyncResult, IntegrationError> stage_pages(const SyncContext& ctx,
                                                        std::string_view kind,
                                                        const PageReader& read_page) {
  auto consent = active_consent(ctx.pool, ctx.company_id, ctx.integration_id);
  if (!consent) return std::unexpected(consent.error());
  SyncResult result;
  if (!*consent) {
    result.note = "integrations.psd2.no_active_consent";
    return result;
  }
  if (!(*consent)->credential || (*consent)->credential->empty()) {
    result.note = "integrations.psd2.no_access_token";
    return result;
  }
  const RunConsent run{std::move(*(*consent)->credential), std::move((*consent)->bank_id)};
  PageGuard guard(ctx);
  std::optional<std::string> cursor;
  while (true) {
    if (auto ok = guard.before_request(); !ok) return std::unexpected(ok.error());
    auto page = read_page(run, cursor);
    if (!page) return std::unexpected(page.error());
    // A page without a readable transaction can still name the next one: only the token ends
    // the paging, so nothing behind an empty or unreadable page is lost.
    if (!page->transactions.empty())
      if (auto ok = stage_page(ctx, kind, run.bank_id, page->transactions, result); !ok)
        return std::unexpected(ok.error());
    if (!page->next || !guard.is_new(*page->next)) break;
    cursor = std::move(page->next);
  }
  return result;
}

}  // namespace korvanta::integrations::psd2
