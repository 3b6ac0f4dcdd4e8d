/*
 * Holds the answer shapes of the mailbox routes and the schemas that write them as JSON. The list,
 * status and id answers are declared here, while the filter, message, attachment and poll types
 * come from the included headers and get only their schema here. Code that writes one of these
 * types must include this header first, since a template specialization has to be declared before
 * its first use.
 */
#pragma once
// The answers of the mailbox routes.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"
#include "mailbox/poll.h"
#include "mailbox/repository.h"

namespace korvanta::mailbox {

struct FilterList {
  std::vector<FilterItem> items;
};
// The id starts at 0, so an answer that was never filled holds a defined number.
struct CreatedFilter {
  std::int64_t id = 0;
};
struct StatusAnswer {
  std::string status;
};
// status_filter is a member of its own and not derived from the items, so an empty list can still
// say which status it was made for.
struct MessageList {
  std::vector<MessageItem> items;
  std::string status_filter;
};
struct DismissAnswer {
  std::string status;
  std::int64_t id = 0;
};

}  // namespace korvanta::mailbox

namespace korvanta {

// The member names are separate texts: renaming a C++ member leaves the JSON as it is, while
// changing a text here changes what clients receive. The two patterns are optional because a
// filter may test the sender, the subject, both or neither.
template <>
inline constexpr auto json::schema<mailbox::FilterItem> =
    json::record("FilterItem", json::req(&mailbox::FilterItem::id, "id"),
                 json::req(&mailbox::FilterItem::name, "name"),
                 json::req(&mailbox::FilterItem::enabled, "enabled"),
                 json::opt(&mailbox::FilterItem::sender_pattern, "sender_pattern"),
                 json::opt(&mailbox::FilterItem::subject_pattern, "subject_pattern"),
                 json::req(&mailbox::FilterItem::require_attachment, "require_attachment"),
                 json::req(&mailbox::FilterItem::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<mailbox::FilterList> =
    json::record("FilterList", json::req(&mailbox::FilterList::items, "items"));
template <>
inline constexpr auto json::schema<mailbox::CreatedFilter> =
    json::record("CreatedFilter", json::req(&mailbox::CreatedFilter::id, "id"));
template <>
inline constexpr auto json::schema<mailbox::StatusAnswer> =
    json::record("StatusAnswer", json::req(&mailbox::StatusAnswer::status, "status"));
// Only status is required. The other members are marked omit(), unlike the optional members
// elsewhere in this header, so that an absent one is left out of the answer instead of being
// written as null.
template <>
inline constexpr auto json::schema<mailbox::PollAnswer> =
    json::record("PollAnswer", json::req(&mailbox::PollAnswer::status, "status"),
                 json::opt(&mailbox::PollAnswer::fetched, "fetched").omit(),
                 json::opt(&mailbox::PollAnswer::saved, "saved").omit(),
                 json::opt(&mailbox::PollAnswer::skipped, "skipped").omit(),
                 json::opt(&mailbox::PollAnswer::reason, "reason").omit());
// Stands above MessageItem, whose attachments use it, so that the element's schema is declared
// before the schema of its holder.
template <>
inline constexpr auto json::schema<mailbox::AttachmentItem> =
    json::record("AttachmentItem", json::req(&mailbox::AttachmentItem::id, "id"),
                 json::req(&mailbox::AttachmentItem::filename, "filename"),
                 json::req(&mailbox::AttachmentItem::content_type, "content_type"),
                 json::req(&mailbox::AttachmentItem::size, "size"));
// error_message is the only optional member. attachment_count is written from its own field and
// not counted from attachments, so whoever fills a MessageItem must keep the two in step.
template <>
inline constexpr auto json::schema<mailbox::MessageItem> =
    json::record("MessageItem", json::req(&mailbox::MessageItem::id, "id"),
                 json::req(&mailbox::MessageItem::imap_uid, "imap_uid"),
                 json::req(&mailbox::MessageItem::folder, "folder"),
                 json::req(&mailbox::MessageItem::sender, "sender"),
                 json::req(&mailbox::MessageItem::subject, "subject"),
                 json::req(&mailbox::MessageItem::received_at, "received_at"),
                 json::req(&mailbox::MessageItem::attachment_count, "attachment_count"),
                 json::req(&mailbox::MessageItem::status, "status"),
                 json::opt(&mailbox::MessageItem::error_message, "error_message"),
                 json::req(&mailbox::MessageItem::created_at, "created_at"),
                 json::req(&mailbox::MessageItem::attachments, "attachments"));
template <>
inline constexpr auto json::schema<mailbox::MessageList> =
    json::record("MessageList", json::req(&mailbox::MessageList::items, "items"),
                 json::req(&mailbox::MessageList::status_filter, "status_filter"));
template <>
inline constexpr auto json::schema<mailbox::DismissAnswer> =
    json::record("DismissAnswer", json::req(&mailbox::DismissAnswer::status, "status"),
                 json::req(&mailbox::DismissAnswer::id, "id"));

}  // namespace korvanta
