// The intake's pure decisions: the filter matrix, readable attachments, the mail's date as
// stored, the port and interval settings, folder names on the wire and the reading of mails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailbox/filters.h"
#include "mailbox/imap.h"
#include "mailbox/mail_loop.h"
#include "mailbox/mime.h"
#include "mailbox/poll.h"

namespace korvanta::mailbox {
namespace {

// The attachment is a PDF, so it counts as supported; the matrix varies just its presence. The uid
// and the date keep their defaults because the filters are tried on sender, subject and
// attachments.
FetchedMessage message(std::string sender, std::string subject, bool attachment) {
  FetchedMessage m;
  m.sender = std::move(sender);
  m.subject = std::move(subject);
  if (attachment) m.attachments.push_back({"bon.pdf", "application/pdf", "%PDF"});
  return m;
}

// A row as the database gives it, with unparsed text columns. Leaving out req means "any", while
// an explicit {} stands for a NULL column.
FilterRow row(std::optional<std::string> sender, std::optional<std::string> subject,
              std::optional<std::string> req = "any") {
  return {std::move(sender), std::move(subject), std::move(req)};
}

// Without a filter, permissive mode takes a mail that has an attachment and whitelist mode takes
// none. Permissive mode also falls back to that attachment rule when filters exist but do not
// match, so a rejection by a filter is tested in whitelist mode.
TEST(MailboxFilters, Matrix) {
  struct Case {
    const char* name;
    std::vector<FilterRow> rows;
    bool whitelist;
    FetchedMessage message;
    bool accepted;
  };
  // In the case "require no, but attachment", the subject "iets" misses the pattern and the
  // attachment breaks the "no", so the mail gets in by the permissive fallback alone. The next
  // case has a matching subject and whitelist mode, and there the attachment is enough to refuse
  // it. The pattern " , ," holds no text between its commas and must act like an absent sender,
  // not like a pattern that matches nothing.
  const std::vector<Case> cases = {
      {"permissive, no filter, attachment", {}, false, message("a@b.nl", "x", true), true},
      {"permissive, no filter, none", {}, false, message("a@b.nl", "x", false), false},
      {"whitelist, no filter, attachment", {}, true, message("a@b.nl", "x", true), false},
      {"empty filter accepts all (whitelist)", {row({}, {})}, true,
       message("a@b.nl", "x", false), true},
      {"empty filter accepts all (permissive)", {row({}, {})}, false,
       message("a@b.nl", "x", false), true},
      {"subject pattern, no attachment required", {row({}, "factuur", "no")}, false,
       message("a@b.nl", "Uw Factuur 12", false), true},
      {"require no, but attachment: permissive still accepts", {row({}, "factuur", "no")}, false,
       message("a@b.nl", "iets", true), true},
      {"require no, attachment, whitelist", {row({}, "factuur", "no")}, true,
       message("a@b.nl", "factuur", true), false},
      {"require yes without attachment", {row({}, {}, "yes")}, true,
       message("a@b.nl", "x", false), false},
      {"commas and blanks mean no sender criterion", {row(" , ,", "bon")}, true,
       message("x@y.nl", "Bon 3", false), true},
      {"case ignored on both sides", {row({}, "FACTUUR")}, true,
       message("a@b.nl", "factuur 12", false), true},
      {"sender list is an OR", {row("shop.nl, leverancier.nl", {})}, true,
       message("Info@Leverancier.NL", "x", false), true},
      {"criteria of one filter are an AND", {row("shop.nl", "factuur")}, true,
       message("a@shop.nl", "nieuwsbrief", false), false},
      {"one filter of several is enough", {row("shop.nl", {}), row({}, "bon")}, true,
       message("a@b.nl", "Bon", false), true},
      {"unicode lower-casing", {row({}, "ÉTÉ")}, true, message("a@b.nl", "été", false), true},
      {"require_attachment other spelling counts as any", {row({}, {}, "Yes")}, true,
       message("a@b.nl", "x", false), true},
  };
  for (const auto& c : cases) {
    // The rows pass through filters_from_rows, so the matrix also covers how the comma lists and
    // the attachment word are parsed.
    MailboxFilterSet set{filters_from_rows(c.rows), c.whitelist};
    EXPECT_EQ(matches_filters(set, c.message), c.accepted) << c.name;
  }
}

TEST(MailboxFilters, RowsKeepPatternsTrimmedAndInOrder) {
  auto f = filters_from_rows({row(" a@b.nl ,, C@D.nl", {}, "no"), row({}, {}, {})});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].sender_patterns, (std::vector<std::string>{"a@b.nl", "C@D.nl"}));
  EXPECT_TRUE(f[0].subject_patterns.empty());
  EXPECT_EQ(f[0].require_attachment, AttachmentRequirement::No);
  EXPECT_EQ(f[1].require_attachment, AttachmentRequirement::Any);
}

// Either the declared type or the file extension is enough, both without regard to case.
TEST(MailboxFilters, SupportedAttachments) {
  struct Case {
    const char* type;
    const char* name;
    bool supported;
  };
  // "application/x-pdf" is no accepted type and passes only with the name "a.pdf"; "text/plain"
  // passes through "scan.PDF". The last extension decides, so "archive.pdf.zip" is refused, and a
  // bare "pdf" without a dot has no extension at all.
  const Case cases[] = {
      {"image/heic", "x", true},          {"IMAGE/PNG", "", true},
      {"application/pdf", "a", true},     {"application/x-pdf", "a.pdf", true},
      {"application/x-pdf", "a", false},  {"text/plain", "scan.PDF", true},
      {"application/zip", "archive.pdf.zip", false},
      {"application/octet-stream", "pdf", false},
      {"application/octet-stream", "foto.JPEG", true},
      {"application/octet-stream", "a.webp", true},
      {"application/octet-stream", "a.tif", true},
      {"text/plain", "notes.txt", false},
      {"application/octet-stream", "a.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_supported_attachment(c.type, c.name), c.supported) << c.type << " " << c.name;
}

// The stored text keeps the sender's local time and offset and is not converted to UTC; a
// conversion would turn the first case into 08:15.
TEST(MailboxMime, DateAsTheMailWroteIt) {
  struct Case {
    const char* date;
    const char* stored;
  };
  // The offsets cover plus, zero, minus and one that is not a whole hour: +0530 is 330 minutes,
  // written back as 05 and 30. The last case also has no weekday and needs zero padding in day,
  // month and seconds.
  const Case cases[] = {
      {"Tue, 1 Jul 2025 10:15:00 +0200", "2025-07-01T10:15:00+02:00"},
      {"Tue, 1 Jul 2025 10:15:00 +0000", "2025-07-01T10:15:00Z"},
      {"Tue, 1 Jul 2025 10:15:00 -0500", "2025-07-01T10:15:00-05:00"},
      {"1 Jan 2024 00:00:05 +0530", "2024-01-01T00:00:05+05:30"},
  };
  for (const auto& c : cases) {
    const std::string raw = std::string("From: a@b.nl\r\nDate: ") + c.date +
                            "\r\nSubject: s\r\n\r\nbody\r\n";
    auto m = parse_message(raw, 1);
    ASSERT_TRUE(m) << c.date;
    EXPECT_EQ(m->received_at, c.stored) << c.date;
  }
  // Without a Date the time of the fetch, in UTC.
  auto m = parse_message("From: a@b.nl\r\nSubject: s\r\n\r\nbody\r\n", 1);
  // The value depends on the clock, so the test checks its shape: the UTC suffix, and the 'T' at
  // index 10, right after the ten characters of the date. The fallback writes UTC as "+00:00",
  // whereas a Date header with offset zero is stored with "Z".
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->received_at.ends_with("+00:00")) << m->received_at;
  EXPECT_EQ(m->received_at[10], 'T');
}

TEST(MailboxMime, SenderSubjectAndAttachments) {
  // Six parts, of which three survive. The first is the mail's own text; notes.txt and readme are
  // attachments, but neither their type nor their name is supported. The quoted comma in the
  // sender's display name must not split the address list.
  const std::string raw =
      "From: \"Jansen, J\" <jan@shop.nl>\r\n"
      "Subject: =?utf-8?q?Bon_=C3=A9t=C3=A9?=\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nzie bijlage\r\n"
      "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQ=\r\n"
      "--b\r\nContent-Type: text/plain; name=notes.txt\r\n"
      "Content-Disposition: attachment; filename=notes.txt\r\n\r\nnotes\r\n"
      "--b\r\nContent-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.jpg\r\n\r\nJPG\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment\r\n\r\nPNG\r\n"
      "--b\r\nContent-Disposition: attachment; filename=readme\r\n\r\nzzz\r\n"
      "--b--\r\n";
  auto m = parse_message(raw, 42);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uid, 42u);
  EXPECT_EQ(m->sender, "jan@shop.nl");
  EXPECT_EQ(m->subject, "Bon été");
  // The kept parts stand in the order of the mail, so the indexes below rely on the dropped parts
  // leaving no gaps.
  ASSERT_EQ(m->attachments.size(), 3u);
  EXPECT_EQ(m->attachments[0].filename, "a.pdf");
  EXPECT_EQ(m->attachments[0].content_type, "application/pdf");
  // The bytes are the decoded content, not the base64 text of the part.
  EXPECT_EQ(m->attachments[0].bytes, "%PDF-1.4");
  EXPECT_EQ(m->attachments[1].filename, "été.jpg");
  // This part has no Content-Type header, so it gets the generic type and is kept for its .jpg
  // name.
  EXPECT_EQ(m->attachments[1].content_type, "application/octet-stream");
  // A part without a file name is called "attachment"; with no extension to go by, image/png is
  // what keeps it.
  EXPECT_EQ(m->attachments[2].filename, "attachment");
  EXPECT_EQ(m->attachments[2].content_type, "image/png");

  // A missing From header does not make the mail unreadable: the sender is empty, and the lone
  // text body is no attachment.
  auto bare = parse_message("Subject: x\r\n\r\nno sender\r\n", 1);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->sender, "");
  EXPECT_TRUE(bare->attachments.empty());
}

// Names and subjects are stored as valid UTF-8. Raw 8-bit header bytes, which declare no
// charset, read as Latin-1; U+FFFD stands only for bytes that a declared charset does not hold
// (the MIME reader marks such a byte of an encoded word with '?').
TEST(MailboxMime, RawHeaderBytesReadAsLatin1AndBrokenDeclaredOnesAsReplacement) {
  struct Case {
    const char* disposition;
    const char* filename;
  };
  // In "bon%C3.pdf" the byte C3 opens a two-byte UTF-8 sequence that the '.' cuts short, so one
  // U+FFFD takes its place. With %A9 behind it the same byte completes an é. A quoted file name
  // may also hold an encoded word, which is decoded as in a subject.
  const Case names[] = {
      {"filename=\"bon\xff\xfe.pdf\"", "bon\u00ff\u00fe.pdf"},
      {"filename*=utf-8''bon%C3.pdf", "bon\ufffd.pdf"},
      {"filename*=utf-8''bon%C3%A9.pdf", "bon\u00e9.pdf"},
      {"filename*=iso-8859-1''bon%FF.pdf", "bon\u00ff.pdf"},
      {"filename=\"=?utf-8?q?bon=C3=A9.pdf?=\"", "bon\u00e9.pdf"},
  };
  for (const auto& c : names) {
    // The mail has no multipart: its root is the PDF part itself, which must be visited like a
    // part inside a multipart.
    const std::string raw = std::string("From: bon@shop.nl\r\nMIME-Version: 1.0\r\n"
                                        "Content-Type: application/pdf\r\n"
                                        "Content-Disposition: attachment; ") +
                            c.disposition + "\r\n\r\n%PDF\r\n";
    auto m = parse_message(raw, 1);
    ASSERT_TRUE(m) << c.disposition;
    ASSERT_EQ(m->attachments.size(), 1u) << c.disposition;
    EXPECT_EQ(m->attachments[0].filename, c.filename) << c.disposition;
  }
  // A \x escape takes in all hex digits that follow it; "\xe9t" works because 't' is not one. The
  // last subject declares UTF-8 but holds the byte FF, which gives '?' and not U+FFFD.
  const std::pair<const char*, const char*> subjects[] = {
      {"Bon \xe9t\xe9", "Bon \u00e9t\u00e9"},
      {"=?utf-8?q?Bon_=C3=A9t=C3=A9?=", "Bon \u00e9t\u00e9"},
      {"=?iso-8859-1?q?Bon_=E9t=E9?=", "Bon \u00e9t\u00e9"},
      {"=?utf-8?q?Bon_=FF?=", "Bon ?"},
  };
  for (const auto& [header, subject] : subjects) {
    auto m = parse_message(std::string("From: a@b.nl\r\nSubject: ") + header + "\r\n\r\nx\r\n", 1);
    ASSERT_TRUE(m) << header;
    EXPECT_EQ(m->subject, subject) << header;
  }
}

// Each part costs the MIME reader far more than its bytes: a mail of more parts than the bound is
// refused before it is read, one at the bound is read whole.
TEST(MailboxMime, PartsAreBoundedInNumber) {
  // Builds a mail with one "--" line for each part and one for the closing delimiter, so
  // mail(1000) has 1001 such lines.
  auto mail = [](std::size_t parts) {
    std::string raw = "From: a@b.nl\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (std::size_t i = 0; i < parts; ++i)
      raw += "--b\r\nContent-Type: application/pdf; name=p.pdf\r\n\r\n%PDF\r\n";
    return raw + "--b--\r\n";
  };
  // Exactly at the bound no part may be lost: the closing delimiter must not be counted as a part
  // too many.
  auto at_bound = parse_message(mail(kMaxMimeParts), 1);
  ASSERT_TRUE(at_bound);
  EXPECT_EQ(at_bound->attachments.size(), kMaxMimeParts);
  EXPECT_FALSE(has_too_many_parts(mail(kMaxMimeParts)));
  EXPECT_TRUE(has_too_many_parts(mail(kMaxMimeParts + 1)));
  // parse_message applies the bound itself, so a caller need not ask has_too_many_parts first.
  EXPECT_FALSE(parse_message(mail(kMaxMimeParts + 1), 1));
}

TEST(MailboxSettings, PortAndInterval) {
  // "0" is a number in range and is kept. "65536" and "99999" are well-formed but too large, and
  // the rest are malformed, with a leading blank counting as malformed too; both kinds fall back
  // to 993.
  const std::pair<const char*, int> ports[] = {
      {"993", 993}, {"+143", 143}, {"0", 0},     {"65535", 65535}, {"65536", 993},
      {"99999", 993}, {"-1", 993}, {" 993", 993}, {"", 993},     {"+", 993},   {"1a", 993}};
  for (auto [text, port] : ports) EXPECT_EQ(parse_port(text), port) << "'" << text << "'";
  // Zero and negative values come back as written, so whoever uses the interval must handle them.
  // 9223372036854775808 is one more than a signed 64-bit number can hold and gives the default 15.
  const std::pair<const char*, std::int64_t> intervals[] = {
      {"5", 5},   {"+30", 30}, {"-3", -3}, {"0", 0},   {"abc", 15},
      {"", 15},   {"-", 15},   {" 5", 15}, {"9223372036854775808", 15}};
  for (auto [text, minutes] : intervals)
    EXPECT_EQ(parse_interval(text), minutes) << "'" << text << "'";
}

TEST(MailboxLoop, PassOverWaitDoublesUpToTheLongestLessItsJitter) {
  using std::chrono::minutes;
  struct Case {
    minutes interval;
    unsigned slow_polls;
    double jitter;
    std::chrono::milliseconds wait;
  };
  // The wait is the interval doubled once for each slow poll, at most 60 minutes: 1 minute after 3
  // slow polls gives 8. With 40 slow polls the doubling must not overflow on its way to that cap.
  // Jitter takes off up to a tenth after the cap: 2 minutes at 1.0 gives 108 seconds, 60 minutes
  // at 0.5 gives 57. A jitter of 7.0 counts as 1.0 and gives 54.
  const Case cases[] = {
      {minutes(1), 1, 0.0, minutes(2)},    {minutes(1), 3, 0.0, minutes(8)},
      {minutes(15), 1, 0.0, minutes(30)},  {minutes(15), 2, 0.0, minutes(60)},
      {minutes(15), 9, 0.0, minutes(60)},  {minutes(15), 40, 0.0, minutes(60)},
      {minutes(1), 1, 1.0, std::chrono::seconds(108)},
      {minutes(15), 5, 0.5, minutes(57)},  {minutes(15), 5, 7.0, minutes(54)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pass_over_wait(c.interval, c.slow_polls, minutes(60), c.jitter), c.wait)
        << c.interval.count() << " min, " << c.slow_polls << " slow, jitter " << c.jitter;
}

TEST(MailboxImap, FolderNamesInModifiedUtf7) {
  // A run of non-ASCII characters becomes the base64 of its UTF-16 form between '&' and '-', so a
  // literal '&' has to be written "&-". The 't' in "été" ends the first run, which is why each é
  // has its own; the three Japanese characters share one.
  const std::pair<const char*, const char*> cases[] = {
      {"INBOX", "INBOX"},
      {"Bonnen-été", "Bonnen-&AOk-t&AOk-"},
      {"A&B", "A&-B"},
      {"日本語", "&ZeVnLIqe-"},
      {"Ω", "&A6k-"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(modified_utf7(in), out) << in;
}

TEST(MailboxImap, ConfigWithoutTlsFailsBeforeConnecting) {
  ImapConfig c;
  // The .invalid domain is reserved and does not resolve, so the test reaches no real server.
  c.host = "no.such.host.invalid";
  c.username = c.password = "x";
  c.tls = false;
  // With this host a lookup would fail as well. Getting the TLS error instead shows that the
  // setting is checked before the name is resolved.
  auto s = connect(c);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "IMAP connection failed: error.mailbox.tls_required");
  c.tls = true;
  // The same config with TLS on gets as far as the lookup and fails there with a different text.
  auto unresolved = connect(c);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().display(), "IMAP connection failed: TCP: could not resolve to any address");
}

}  // namespace
}  // namespace korvanta::mailbox
