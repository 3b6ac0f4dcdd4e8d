#pragma once
// A fetched mail read into a FetchedMessage: the sender's address, the decoded subject, the
// Date as the mail wrote it, and the attachments the intake can read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mailbox/imap.h"

namespace korvanta::mailbox {

// None when the bytes are not a mail. Attachments that is_supported_attachment refuses are
// dropped here.
std::optional<FetchedMessage> parse_message(std::string_view raw, std::uint32_t uid);

// The mail's own wall-clock time and offset: "2025-07-01T10:15:00+02:00", "Z" for offset 0.
std::string received_at_text(int year, int month, int day, int hour, int minute, int second,
                             int offset_minutes);

}  // namespace korvanta::mailbox
