#include "integrations/psd2/staging_page.h"

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "integrations/provider_amount.h"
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

// The booking date of a transaction as the bank inbox books it: a date, or the date of a
// date-time; none when the text is neither.
std::optional<std::string> booking_date(std::string_view text) {
  if (core::Date::parse(text)) return std::string(text);
  if (text.size() > 10 && core::parse_rfc3339(text) && core::Date::parse(text.substr(0, 10)))
    return std::string(text.substr(0, 10));
  return std::nullopt;
}

// Stages the page's transactions whose date reads; the others are named in the result, since
// a line without a date could never be booked from the inbox. The counts are added once the page
// is stored.
std::expected<void, IntegrationError> stage_page(const SyncContext& ctx, std::string_view kind,
                                                 std::string_view bank_id,
                                                 const std::vector<Psd2Transaction>& page,
                                                 SyncResult& result) {
  auto tx = ctx.pool.begin_immediate();
  if (!tx) return std::unexpected(IntegrationError::storage(tx.error()));
  SyncResult counted;
  for (auto t : page) {
    // Past the one bound on amounts the run stops here, and the page is not stored.
    if (auto bounded =
            bounded_provider_amount(t.amount, t.id, std::string(kind) + " transaction " + t.id);
        !bounded)
      return std::unexpected(bounded.error());
    auto date = booking_date(t.date);
    if (!date) {
      counted.lines_skipped.push_back(
          {t.id, "date does not read: \"" + truncate_with_ellipsis(t.date, 40) + "\""});
      continue;
    }
    t.date = std::move(*date);
    auto inserted = insert_staging_line(*tx, ctx.company_id, kind, bank_id, t);
    if (!inserted) return std::unexpected(inserted.error());
    (*inserted ? counted.events_processed : counted.events_skipped) += 1;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(IntegrationError::storage(c.error()));
  result.events_processed += counted.events_processed;
  result.events_skipped += counted.events_skipped;
  for (auto& skipped : counted.lines_skipped) result.lines_skipped.push_back(std::move(skipped));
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
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& cursor)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = read_page(run, cursor);
    if (!page) return std::unexpected(page.error());
    // A page without a readable transaction can still name the next one: only the token ends
    // the paging, so nothing behind an empty or unreadable page is lost.
    if (!page->transactions.empty())
      if (auto ok = stage_page(ctx, kind, run.bank_id, page->transactions, result); !ok)
        return std::unexpected(ok.error());
    return std::move(page->next);
  });
  if (!walked) return std::unexpected(walked.error());
  return result;
}

}  // namespace korvanta::integrations::psd2
