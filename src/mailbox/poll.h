#pragma once
// Polling the companies' mailboxes into the intake queue: the poll of one company (the mail
// loop's, and poll-now), and the connection test. The loop's schedule is mail_loop.h's.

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

// A scenario is a copy of its source's books and never acts for it: it has no mailbox, whatever
// its settings say. A failed read counts as a scenario.
bool is_scenario(const db::Pool& pool, std::string_view company_id);

core::Result<PollAnswer> poll_company(db::Pool& pool, const master_key::Key& key,
                                      std::string_view company_id);

// The same, telling also whether it failed because the mail server let a time limit run out.
struct TimedPoll {
  core::Result<PollAnswer> answer;
  bool timed_out = false;
};
TimedPoll poll_company_timed(db::Pool& pool, const master_key::Key& key,
                             std::string_view company_id);

// How many polls of the company have succeeded in this process (the loop's and poll-now's):
// the loop takes a success since it passed a company over as the end of its waiting.
std::uint64_t poll_successes(std::string_view company_id);

// Opens the company's mailbox and logs out again.
core::Status test_connection(const db::Pool& pool, const master_key::Key& key,
                             std::string_view company_id);

}  // namespace korvanta::mailbox
