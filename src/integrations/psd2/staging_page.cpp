#include "integrations/psd2/staging_page.h"

#include <algorithm>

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

PageLine begin_line(const json& item) {
  PageLine line;
  if (!item.is_object())
    line.unread = "no object";
  else
    line.transaction.id = text_at(item, "/id").value_or("");
  return line;
}

namespace {

// Whether the text holds only ASCII digits.
bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A two-digit field within [0, hi].
bool field(std::string_view text, int hi) {
  return text.size() == 2 && digits(text) && (text[0] - '0') * 10 + (text[1] - '0') <= hi;
}

// The time and offset of an RFC 3339 date-time after its date: "THH:MM:SS", a fraction or none,
// then "Z" or "+HH:MM"/"-HH:MM". A second of 60 is a leap second, which RFC 3339 allows.
bool rfc3339_time(std::string_view t) {
  if (t.size() < 10 || (t[0] != 'T' && t[0] != 't' && t[0] != ' ')) return false;
  if (!field(t.substr(1, 2), 23) || t[3] != ':' || !field(t.substr(4, 2), 59) || t[6] != ':' ||
      !field(t.substr(7, 2), 60))
    return false;
  t.remove_prefix(9);
  if (t.starts_with('.')) {
    std::size_t n = 1;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    if (n == 1) return false;
    t.remove_prefix(n);
  }
  if (t == "Z" || t == "z") return true;
  return t.size() == 6 && (t[0] == '+' || t[0] == '-') && field(t.substr(1, 2), 23) &&
         t[3] == ':' && field(t.substr(4, 2), 59);
}

// The name of a line in the run: its provider id, else its place in the run.
std::string line_name(const PageLine& line, std::uint64_t place) {
  return line.transaction.id.empty() ? "#" + std::to_string(place) : line.transaction.id;
}

// Stages the page's lines that read whole. An amount that does not read or is past the bound
// stops the run here, and the page is not stored; a line without an id or a readable date is
// named in the result and left out, since it could never be booked from the inbox. `place` is
// the place in the run of the page's last line. The counts are added once the page is stored.
std::expected<void, IntegrationError> stage_page(const SyncContext& ctx, std::string_view kind,
                                                 std::string_view bank_id,
                                                 const std::vector<PageLine>& page,
                                                 std::uint64_t& place, SyncResult& result) {
  auto tx = ctx.pool.begin_immediate();
  if (!tx) return std::unexpected(IntegrationError::storage(tx.error()));
  SyncResult counted;
  for (const auto& line : page) {
    const std::string name = line_name(line, ++place);
    Psd2Transaction t = line.transaction;
    const std::string object = std::string(kind) + " transaction " + name;
    if (line.amount_error)
      return std::unexpected(IntegrationError::provider_object(
          name, "does_not_read", object + ": amount does not read: " + *line.amount_error));
    if (auto bounded = bounded_provider_amount(t.amount, name, object); !bounded)
      return std::unexpected(bounded.error());
    const std::string written = "\"" + truncate_with_ellipsis(t.date, 40) + "\"";
    if (line.unread) {
      counted.lines_skipped.push_back({name, *line.unread + ": line dated " + written});
      continue;
    }
    if (t.id.empty()) {
      counted.lines_skipped.push_back({name, "no id: line dated " + written});
      continue;
    }
    auto date = booking_date(t.date);
    if (!date) {
      counted.lines_skipped.push_back({name, "date does not read: " + written});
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
  for (auto& skipped : counted.lines_skipped) result.skip(std::move(skipped));
  return {};
}

}  // namespace

std::optional<std::string> booking_date(std::string_view text) {
  if (text.size() < 10 || !digits(text.substr(0, 4)) || text[4] != '-' ||
      !digits(text.substr(5, 2)) || text[7] != '-' || !digits(text.substr(8, 2)))
    return std::nullopt;
  if (!core::Date::parse(text.substr(0, 10))) return std::nullopt;
  if (text.size() > 10 && !rfc3339_time(text.substr(10))) return std::nullopt;
  return std::string(text.substr(0, 10));
}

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
  std::uint64_t place = 0;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& cursor)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = read_page(run, cursor);
    if (!page) return std::unexpected(page.error());
    // A page without a readable transaction can still name the next one: only the token ends
    // the paging, so nothing behind an empty or unreadable page is lost.
    if (!page->lines.empty())
      if (auto ok = stage_page(ctx, kind, run.bank_id, page->lines, place, result); !ok)
        return std::unexpected(ok.error());
    return std::move(page->next);
  });
  if (!walked) return std::unexpected(walked.error());
  return result;
}

}  // namespace korvanta::integrations::psd2
