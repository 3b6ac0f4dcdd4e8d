#pragma once
// The statements of the mailbox intake on the queue (mailbox_messages, mailbox_attachments)
// and on mailbox_filters. Every statement names the company, or reaches an attachment through a
// message of the company.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "mailbox/filters.h"
#include "mailbox/imap.h"

namespace korvanta::mailbox {

struct FilterBody;

// ---- filters

core::Result<std::vector<FilterRow>> enabled_filter_rows(db::Executor& ex,
                                                         std::string_view company_id);

struct FilterItem {
  std::int64_t id = 0;
  std::string name;
  bool enabled = false;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment = "any";
  std::int64_t sort_order = 0;
};
core::Result<std::vector<FilterItem>> list_filter_rows(db::Executor& ex,
                                                       std::string_view company_id);
core::Result<std::int64_t> insert_filter(db::Executor& ex, std::string_view company_id,
                                         const FilterBody& body);
core::Status update_filter_row(db::Executor& ex, std::string_view company_id, std::int64_t id,
                               const FilterBody& body);
core::Status delete_filter_row(db::Executor& ex, std::string_view company_id, std::int64_t id);

// ---- the queue

// Insert-or-ignore of a fetched mail with its attachments, in one transaction: none when the
// company's folder already holds the UID (nothing is written then). Each attachment's bytes are
// given up as they are written, so a large mail is not held twice.
core::Result<std::optional<std::int64_t>> queue_fetched(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::string_view folder,
                                                        FetchedMessage&& message);
core::Result<bool> uid_queued(db::Executor& ex, std::string_view company_id,
                              std::string_view folder, std::uint32_t uid);

// One attachment of a listed message, as the download route reaches it by `id`.
struct AttachmentItem {
  std::int64_t id = 0;
  std::string filename;
  std::string content_type;
  std::int64_t size = 0;  // bytes
};

struct MessageItem {
  std::int64_t id = 0;
  std::int64_t imap_uid = 0;
  std::string folder;
  std::string sender;
  std::string subject;
  std::string received_at;
  std::int64_t attachment_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::string created_at;
  std::vector<AttachmentItem> attachments;  // in the order they were stored
};
// At most 200, the latest received first; "all" takes every status. Each with its attachments;
// every text valid UTF-8 (broken bytes of rows stored earlier read as U+FFFD).
core::Result<std::vector<MessageItem>> list_message_rows(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view status);
// Whether a row of the company was changed.
core::Result<bool> set_dismissed(db::Executor& ex, std::string_view company_id, std::int64_t id);
core::Result<bool> message_exists(db::Executor& ex, std::string_view company_id, std::int64_t id);
core::Status set_status(db::Executor& ex, std::int64_t id, std::string_view status);
core::Status set_error(db::Executor& ex, std::int64_t id, std::string_view error_message);

struct AttachmentContent {
  std::string filename;
  std::string content_type;
  std::string bytes;
};
core::Result<std::optional<AttachmentContent>> attachment_of_company(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     std::int64_t id);
core::Result<std::vector<AttachmentContent>> attachments_of_message(db::Executor& ex,
                                                                    std::int64_t message_id);

// ---- the folder's UIDVALIDITY as first seen by the queue

std::optional<std::uint32_t> stored_uid_validity(db::Executor& ex,
                                                 std::string_view company_id,
                                                 std::string_view folder);
core::Status store_uid_validity(db::Executor& ex, std::string_view company_id,
                                std::string_view folder, std::uint32_t validity);

// ---- the companies the poll loop looks at

core::Result<std::vector<std::string>> company_ids(db::Executor& ex);

}  // namespace korvanta::mailbox
