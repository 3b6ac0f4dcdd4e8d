#include "mailbox/imap.h"

#include <algorithm>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "mailbox/filters.h"
#include "mailbox/imap_framing.h"
#include "mailbox/mime.h"
#include "mailbox/server_silence.h"

namespace korvanta::mailbox {

// The command side of the session; the connection and the framing are the wire's.
namespace imap_wire {

using Kind = MailboxError::Kind;

std::shared_ptr<spdlog::logger> imap_log() { return core::logger("korvanta::mailbox::imap"); }

MailboxError error(Kind kind, std::string text) { return MailboxError{kind, std::move(text)}; }

// A piece of a command: sent as it stands, or as an IMAP string.
struct Arg {
  std::string text;
  bool string = false;
};
Arg raw(std::string text) { return {std::move(text), false}; }
Arg str(std::string text) { return {std::move(text), true}; }

}  // namespace imap_wire

using namespace imap_wire;

// ---------------------------------------------------------------- the session

class ImapSession {
 public:
  explicit ImapSession(Clock::time_point deadline) : overall_(deadline) {}

  std::optional<MailboxError> open(const ImapConfig& c) {
    {
      // The opening is timed as a command is.
      const TimedCommand opening;
      const auto deadline = std::min(overall_, Clock::now() + imap_limits().connect);
      if (auto e = conn_.connect_tcp(c.host, c.port, deadline))
        return error(Kind::Connect, "TCP: " + *e);
      if (auto e = conn_.handshake(c.host, deadline)) return error(Kind::Connect, "TLS: " + *e);
      auto greeting = read_line(deadline);
      if (!greeting) return error(Kind::Connect, "TLS: " + greeting.error());
      if (!greeting->text.starts_with("* OK") && !greeting->text.starts_with("* PREAUTH"))
        return error(Kind::Connect, "TLS: unexpected greeting: " + greeting->text);
    }
    if (auto e = command({raw("LOGIN"), str(c.username), str(c.password)}))
      return error(Kind::Login, *e);
    if (auto e = command({raw("SELECT"), str(modified_utf7(c.folder))}, [this](Line& l) {
          const auto at = l.text.find("[UIDVALIDITY ");
          if (at == std::string::npos) return std::optional<std::string>();
          std::string_view rest = std::string_view(l.text).substr(at + 13);
          parse_u32(rest.substr(0, rest.find(']')), uid_validity_);
          return std::optional<std::string>();
        }))
      return error(Kind::Select, *e);
    return std::nullopt;
  }

  std::uint32_t uid_validity() const { return uid_validity_; }
  bool timed_out() const { return conn_.timed_out(); }

  // A failure of the session, marked when a time limit ran out on the way.
  MailboxError failure(Kind kind, std::string text) const {
    MailboxError e = error(kind, std::move(text));
    e.timed_out = timed_out();
    return e;
  }

  // Sends the command and reads up to its tagged completion; `on_untagged` sees every untagged
  // line and may fail the command. The error text is the server's refusal, or what broke.
  std::optional<std::string> command(
      const std::vector<Arg>& args,
      const std::function<std::optional<std::string>(Line&)>& on_untagged = {}) {
    const TimedCommand timed;
    const auto deadline = std::min(overall_, Clock::now() + imap_limits().command);
    const std::string tag = fmt::format("K{}", ++counter_);
    std::string pending = tag;
    for (const auto& a : args) {
      pending += ' ';
      if (!a.string) {
        pending += a.text;
        continue;
      }
      if (a.text.find('\0') != std::string::npos)
        return std::string("the text cannot be sent as an IMAP string");
      if (quotable(a.text)) {
        pending += '"';
        for (char ch : a.text) {
          if (ch == '"' || ch == '\\') pending += '\\';
          pending += ch;
        }
        pending += '"';
        continue;
      }
      // A literal: the server must invite its bytes first.
      pending += fmt::format("{{{}}}\r\n", a.text.size());
      if (auto e = conn_.write_all(pending, deadline)) return e;
      pending.clear();
      while (true) {
        auto line = read_line(deadline);
        if (!line) return line.error();
        if (line->text.starts_with("+")) break;
        if (line->text.starts_with(tag + " ")) return line->text.substr(tag.size() + 1);
        if (on_untagged)
          if (auto e = on_untagged(*line)) return e;
      }
      pending = a.text;
    }
    pending += "\r\n";
    if (auto e = conn_.write_all(pending, deadline)) return e;
    std::optional<std::string> failure;
    while (true) {
      auto line = read_line(deadline);
      if (!line) return line.error();
      if (line->text.starts_with(tag + " ")) {
        std::string rest = line->text.substr(tag.size() + 1);
        if (failure) return failure;
        if (rest.starts_with("OK")) return std::nullopt;
        return rest;
      }
      if (on_untagged && !failure) failure = on_untagged(*line);
    }
  }

  void send_logout() {
    // The answer does not matter; a short wait keeps a slow server from holding the poll.
    const TimedCommand timed;
    const auto deadline = std::min(overall_, Clock::now() + std::chrono::seconds(5));
    if (conn_.write_all(fmt::format("K{} LOGOUT\r\n", ++counter_), deadline)) return;
    for (int i = 0; i < 4; ++i) {
      auto line = read_line(deadline);
      if (!line || line->text.starts_with("K")) return;
    }
  }

 private:
  static bool quotable(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x80 || c == '\r' || c == '\n';
    });
  }

  std::expected<Line, std::string> read_line(Clock::time_point deadline) {
    return reader_.read_line(deadline, imap_limits().max_message_bytes);
  }

  TlsConnection conn_;
  ResponseReader reader_{conn_};
  Clock::time_point overall_;
  unsigned counter_ = 0;
  std::uint32_t uid_validity_ = 0;
};

void SessionDeleter::operator()(ImapSession* s) const { delete s; }

ImapLimits& imap_limits() {
  static ImapLimits limits;
  return limits;
}

std::string MailboxError::display() const {
  switch (kind) {
    case Kind::Connect: return "IMAP connection failed: " + text;
    case Kind::Login: return "IMAP login failed: " + text;
    case Kind::Select: return "IMAP folder select failed: " + text;
    case Kind::Search: return "IMAP search failed: " + text;
    case Kind::Fetch: return "IMAP fetch failed: " + text;
  }
  return text;
}

namespace {

std::expected<Session, MailboxError> open_session(const ImapConfig& config,
                                                  Clock::time_point deadline) {
  if (!config.tls) return std::unexpected(error(Kind::Connect, "error.mailbox.tls_required"));
  Session session(new ImapSession(deadline));
  if (auto e = session->open(config)) {
    e->timed_out = session->timed_out();
    return std::unexpected(std::move(*e));
  }
  return session;
}

std::string uid_set(std::span<const std::uint32_t> uids) {
  std::string out;
  for (auto u : uids) {
    if (!out.empty()) out += ',';
    out += std::to_string(u);
  }
  return out;
}

// The FETCH data items of an untagged "* n FETCH (...)" line; none for other lines and for a
// line that does not read. A line nested too deeply refuses the whole response.
std::expected<std::vector<Item>, std::string> fetch_items(Line& line) {
  const std::string& t = line.text;
  if (!t.starts_with("* ")) return std::vector<Item>{};
  const auto sp = t.find(' ', 2);
  if (sp == std::string::npos || t.compare(sp + 1, 7, "FETCH (") != 0) return std::vector<Item>{};
  Tokens tokens(line, sp + 8);
  auto items = tokens.items_until(')');
  if (tokens.too_deep())
    return std::unexpected(
        fmt::format("FETCH response nested deeper than {} levels", kMaxListDepth));
  if (!items) return std::vector<Item>{};
  return std::move(*items);
}

// An untagged NO or BAD inside a command's responses.
std::optional<std::string> refusal(const Line& line) {
  if (line.text.starts_with("* NO") || line.text.starts_with("* BAD")) return line.text.substr(2);
  return std::nullopt;
}

Item* member(std::vector<Item>& items, std::string_view name) {
  for (std::size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].type == Item::Type::Atom && items[i].text == name) return &items[i + 1];
  return nullptr;
}

// A UID as IMAP allows it: 1 to 4294967295 in decimal, no sign.
bool parse_uid(std::string_view s, std::uint32_t& out) {
  return !s.starts_with('+') && parse_u32(s, out) && out != 0;
}

// The UIDs of a "* SEARCH" line; those IMAP does not allow are counted in `refused` and the
// first of them kept in `sample` (cut short) for the warning.
void search_uids(std::string_view rest, std::vector<std::uint32_t>& uids, std::size_t& refused,
                 std::string& sample) {
  while (!rest.empty()) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    const auto sp = rest.find(' ');
    const std::string_view token = rest.substr(0, sp);
    std::uint32_t uid = 0;
    if (parse_uid(token, uid)) {
      uids.push_back(uid);
    } else if (!token.empty()) {
      if (refused++ == 0)
        for (char c : token.substr(0, 24))
          sample += (c >= 0x21 && c <= 0x7E) ? c : '?';
    }
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp);
  }
}

}  // namespace

std::expected<Session, MailboxError> connect(const ImapConfig& config) {
  return open_session(config, Clock::now() + imap_limits().test);
}

void logout(Session session) {
  if (session) session->send_logout();
}

std::expected<std::size_t, FetchFailure> fetch_unseen(const ImapConfig& config,
                                                      const MailboxFilterSet& filters,
                                                      const StoreStep& store) {
  const ImapLimits limits = imap_limits();
  auto opened = open_session(config, Clock::now() + limits.poll);
  if (!opened) return std::unexpected(FetchFailure(std::move(opened.error())));
  Session session = std::move(*opened);

  std::vector<std::uint32_t> unseen;
  std::size_t refused_uids = 0;
  std::string refused_sample;
  if (auto e = session->command({raw("UID SEARCH UNSEEN")}, [&](Line& l) {
        if (l.text.starts_with("* SEARCH"))
          search_uids(std::string_view(l.text).substr(8), unseen, refused_uids, refused_sample);
        return std::optional<std::string>();
      }))
    return std::unexpected(FetchFailure(session->failure(Kind::Search, *e)));
  if (refused_uids > 0)
    imap_log()->warn("mailbox: the search named {} UID(s) that IMAP does not allow, such as {}; "
                     "skipped",
                     refused_uids, refused_sample);

  std::size_t accepted = 0;
  for (std::size_t from = 0; from < unseen.size(); from += limits.batch) {
    const auto batch = std::span<const std::uint32_t>(unseen).subspan(
        from, std::min(limits.batch, unseen.size() - from));

    // Sizes first, so that no oversized message is ever fetched. Only the UIDs asked for count,
    // each once, whatever else the server sends.
    std::vector<std::uint32_t> wanted;
    auto asked = [&](std::uint32_t u) {
      return std::find(batch.begin(), batch.end(), u) != batch.end();
    };
    if (auto e = session->command(
            {raw("UID FETCH " + uid_set(batch) + " (RFC822.SIZE)")},
            [&](Line& l) -> std::optional<std::string> {
              if (auto r = refusal(l)) return r;
              auto items = fetch_items(l);
              if (!items) return items.error();
              const Item* uid = member(*items, "UID");
              const Item* size = member(*items, "RFC822.SIZE");
              std::uint32_t u = 0;
              std::uint64_t n = 0;
              if (!uid || !size || !parse_uid(uid->text, u) || !parse_u64(size->text, n))
                return std::nullopt;
              if (!asked(u) || std::find(wanted.begin(), wanted.end(), u) != wanted.end())
                return std::nullopt;
              if (n > limits.max_message_bytes) {
                imap_log()->warn("mailbox: message UID {} of {} bytes exceeds the limit of {} bytes; "
                            "left unseen",
                            u, n, limits.max_message_bytes);
                return std::nullopt;
              }
              wanted.push_back(u);
              return std::nullopt;
            }))
      return std::unexpected(FetchFailure(session->failure(Kind::Fetch, *e)));
    if (wanted.empty()) continue;

    // Each message goes to the store step as soon as its response has arrived, so that one
    // message is held at a time. After a failed store the rest of the responses are read and
    // passed over.
    std::vector<std::uint32_t> taken;  // each wanted UID's body is read once
    std::vector<std::uint32_t> seen;
    std::optional<core::DomainError> failed;
    auto fetch_error = session->command(
        {raw("UID FETCH " + uid_set(wanted) + " (UID BODY.PEEK[])")},
        [&](Line& l) -> std::optional<std::string> {
          if (auto r = refusal(l)) return r;
          auto items = fetch_items(l);
          if (!items) return items.error();
          const Item* uid = member(*items, "UID");
          Item* body = member(*items, "BODY[]");
          std::uint32_t u = 0;
          if (!uid || !body || body->type != Item::Type::String || !parse_uid(uid->text, u))
            return std::nullopt;
          if (std::find(wanted.begin(), wanted.end(), u) == wanted.end() ||
              std::find(taken.begin(), taken.end(), u) != taken.end())
            return std::nullopt;
          taken.push_back(u);
          if (failed) return std::nullopt;
          if (body->refused > 0) {
            imap_log()->warn("mailbox: message UID {} of {} bytes exceeds the limit of {} bytes; "
                             "left unseen",
                             u, body->refused, limits.max_message_bytes);
            return std::nullopt;
          }
          if (has_too_many_parts(body->text)) {
            imap_log()->warn("mailbox: message UID {} has more than {} MIME parts; left unseen",
                             u, kMaxMimeParts);
            return std::nullopt;
          }
          auto message = parse_message(body->text, u);
          std::string().swap(body->text);  // the raw mail goes before its rows are written
          if (!message || !matches_filters(filters, *message)) return std::nullopt;
          ++accepted;
          auto stored = store(session->uid_validity(), std::move(*message));
          if (!stored)
            failed = std::move(stored.error());
          else if (*stored)
            seen.push_back(u);
          return std::nullopt;
        });

    if (fetch_error) {
      // Dropped without LOGOUT or STORE: a stream that failed is not waited on again. What was
      // stored stays unseen; the next poll finds it queued and flags it then.
      if (failed) return std::unexpected(FetchFailure(std::move(*failed)));
      return std::unexpected(FetchFailure(session->failure(Kind::Fetch, *fetch_error)));
    }
    if (!seen.empty())
      if (auto e = session->command({raw("UID STORE " + uid_set(seen) + " +FLAGS (\\Seen)")}))
        imap_log()->warn("Failed to mark IMAP messages as Seen: {}", *e);
    if (failed) {
      logout(std::move(session));
      return std::unexpected(FetchFailure(std::move(*failed)));
    }
  }
  logout(std::move(session));
  return accepted;
}

std::string modified_utf7(std::string_view utf8) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  std::string out;
  std::vector<std::uint16_t> units;
  auto flush = [&] {
    if (units.empty()) return;
    out += '&';
    std::uint32_t bits = 0;
    int count = 0;
    for (auto u : units)
      for (int shift : {8, 0}) {
        bits = (bits << 8) | ((u >> shift) & 0xFF);
        count += 8;
        while (count >= 6) {
          count -= 6;
          out += kAlphabet[(bits >> count) & 0x3F];
        }
      }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
    out += '-';
    units.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c <= 0x7E) {
      flush();
      out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
      ++i;
      continue;
    }
    // Decode one code point; broken bytes stand for themselves (U+FFFD would lose them).
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0 && i + 3 < utf8.size()) {
      cp = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
           (utf8[i + 3] & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
      len = 2;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
  flush();
  return out;
}

}  // namespace korvanta::mailbox
