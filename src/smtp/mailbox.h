#pragma once
// Mailboxes of outgoing mail: an address, or a display name followed by the address in angle
// brackets. The parse refuses every control character (CR and LF included), so no mailbox can
// carry a header of its own into a message.

#include <expected>
#include <string>
#include <string_view>

namespace korvanta::smtp {

struct Mailbox {
  std::string name;     // display name without quotes; empty when none was given
  std::string address;  // user@domain, as given (a non-ASCII domain stays in its Unicode form)
};

// The mailbox, or one of the address errors "Missing domain or user", "Unbalanced angle
// bracket", "Invalid email user", "Invalid email domain", "Invalid input" (also for a local
// part over 64 octets or an address over 254).
std::expected<Mailbox, std::string> parse_mailbox(std::string_view text);

// Whether the address needs SMTPUTF8 on the envelope.
bool needs_smtputf8(std::string_view address);

}  // namespace korvanta::smtp
