#pragma once
// Which unseen mails the intake accepts: the company's filter rows and its filter mode, the
// matching decision and the test for attachments the intake can read.

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"

namespace korvanta::mailbox {

struct FetchedMessage;

enum class AttachmentRequirement { Any, Yes, No };

struct MailboxFilter {
  std::vector<std::string> sender_patterns;
  std::vector<std::string> subject_patterns;
  AttachmentRequirement require_attachment = AttachmentRequirement::Any;
};

struct MailboxFilterSet {
  std::vector<MailboxFilter> filters;  // enabled rows, by sort_order then id
  bool whitelist = false;
};

// The pattern columns and require_attachment of one filter row, as stored (NULL: none).
struct FilterRow {
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::optional<std::string> require_attachment;
};

std::vector<MailboxFilter> filters_from_rows(const std::vector<FilterRow>& rows);

// Only the sender, the subject and whether any attachment was kept count.
bool matches_filters(const MailboxFilterSet& set, const FetchedMessage& message);

// Images and PDFs by their media type, or by a file name ending in one of the readable types.
bool is_supported_attachment(std::string_view content_type, std::string_view file_name);

// The company's filter set; never fails: unreadable rows are logged and count as none.
MailboxFilterSet load_mailbox_filter(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::mailbox
