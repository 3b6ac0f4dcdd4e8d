/*
 * Polls one company's mailbox into the intake queue and tests its connection. Both start from
 * load_imap_settings, which yields no config for a scenario or an incomplete setup. poll_once then
 * hands fetch_unseen a callback that queues the accepted mails one by one and keeps the counts for
 * the answer. poll_company_timed wraps it, notes a success in a process-wide counter guarded by a
 * mutex and passes on whether a time limit ran out; poll_company drops that flag.
 */
#include "mailbox/poll.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "mailbox/filters.h"
#include "mailbox/poll_guard.h"
#include "mailbox/repository.h"

namespace korvanta::mailbox {

namespace {

std::shared_ptr<spdlog::logger> poll_log() { return core::logger("korvanta::mailbox::poll"); }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

core::DomainError imap_error(const MailboxError& e) {
  return core::DomainError::storage("imap: " + e.display());
}

}  // namespace

// Signs and blanks are ruled out before from_chars runs, so " 993" and "-1" give 993, and "+143"
// gives 143.
std::uint16_t parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return 993;
  std::uint32_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Two kinds of excess are caught here: a number too big for 32 bits sets ec, while 65536 parses
  // well and fails the range check.
  if (ec != std::errc() || end != text.data() + text.size() || port > 65535) return 993;
  return static_cast<std::uint16_t>(port);
}

std::int64_t parse_interval(std::string_view text) {
  // The digits are checked on a copy without the sign, so that text keeps its '-' for from_chars.
  // "+-5" leaves "-5" here and gives 15.
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return 15;
  // from_chars takes the '-' but not the '+'.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t minutes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // Digits alone can still overflow 64 bits; that gives 15 as well. Zero and negative numbers are
  // returned as they are.
  if (ec != std::errc() || end != text.data() + text.size()) return 15;
  return minutes;
}

bool is_scenario(const db::Pool& pool, std::string_view company_id) {
  auto row = pool.fetch_one(
      "SELECT COUNT(*) FROM companies WHERE id = ?1 AND is_scenario = 1", {company_id});
  if (!row) return true;
  auto n = row->i64(0);
  // A count that cannot be read is treated like a failed query: the company is taken for a
  // scenario and gets no mailbox.
  return !n || *n > 0;
}

namespace {

// Counts live as long as the process and start at zero with it. The transparent std::less<> lets
// find take a string_view without building a string.
class Successes {
 public:
  static void note(std::string_view company) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(company);
    if (it == counts_.end()) it = counts_.emplace(std::string(company), 0).first;
    ++it->second;
  }
  static std::uint64_t of(std::string_view company) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(company);
    // Asking about a company that was never noted answers 0 and adds no entry.
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::map<std::string, std::uint64_t, std::less<>> counts_;  // under mutex_
};

}  // namespace

std::uint64_t poll_successes(std::string_view company_id) { return Successes::of(company_id); }

core::Result<std::optional<ImapConfig>> load_imap_settings(const db::Pool& pool,
                                                           const master_key::Key& key,
                                                           std::string_view company_id) {
  // Checked before any setting is read, so a scenario's copied password is not even decrypted.
  if (is_scenario(pool, company_id)) return std::optional<ImapConfig>{};
  ImapConfig c;
  c.host = db::get_own_setting(pool, company_id, "mailbox_imap_host", "");
  c.username = db::get_own_setting(pool, company_id, "mailbox_imap_username", "");
  const std::string stored = db::get_own_setting(pool, company_id, "mailbox_imap_password", "");
  KORVANTA_TRY(password, master_key::decrypt_setting_value(key, "mailbox_imap_password", stored));
  c.password = std::move(password);
  // The password is tested after decryption, so one that decrypts to nothing counts as not
  // configured.
  if (c.host.empty() || c.username.empty() || c.password.empty())
    return std::optional<ImapConfig>{};
  c.port = parse_port(db::get_own_setting(pool, company_id, "mailbox_imap_port", "993"));
  c.folder = db::get_own_setting(pool, company_id, "mailbox_imap_folder", "INBOX");
  // TLS is no setting of the company: connect refuses a config without it.
  c.tls = true;
  return std::optional<ImapConfig>(std::move(c));
}

namespace {

// timed_out is written only when the mail server side fails, so the caller must set it to false
// beforehand.
core::Result<PollAnswer> poll_once(db::Pool& pool, const master_key::Key& key,
                                   std::string_view company_id, bool& timed_out) {
  KORVANTA_TRY(config, load_imap_settings(pool, key, company_id));
  if (!config) return PollAnswer{"skipped", {}, {}, {}, "mailbox_not_configured"};
  const MailboxFilterSet filters = load_mailbox_filter(pool, company_id);

  const std::string company(company_id);
  // Read once, before the fetch. A value stored during this poll does not change the comparison
  // for its later mails.
  const std::optional<std::uint32_t> known_validity =
      stored_uid_validity(pool, company, config->folder);
  std::int64_t saved = 0, skipped = 0;
  bool validity_checked = false;
  // Called for a fetched mail. True means it is dealt with, be it queued or a duplicate; false
  // leaves it unseen on the server.
  auto store = [&](std::uint32_t validity, FetchedMessage&& m) -> core::Result<bool> {
    if (!validity_checked) {
      validity_checked = true;
      // Zero means that there is no usable value. A known value is not overwritten here, so after
      // a renumbering from 7 to 9 the later polls still compare with 7 and keep checking. Failing
      // to store it just logs a warning, and the poll goes on.
      if (!known_validity && validity != 0)
        if (auto ok = store_uid_validity(pool, company, config->folder, validity); !ok)
          poll_log()->warn("mailbox: company={} cannot keep the folder's UIDVALIDITY: {}", company,
                      ok.error().text());
    }
    const bool renumbered = known_validity && validity != 0 && validity != *known_validity;
    if (renumbered) {
      // The folder was renumbered since its mail was first queued: a UID already in the queue
      // may now be another mail, which must not be taken for a duplicate and flagged seen.
      KORVANTA_TRY(queued, uid_queued(pool, company, config->folder, m.uid));
      if (queued) {
        poll_log()->warn("mailbox: company={} folder={} UID {} is already queued under an earlier "
                    "UIDVALIDITY; left unseen",
                    company, config->folder, m.uid);
        ++skipped;
        return false;
      }
    }
    KORVANTA_TRY(id, queue_fetched(pool, company, config->folder, std::move(m)));
    // No id means that nothing new was queued; the mail counts as skipped, yet the answer is still
    // true.
    if (id)
      ++saved;
    else
      ++skipped;
    return true;
  };
  auto fetched = fetch_unseen(*config, filters, store);
  if (!fetched) {
    // The error is one of two kinds: a MailboxError from the mail side, which gets the "imap: "
    // prefix and may carry a timeout, or a DomainError, which is passed on unchanged.
    if (auto* e = std::get_if<MailboxError>(&fetched.error())) {
      timed_out = e->timed_out;
      return core::fail(imap_error(*e));
    }
    return core::fail(std::move(std::get<core::DomainError>(fetched.error())));
  }
  return PollAnswer{"ok", static_cast<std::int64_t>(*fetched), saved, skipped, {}};
}

}  // namespace

TimedPoll poll_company_timed(db::Pool& pool, const master_key::Key& key,
                             std::string_view company_id) {
  bool timed_out = false;
  auto answer = poll_once(pool, key, company_id, timed_out);
  // A "skipped" answer is a success too, so a company without a mailbox also raises its count.
  if (answer) Successes::note(company_id);
  return {std::move(answer), timed_out};
}

core::Result<PollAnswer> poll_company(db::Pool& pool, const master_key::Key& key,
                                      std::string_view company_id) {
  return std::move(poll_company_timed(pool, key, company_id).answer);
}

core::Status test_connection(const db::Pool& pool, const master_key::Key& key,
                             std::string_view company_id) {
  KORVANTA_TRY(config, load_imap_settings(pool, key, company_id));
  if (!config) return core::fail(core::DomainError::validation("error.mailbox.not_configured"));
  auto session = connect(*config);
  if (!session) {
    // '&' would split the reason into parameters; a server's text echoes folder names, which
    // hold it in modified UTF-7.
    std::string reason = session.error().display();
    // The search resumes at the replaced spot, which now holds "%26" and no '&', so the loop moves
    // on: "&AOk-" becomes "%26AOk-".
    for (std::size_t at = reason.find('&'); at != std::string::npos; at = reason.find('&', at))
      reason.replace(at, 1, "%26");
    return core::fail(
        core::DomainError::validation("error.mailbox.connection_failed|reason=" + reason));
  }
  logout(std::move(*session));
  return {};
}

}  // namespace korvanta::mailbox
