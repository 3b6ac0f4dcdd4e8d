#pragma once
// What an uploaded file's bytes and name may be: the accepted formats by their leading bytes,
// the media type those bytes show, the name offered to a browser and the name a file of file
// storage gets on disk. The mailbox attachment download offers its names through the same
// sanitiser.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::documents {

// True when the bytes begin as a PDF, JPEG, PNG, GIF, WEBP or TIFF file; fewer than 4 bytes never.
bool check_upload_signature(std::string_view bytes);

// The media type of the accepted format the bytes begin as ("application/pdf", "image/jpeg",
// ...); none when they begin as none of them.
std::optional<std::string_view> signature_media_type(std::string_view bytes);

// The file name for a Content-Disposition header: control characters removed, every other
// character that is not a letter, a digit, a space, '-', '.' or '_' replaced by '_', at most
// 120 characters; "document" when nothing but spaces remains. Broken UTF-8 counts as replaced
// characters.
std::string sanitize_file_name(std::string_view name);

// The longest name part of a stored file, in bytes: with the id and its '_' before it the whole
// name stays far below the 255 bytes a file system allows for one name.
inline constexpr std::size_t kMaxStorageNameBytes = 100;

// The name part of a stored file: every character that is not a letter, a digit, '-', '.' or
// '_' replaced by '_', cut after whole characters at kMaxStorageNameBytes. The row keeps the
// whole name; the id before this part keeps stored names apart.
std::string storage_name(std::string_view name);

}  // namespace korvanta::documents
