/*
 * Decides whether a fetched message matches a company's mailbox filters. load_mailbox_filter reads
 * the mode and the enabled rows, filters_from_rows turns the text columns into pattern lists, and
 * matches_filters tests a message against the resulting set. Within one filter every criterion
 * must hold; among filters one match is enough. is_supported_attachment stands apart and judges a
 * single attachment by its type or file name.
 */
#include "mailbox/filters.h"

#include <algorithm>
#include <array>

#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "mailbox/imap.h"
#include "mailbox/repository.h"

#include <spdlog/spdlog.h>

namespace korvanta::mailbox {

namespace {

// Cuts a comma-separated column into trimmed patterns and drops the empty ones: "invoice, ,bill"
// gives "invoice" and "bill". A null column or one with only commas gives an empty list, which
// criterion_holds takes as no criterion.
std::vector<std::string> split_patterns(const std::optional<std::string>& column) {
  std::vector<std::string> out;
  if (!column) return out;
  std::string_view rest = *column;
  while (true) {
    const auto comma = rest.find(',');
    std::string piece = core::trim(rest.substr(0, comma));
    if (!piece.empty()) out.push_back(std::move(piece));
    // The exit must come before remove_prefix: npos + 1 wraps to 0, so the same last piece would
    // be read forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// At least one non-empty pattern occurs in the (lower-cased) text; no patterns: no criterion.
bool criterion_holds(const std::vector<std::string>& patterns, const std::string& lowered) {
  if (patterns.empty()) return true;
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
    const std::string needle = core::to_lower(core::trim(p));
    // An empty needle is ruled out first, because find() would report it in any text and the
    // criterion would always hold.
    return !needle.empty() && lowered.find(needle) != std::string::npos;
  });
}

}  // namespace

std::vector<MailboxFilter> filters_from_rows(const std::vector<FilterRow>& rows) {
  std::vector<MailboxFilter> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    MailboxFilter f;
    f.sender_patterns = split_patterns(row.sender_pattern);
    f.subject_patterns = split_patterns(row.subject_pattern);
    // Bound to the row's own text, never to a temporary made for the absent case.
    const std::string_view req =
        row.require_attachment ? std::string_view(*row.require_attachment) : std::string_view();
    // Only the exact texts "yes" and "no" restrict the filter; anything else, a null column
    // included, gives Any.
    f.require_attachment = req == "yes"  ? AttachmentRequirement::Yes
                           : req == "no" ? AttachmentRequirement::No
                                         : AttachmentRequirement::Any;
    out.push_back(std::move(f));
  }
  return out;
}

bool matches_filters(const MailboxFilterSet& set, const FetchedMessage& message) {
  const std::string sender = core::to_lower(message.sender);
  const std::string subject = core::to_lower(message.subject);
  const bool has_attachment = !message.attachments.empty();
  for (const auto& f : set.filters) {
    if (!criterion_holds(f.sender_patterns, sender)) continue;
    if (!criterion_holds(f.subject_patterns, subject)) continue;
    if (f.require_attachment == AttachmentRequirement::Yes && !has_attachment) continue;
    if (f.require_attachment == AttachmentRequirement::No && has_attachment) continue;
    return true;
  }
  // Reached when no filter matched or none exist. In permissive mode a message with an attachment
  // is accepted anyway, so filters there can only add messages without one; in whitelist mode
  // nothing more is accepted.
  return !set.whitelist && has_attachment;
}

bool is_supported_attachment(std::string_view content_type, std::string_view file_name) {
  const std::string type = core::ascii_lower(content_type);
  // A matching type is enough by itself. Otherwise the extension decides, so "Scan.PDF" sent as
  // application/octet-stream still passes.
  if (type.starts_with("image/") || type == "application/pdf") return true;
  const std::string name = core::ascii_lower(file_name);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  static constexpr std::array<std::string_view, 7> kReadable = {"pdf", "png", "jpg", "jpeg",
                                                                "tif", "tiff", "webp"};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return std::find(kReadable.begin(), kReadable.end(), ext) != kReadable.end();
}

MailboxFilterSet load_mailbox_filter(db::Executor& ex, std::string_view company_id) {
  MailboxFilterSet set;
  set.whitelist = db::get_setting(ex, company_id, "mailbox_filter_mode", "permissive") ==
                  "whitelist";
  auto rows = enabled_filter_rows(ex, company_id);
  if (!rows) {
    core::logger("korvanta::mailbox::filters")
        ->warn("load_mailbox_filter: {}", rows.error().text());
    // After a failed read the set keeps its mode but has no filters: whitelist then matches
    // nothing, permissive any message with an attachment.
    return set;
  }
  set.filters = filters_from_rows(*rows);
  return set;
}

}  // namespace korvanta::mailbox
