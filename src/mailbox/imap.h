#pragma once
// The IMAP side of the intake: a TLS connection to a company's mailbox (certificate and host
// name always verified, trusted roots from OpenSSL's default paths), LOGIN and SELECT of the
// folder, and the fetch of unseen mail. Only LOGIN, SELECT, UID SEARCH, UID FETCH, UID STORE
// and LOGOUT are sent.
//
// Mail is marked seen only after the caller has stored it: the fetch hands every accepted
// message to the caller's store step as soon as it has arrived (one message in memory at a
// time, never a round of them) and flags the UIDs that step confirms, batch by batch, so a
// failed store leaves the mail unseen for the next poll. A UID that IMAP does not allow (0, or
// none of 1 to 4294967295) is skipped with a warning: never fetched, stored or flagged.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace korvanta::mailbox {

struct MailboxFilterSet;

struct ImapConfig {
  std::string host;
  std::uint16_t port = 993;
  std::string username;
  std::string password;
  std::string folder = "INBOX";  // as the setting holds it; sent in modified UTF-7
  bool tls = true;               // a config without TLS is refused before connecting
};

struct FetchedAttachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct FetchedMessage {
  std::uint32_t uid = 0;
  std::string sender;
  std::string subject;
  std::string received_at;
  std::vector<FetchedAttachment> attachments;
};

struct MailboxError {
  enum class Kind { Connect, Login, Select, Search, Fetch };
  Kind kind = Kind::Connect;
  std::string text;
  // A time limit ran out while the server was waited on: it was silent or too slow, not refusing.
  bool timed_out = false;
  // "IMAP connection failed: {}", "IMAP login failed: {}", ...
  std::string display() const;
};

// Time limits and sizes; tests shorten the limits.
struct ImapLimits {
  // Connecting, the TLS handshake and the server's greeting together.
  std::chrono::milliseconds connect{15'000};
  // Each command's complete response.
  std::chrono::milliseconds command{60'000};
  // One whole fetch of a company's mailbox.
  std::chrono::milliseconds poll{300'000};
  // One connection test, from connecting to the selected folder.
  std::chrono::milliseconds test{30'000};
  // A larger message is left unseen with a warning, by its announced size or by the literal the
  // server sends, whichever shows it first; the bytes of a larger literal are read and dropped.
  std::uint64_t max_message_bytes = 25ULL * 1024 * 1024;
  // UIDs fetched and flagged per round; each message is stored as it arrives.
  std::size_t batch = 50;
};
ImapLimits& imap_limits();

class ImapSession;
struct SessionDeleter {
  void operator()(ImapSession* s) const;
};
using Session = std::unique_ptr<ImapSession, SessionDeleter>;

// Resolves, connects, runs the TLS handshake, reads the greeting, logs in and selects the
// folder, all within the connection test's limit.
std::expected<Session, MailboxError> connect(const ImapConfig& config);
// Sends LOGOUT and closes; the outcome is not looked at.
void logout(Session session);

// The caller's store step for one accepted message: true when the mail may be flagged seen
// (stored now, or already queued), false to leave it unseen; an error ends the fetch after the
// mails confirmed so far are flagged. `uid_validity` is the folder's as the server announced it
// (0 when it did not).
using StoreStep =
    std::function<core::Result<bool>(std::uint32_t uid_validity, FetchedMessage&& message)>;

// A failure of the session, or of the store step.
using FetchFailure = std::variant<MailboxError, core::DomainError>;

// Connects, searches the unseen mail, and in batches fetches the messages (larger ones are
// skipped with a warning), keeps their readable attachments, applies the filters, hands each
// accepted message to `store` as it arrives and flags the confirmed UIDs seen. Answers the
// number of accepted messages handed to `store`. A failure of the session or of `store` ends
// the fetch after the mails confirmed so far are flagged; they stay stored.
std::expected<std::size_t, FetchFailure> fetch_unseen(const ImapConfig& config,
                                                      const MailboxFilterSet& filters,
                                                      const StoreStep& store);

// The folder name as IMAP sends it (RFC 3501 5.1.3 modified UTF-7); ASCII names pass unchanged
// except '&', which becomes "&-".
std::string modified_utf7(std::string_view utf8);

}  // namespace korvanta::mailbox
