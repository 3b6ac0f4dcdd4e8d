/*
 * Builds the complete text of an outgoing mail, headers and body, with or without one attached
 * file. Both build functions start with headers, which checks the subject and leaves the header
 * block open; text_part or the multipart header then adds the content headers and the blank line.
 * The body is brought to CRLF line ends before an encoding is chosen, because the choice and the
 * encoders depend on that form. Header values outside plain ASCII become Base64 encoded words.
 */
#include "smtp/message.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/text.h"

namespace korvanta::smtp {

namespace {

// Longest line that still goes out as 7bit, and the line length of encoded bodies.
constexpr std::size_t kLineLimit = 76;
// The frame "=?utf-8?b?" and "?=" adds 12 characters to the 60, which makes 72.
constexpr std::size_t kWordBytes = 45;  // 60 Base64 characters: encoded words stay within 75

bool printable(unsigned char b) { return b >= 0x20 && b < 0x7f; }

// Text over 900 bytes counts as not plain even when it is ASCII, so that encode_header_text folds
// it over several lines.
bool plain_header_text(std::string_view text) {
  return text.size() <= 900 &&
         std::ranges::all_of(text, [](char c) { return printable(c) || c == '\t'; });
}

// Length of the longest prefix of at most max bytes that does not cut a character. With max 45 and
// a two-byte character at offsets 44 and 45, text[45] is a continuation byte, so the result is 44.
// If stepping back reaches 0 it returns max, which keeps the caller's loop moving.
std::size_t utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n == 0 ? max : n;
}

std::string quoted_printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  // A piece is a single character or a whole "=XX" and is never split over two lines. At column 74
  // an escape would reach 77, so the soft break comes first; at 72 it still fits, and 75 plus the
  // "=" makes 76.
  auto put = [&](std::string_view piece) {
    if (column + piece.size() > kLineLimit - 1) {  // room for the "=" of a soft break
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    // A real line break stays as it is and restarts the column. A CR or LF outside such a pair is
    // escaped below.
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    // Blanks and tabs before a line break or at the end of the text become =20 or =09, since mail
    // transport may strip them there.
    bool at_line_end = i + 1 == text.size() || (text[i + 1] == '\r' && i + 2 < text.size() &&
                                                 text[i + 2] == '\n');
    bool literal = (printable(b) && b != '=') || ((b == ' ' || b == '\t') && !at_line_end);
    if (literal) {
      char c = static_cast<char>(b);
      put(std::string_view(&c, 1));
    } else {
      // The high four bits pick the first digit and the low four the second, so "ü" (C3 BC)
      // becomes "=C3=BC".
      char e[3] = {'=', hex[b >> 4], hex[b & 15]};
      put(std::string_view(e, 3));
    }
  }
  return out;
}

std::string base64_lines(std::string_view text) {
  std::string encoded = core::base64_encode(text);
  std::string out;
  // A line of 76 characters holds 57 input bytes. Each line, the last included, ends in CRLF, and
  // empty input gives no line.
  for (std::size_t i = 0; i < encoded.size(); i += kLineLimit) {
    out += encoded.substr(i, kLineLimit);
    out += "\r\n";
  }
  return out;
}

// A display name that may stand as it is: atoms separated by single blanks.
bool plain_phrase(std::string_view name) {
  // The dot is not an atom character, so "J. Jansen" is not plain and format_mailbox quotes it.
  constexpr std::string_view atext = "!#$%&'*+-/=?^_`{|}~";
  return !name.empty() && name.front() != ' ' && name.back() != ' ' &&
         std::ranges::all_of(name, [&](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || atext.find(c) != std::string_view::npos;
         });
}

// The names come from fixed tables because strftime would follow the locale. gmtime_r gives UTC,
// which the fixed "+0000" relies on; the epoch comes out as "Thu, 1 Jan 1970 00:00:00 +0000".
std::string rfc5322_date(std::chrono::system_clock::time_point now) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} +0000", days[tm.tm_wday], tm.tm_mday,
                     months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

// Puts a CR before each LF that lacks one: "a\nb\r\n" becomes "a\r\nb\r\n". Existing pairs are not
// doubled, and a lone CR stays for choose_transfer_encoding to deal with.
std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

TransferEncoding choose_transfer_encoding(std::string_view text) {
  std::size_t outside = 0;
  bool seven_bit = true;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    // Line-break bytes count here too, although they do not rule out 7bit.
    if (!printable(b) && b != '\t') ++outside;
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      column = 0;
      continue;
    }
    if (b == '\n') {
      column = 0;
      continue;
    }
    // A bare CR, NUL and other controls are not safe as 7bit data.
    if (!printable(b) && b != '\t') seven_bit = false;
    // The 77th character of a line rules out 7bit, as that encoding has no way to fold it.
    if (++column > kLineLimit) seven_bit = false;
  }
  if (seven_bit) return TransferEncoding::SevenBit;
  // Base64 is taken when more than a third of the bytes are outside printable ASCII: with 10
  // bytes, 4 give 12 > 10 and Base64, while 3 give 9 and quoted-printable, which triples just the
  // escaped bytes.
  return outside * 3 > text.size() ? TransferEncoding::Base64 : TransferEncoding::QuotedPrintable;
}

std::string encode_header_text(std::string_view text) {
  if (plain_header_text(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    // Each encoded word has to hold whole characters, because readers decode the words one by one.
    auto n = utf8_prefix(text, kWordBytes);
    // The line break and blank fold the header. Readers drop white space between adjacent encoded
    // words, so the decoded text gains no blank.
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?b?" + core::base64_encode(text.substr(0, n)) + "?=";
    text.remove_prefix(n);
  }
  return out;
}

// Writes the name in one of three forms: encoded words, bare, or a quoted string. The encoded form
// must stay outside quotes, where it would be read literally. A name such as Jansen, Jan is quoted
// because a bare comma separates addresses.
std::string format_mailbox(const Mailbox& mailbox) {
  if (mailbox.name.empty()) return mailbox.address;
  std::string name;
  if (!plain_header_text(mailbox.name)) {
    name = encode_header_text(mailbox.name);
  } else if (plain_phrase(mailbox.name)) {
    name = mailbox.name;
  } else {
    name = "\"";
    for (char c : mailbox.name) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    name += '"';
  }
  return name + " <" + mailbox.address + ">";
}

namespace {

// The text part's content headers and body, after the blank line. Before a multipart boundary
// the line break that ends the part belongs to the boundary's delimiter (RFC 2046), so there it
// is always added, after the text's own last line break.
std::string text_part(std::string_view body, bool before_boundary = false) {
  std::string text = to_crlf(body);
  std::string part = "Content-Type: text/plain; charset=utf-8\r\n";
  switch (choose_transfer_encoding(text)) {
    case TransferEncoding::SevenBit:
      part += "Content-Transfer-Encoding: 7bit\r\n\r\n";
      part += text;
      // A text without a final line break gets one here, so the message ends in a complete line.
      // An empty text stays empty unless a boundary follows.
      if (before_boundary || (!text.empty() && !text.ends_with("\r\n"))) part += "\r\n";
      break;
    case TransferEncoding::QuotedPrintable:
      part += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
      part += quoted_printable(text);
      // A soft break keeps the decoded text free of a line break it did not have.
      if (before_boundary)
        part += "\r\n";
      else
        part += text.ends_with("\r\n") ? "" : "=\r\n";
      break;
    case TransferEncoding::Base64:
      part += "Content-Transfer-Encoding: base64\r\n\r\n";
      part += base64_lines(text);
      // base64_lines has already ended its last line, so this break is the one that belongs to the
      // delimiter.
      if (before_boundary) part += "\r\n";
      break;
  }
  return part;
}

// Why a message cannot be assembled.
std::unexpected<core::DomainError> unbuildable(std::string_view why) {
  return core::fail(core::DomainError::internal(std::string(why)));
}

core::Result<std::string> headers(const Mailbox& from, const Mailbox& to, std::string_view subject,
                                  std::chrono::system_clock::time_point now) {
  // A line break would end the Subject header and start another one. It is refused rather than
  // encoded, so the caller learns of it.
  if (subject.find_first_of("\r\n") != std::string_view::npos)
    return unbuildable("the subject contains a line break");
  if (!core::is_valid_utf8(subject)) return unbuildable("the subject is not valid UTF-8");
  std::string message;
  // format_mailbox copies the address unchanged, so both mailboxes should come from parse_mailbox,
  // which refuses line breaks.
  message += "From: " + format_mailbox(from) + "\r\n";
  message += "To: " + format_mailbox(to) + "\r\n";
  message += "Subject: " + encode_header_text(subject) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Date: " + rfc5322_date(now) + "\r\n";
  // No blank line yet: the caller still has to add Content-Type and close the header block.
  return message;
}

// A file name as a quoted MIME parameter: printable ASCII as it stands (quotes and backslashes
// escaped), anything else as an RFC 2047 encoded word, which mail readers accept there.
std::string file_name_parameter(std::string_view name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 0x20 && c < 0x7F;
  if (!plain) return "\"" + encode_header_text(name) + "\"";
  std::string out = "\"";
  for (char c : name) {
    // Unescaped, a quote in the name would end the parameter early; a"b.txt is written as
    // "a\"b.txt".
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

core::Result<std::string> build_message(const Mailbox& from, const Mailbox& to,
                                        std::string_view subject, std::string_view body,
                                        std::chrono::system_clock::time_point now) {
  auto message = headers(from, to, subject, now);
  if (!message) return message;
  *message += text_part(body);
  return message;
}

// Lays out the headers, the multipart header, the text part, the file part and the closing
// delimiter. text_part gets true because a delimiter follows it. The file is encoded as Base64
// whatever it contains, so its bytes need no check.
core::Result<std::string> build_message_with_attachment(
    const Mailbox& from, const Mailbox& to, std::string_view subject, std::string_view body,
    const Attachment& attachment, std::chrono::system_clock::time_point now) {
  // The content type is copied into a header line as given, so a line break in it would start a
  // header of its own.
  if (attachment.content_type.find_first_of("\r\n") != std::string::npos)
    return unbuildable("the attachment's content type contains a line break");
  auto message = headers(from, to, subject, now);
  if (!message) return message;
  // The boundary cannot occur in the parts: the text is encoded, the file base64.
  const std::string boundary = "=_korvanta_" + std::to_string(now.time_since_epoch().count());
  *message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  *message += "--" + boundary + "\r\n";
  *message += text_part(body, true);
  *message += "--" + boundary + "\r\n";
  *message += "Content-Type: " + attachment.content_type + "\r\n";
  *message += "Content-Disposition: attachment; filename=" +
              file_name_parameter(attachment.file_name) + "\r\n";
  *message += "Content-Transfer-Encoding: base64\r\n\r\n";
  *message += base64_lines(attachment.bytes);
  *message += "\r\n--" + boundary + "--\r\n";
  return message;
}

}  // namespace korvanta::smtp
