#pragma once
// Polling the companies' mailboxes into the intake queue: one run over every enabled company
// (the background loop's cycle), the poll of one company (also poll-now), and the connection
// test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "mailbox/imap.h"
#include "master_key/secret_settings.h"

namespace korvanta::mailbox {

struct PollAnswer {
  std::string status;  // "ok" or "skipped"
  std::optional<std::int64_t> fetched, saved, skipped;
  std::optional<std::string> reason;
};

// The company's own mailbox settings: none when host, user name or password is empty. The
// mailbox is never borrowed from company default.
core::Result<std::optional<ImapConfig>> load_imap_settings(const db::Pool& pool,
                                                           const master_key::Key& key,
                                                           std::string_view company_id);

// "mailbox_imap_port": an optional '+' and digits up to 65535; anything else 993.
std::uint16_t parse_port(std::string_view text);
// "mailbox_poll_interval_minutes": a signed 64-bit decimal; anything else 15.
std::int64_t parse_interval(std::string_view text);

core::Result<PollAnswer> poll_company(db::Pool& pool, const master_key::Key& key,
                                      std::string_view company_id);

// One run over every company whose mailbox is enabled, on the loop's own handle of the pool;
// answers the minutes until the next.
std::int64_t poll_all_companies(db::Pool pool, const master_key::Key& key);

// Opens the company's mailbox and logs out again.
core::Status test_connection(const db::Pool& pool, const master_key::Key& key,
                             std::string_view company_id);

}  // namespace korvanta::mailbox
