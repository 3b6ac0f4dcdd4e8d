#pragma once
// A fetched mail read into a FetchedMessage: the sender's address, the decoded subject, the
// Date as the mail wrote it, and the attachments the intake can read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mailbox/imap.h"

namespace korvanta::mailbox {

// The most MIME parts a mail may hold. Every part opens with a line that starts with "--" (its
// boundary delimiter), so a mail with more such lines (besides one closing delimiter) is refused before the MIME reader builds
// anything: each part costs that reader far more memory than the bytes it takes in the mail.
inline constexpr std::size_t kMaxMimeParts = 1000;
bool has_too_many_parts(std::string_view raw);

// None when the bytes are not a mail, or when has_too_many_parts refuses them. Attachments
// that is_supported_attachment refuses are dropped here.
std::optional<FetchedMessage> parse_message(std::string_view raw, std::uint32_t uid);

// The mail's own wall-clock time and offset: "2025-07-01T10:15:00+02:00", "Z" for offset 0.
std::string received_at_text(int year, int month, int day, int hour, int minute, int second,
                             int offset_minutes);

}  // namespace korvanta::mailbox
