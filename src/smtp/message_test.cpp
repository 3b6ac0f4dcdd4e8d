/*
 * Checks message assembly without a database or a network: the choice of transfer encoding, CRLF
 * conversion, header text, mailboxes and whole messages, along with the port and security parsers
 * of the mail settings. Several tests walk a table of inputs and expected results. The multipart
 * test builds a complete message and takes it apart again with part_contents, so that it compares
 * the content a reader would get and not the raw text.
 */
#include "smtp/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/send_email.h"

namespace korvanta::smtp {
namespace {

TEST(TransferEncoding, FollowsTheTextsBytes) {
  // 77 characters is one past the longest line that stays 7bit; the case with 76 stands beside it
  // and pins the limit from the other side.
  const std::string long_line(77, 'a');
  const struct {
    // The share outside printable ASCII is taken over bytes, not characters: an é is two bytes in
    // UTF-8, so three of them and the line break give 6 + 2 = 8.
    std::string text;
    TransferEncoding expected;
  } cases[] = {
      {"Hallo,\r\n\r\nTot ziens.\r\n", TransferEncoding::SevenBit},
      {"tab\there\r\n", TransferEncoding::SevenBit},
      {std::string(76, 'a') + "\r\n", TransferEncoding::SevenBit},
      {long_line + "\r\n", TransferEncoding::QuotedPrintable},
      {"Café op de hoek\r\n", TransferEncoding::QuotedPrintable},
      {"bare\rcarriage return", TransferEncoding::QuotedPrintable},
      {std::string("nul\0byte", 8), TransferEncoding::QuotedPrintable},
      // 8 of 16 bytes outside printable ASCII (the line break counts): more than a third.
      {"ééé abcdefg\r\n", TransferEncoding::Base64},
      // 4 of 12: exactly a third is not more.
      {"é\r\nabcdefgh", TransferEncoding::QuotedPrintable},
      {"Привет, мир", TransferEncoding::Base64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(choose_transfer_encoding(c.text), c.expected);
  }
}

TEST(TransferEncoding, LineFeedsGetACarriageReturnOnce) {
  // The feed after b already has its carriage return and is left alone. The last two are converted
  // one by one, since the second follows a feed and not a return.
  EXPECT_EQ(to_crlf("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
  EXPECT_EQ(to_crlf("\n"), "\r\n");
}

TEST(HeaderText, NonAsciiBecomesEncodedWordsOfAtMost75Characters) {
  EXPECT_EQ(encode_header_text("Plain subject"), "Plain subject");
  EXPECT_EQ(encode_header_text("Café"), "=?utf-8?b?Q2Fmw6k=?=");
  // Thirty repeats of 7 bytes make 210 bytes, or 280 characters in base64, so one word of 75
  // cannot hold them.
  std::string subject;
  for (int i = 0; i < 30; ++i) subject += "€uro ";
  auto encoded = encode_header_text(subject);
  std::size_t start = 0;
  int words = 0;
  // Walks the folded words: a fold is CRLF and a space, which end + 3 steps over. After the last
  // word find gives npos, so substr runs to the end of the text and the loop stops.
  while (start < encoded.size()) {
    auto end = encoded.find("\r\n ", start);
    auto word = encoded.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(word.size(), 75u);
    EXPECT_TRUE(word.starts_with("=?utf-8?b?") && word.ends_with("?=")) << word;
    ++words;
    start = end == std::string::npos ? encoded.size() : end + 3;
  }
  EXPECT_GT(words, 1);
}

TEST(HeaderText, DisplayNamesAreQuotedOrEncodedAsNeeded) {
  EXPECT_EQ(format_mailbox({"", "a@b.nl"}), "a@b.nl");
  EXPECT_EQ(format_mailbox({"Jan Jansen", "a@b.nl"}), "Jan Jansen <a@b.nl>");
  // A comma would otherwise separate two addresses, so the name is put in quotes and the quotes
  // inside it get a backslash.
  EXPECT_EQ(format_mailbox({"Jansen, \"JJ\"", "a@b.nl"}), "\"Jansen, \\\"JJ\\\"\" <a@b.nl>");
  EXPECT_EQ(format_mailbox({"Jürgen", "a@b.nl"}), "=?utf-8?b?SsO8cmdlbg==?= <a@b.nl>");
}

TEST(BuildMessage, RefusesASubjectThatCouldAddAHeader) {
  Mailbox from{"", "a@b.nl"}, to{"", "c@d.nl"};
  auto now = std::chrono::system_clock::now();
  // A lone \r or \n is refused like the pair.
  for (std::string_view subject : {"Hi\r\nBcc: x@evil.nl", "Hi\nBcc: x@evil.nl", "Hi\rthere"}) {
    auto built = build_message(from, to, subject, "body", now);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().text(), "the subject contains a line break");
  }
  // The same mailboxes with a plain subject go through, so the refusals above come from the
  // subject alone.
  EXPECT_TRUE(build_message(from, to, "Hi", "body", now).has_value());
}

// The parts of a multipart/mixed message as a reader splits them (RFC 2046): each part's
// content runs up to the CRLF that starts the next delimiter line.
std::vector<std::string> part_contents(const std::string& message) {
  const std::string marker = "boundary=\"";
  const auto at = message.find(marker) + marker.size();
  const std::string delimiter = "\r\n--" + message.substr(at, message.find('"', at) - at);
  std::vector<std::string> parts;
  auto pos = message.find(delimiter);
  // The closing delimiter is the same text followed by "--"; the test stops there instead of
  // taking it for one more part.
  while (pos != std::string::npos && message.compare(pos + delimiter.size(), 2, "--") != 0) {
    // The first blank line ends the part's own headers, and + 4 steps over its two line breaks to
    // the first byte of content.
    const auto start = message.find("\r\n\r\n", pos + delimiter.size()) + 4;
    const auto end = message.find(delimiter, start);
    parts.push_back(message.substr(start, end - start));
    pos = end;
  }
  return parts;
}

TEST(BuildMessage, APartKeepsItsOwnLastLineBreakBeforeTheBoundary) {
  Mailbox from{"", "a@b.nl"}, to{"", "c@d.nl"};
  const std::string zip = "PK\x03\x04";
  // Attachment holds its bytes as a view, so zip has to outlive file.
  const Attachment file{"bundle.zip", "application/zip", zip};
  const struct {
    std::string body, content;
  } cases[] = {
      {"Beste,\n\nMet vriendelijke groet,\nKorvanta\n",
       "Beste,\r\n\r\nMet vriendelijke groet,\r\nKorvanta\r\n"},  // 7bit
      {"zonder einde", "zonder einde"},
      {"Caf\xc3\xa9 op de hoek\n", "Caf=C3=A9 op de hoek\r\n"},  // quoted-printable
      {"Caf\xc3\xa9 op de hoek", "Caf=C3=A9 op de hoek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto built = build_message_with_attachment(from, to, "Bundel", c.body, file,
                                               std::chrono::system_clock::now());
    ASSERT_TRUE(built.has_value());
    const auto parts = part_contents(*built);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], c.content);
    // Four bytes give 8 base64 characters, and the encoded content ends in a line break of its own
    // before the delimiter's.
    EXPECT_EQ(parts[1], "UEsDBA==\r\n");
  }
}

TEST(MailSettings, PortAndSecurityTexts) {
  // "65535" and "65536" sit on both sides of the limit. The text of twenty nines shows that a very
  // long number ends in 587 and does not wrap around to some other port.
  const struct {
    std::string_view text;
    std::uint16_t port;
  } ports[] = {{"465", 465}, {"+465", 465}, {"0", 0},       {"65535", 65535}, {"65536", 587},
               {"465 ", 587}, {"-1", 587},  {"", 587},      {"++1", 587},     {"abc", 587},
               {"00025", 25}, {"+", 587},   {"99999999999999999999", 587}};
  for (const auto& p : ports) EXPECT_EQ(parse_port(p.text), p.port) << p.text;

  EXPECT_EQ(security_of("ssl"), Security::Implicit);
  EXPECT_EQ(security_of("none"), Security::None);
  // The match is exact and case-sensitive, so "SSL" and "None" count as unknown text.
  for (std::string_view tls : {"starttls", "", "SSL", "None", "tls"})
    EXPECT_EQ(security_of(tls), Security::StartTls) << tls;
}

}  // namespace
}  // namespace korvanta::smtp
