#pragma once
// The request records of the mailbox intake (/api/v1/mailbox). Every body is read within the
// common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::mailbox {

// POST /mailbox/filters and PUT /mailbox/filters/:id.
struct FilterBody {
  std::optional<std::string> company_id;
  std::string name;
  bool enabled = true;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment;  // "any", "yes" or "no"; the route checks it
  std::int64_t sort_order = 0;
};

// POST /mailbox/test-connection and POST /mailbox/poll-now.
struct PollNowBody {
  std::optional<std::string> company_id;
};

}  // namespace korvanta::mailbox

namespace korvanta {

template <>
inline constexpr auto json::schema<mailbox::FilterBody> =
    json::record("FilterBody", json::opt(&mailbox::FilterBody::company_id, "company_id"),
                 json::req(&mailbox::FilterBody::name, "name"),
                 json::def(&mailbox::FilterBody::enabled, "enabled", true),
                 json::opt(&mailbox::FilterBody::sender_pattern, "sender_pattern"),
                 json::opt(&mailbox::FilterBody::subject_pattern, "subject_pattern"),
                 json::def(&mailbox::FilterBody::require_attachment, "require_attachment", "any"),
                 json::def(&mailbox::FilterBody::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<mailbox::PollNowBody> =
    json::record("PollNowBody", json::opt(&mailbox::PollNowBody::company_id, "company_id"));

}  // namespace korvanta
