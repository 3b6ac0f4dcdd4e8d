#pragma once
// Assembly of one plain-text message: the headers, the body in the transfer encoding its text
// needs, and CRLF line ends throughout.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"
#include "smtp/mailbox.h"

namespace korvanta::smtp {

enum class TransferEncoding { SevenBit, QuotedPrintable, Base64 };

// Every line feed that no carriage return precedes gets one.
std::string to_crlf(std::string_view text);

// The encoding for a text with CRLF line ends: 7bit for printable ASCII in short lines, base64
// when more than a third of the bytes lie outside printable ASCII (line breaks count, the tab
// does not), quoted-printable otherwise.
TransferEncoding choose_transfer_encoding(std::string_view crlf_text);

// Header text as it stands when it is short printable ASCII, else as RFC 2047 encoded words
// ("=?utf-8?b?...?=", folded between words).
std::string encode_header_text(std::string_view text);

// The mailbox as a header value: the address alone, or the display name (quoted or encoded as
// needed) followed by the address in angle brackets.
std::string format_mailbox(const Mailbox& mailbox);

// The whole message, ending in CRLF; an Internal error whose text says why it cannot be
// assembled (a subject with a line break, a subject that is not UTF-8).
core::Result<std::string> build_message(const Mailbox& from, const Mailbox& to,
                                        std::string_view subject, std::string_view body,
                                        std::chrono::system_clock::time_point now);

// A file sent along with the text: its name, its media type and its bytes.
struct Attachment {
  std::string file_name;
  std::string content_type;
  std::string_view bytes;
};

// The same message as multipart/mixed: the text part, then the attachment in base64.
core::Result<std::string> build_message_with_attachment(
    const Mailbox& from, const Mailbox& to, std::string_view subject, std::string_view body,
    const Attachment& attachment, std::chrono::system_clock::time_point now);

}  // namespace korvanta::smtp
