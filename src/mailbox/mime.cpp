/*
 * Turns the raw bytes of one mail into a FetchedMessage with the help of GMime. parse_message
 * first counts the lines that could open a part and refuses a mail with too many, then lets GMime
 * build the message, reads sender, subject and date from it, and walks its parts. The walk calls
 * visit, which appends the supported attachments to the same message. Objects created here are
 * owned through Ref; pointers obtained from GMime getters are borrowed and live no longer than the
 * message.
 */
#include "mailbox/mime.h"

#include <gmime/gmime.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "core/date.h"
#include "core/text.h"
#include "mailbox/filters.h"

namespace korvanta::mailbox {

namespace {

// Mails may be parsed on several threads, and call_once makes the others wait until GMime is
// ready. It has to run before the first GMime object is created.
void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// For objects whose reference the caller owns. A borrowed pointer from a getter must not be put in
// a Ref, as it would be released twice.
template <class T>
struct Unref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

// The first mailbox of the list, descending into groups; none without an address.
std::string first_address(InternetAddressList* list) {
  if (!list) return {};
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      return addr ? addr : "";
    }
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
      // An empty group is passed over, but the first group with members settles the answer, even
      // when no address is found in it.
      if (members && internet_address_list_length(members) > 0) return first_address(members);
    }
  }
  return {};
}

std::string now_text() { return core::rfc3339_utc(core::now()); }

// A text of the mail as it is stored and answered: valid UTF-8, broken bytes as U+FFFD. The MIME
// reader decodes what a header declares, but a raw byte of another charset passes through it.
std::string valid_text(const char* text) {
  if (!text) return {};
  std::string_view view(text);
  return core::is_valid_utf8(view) ? std::string(view) : core::utf8_lossy(view);
}

std::string date_text(GMimeMessage* message) {
  GDateTime* date = g_mime_message_get_date(message);
  if (!date) return now_text();
  // GLib gives the offset in microseconds, with its sign: +0200 becomes 120, -0500 becomes -300.
  const auto offset_minutes = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
  return received_at_text(g_date_time_get_year(date), g_date_time_get_month(date),
                          g_date_time_get_day_of_month(date), g_date_time_get_hour(date),
                          g_date_time_get_minute(date), g_date_time_get_second(date),
                          offset_minutes);
}

// Leaf parts other than the mail's own text: a part offered as a file, or of a type that is
// not text.
bool is_attachment(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return false;
  if (g_mime_part_is_attachment(GMIME_PART(part))) return true;
  if (g_mime_part_get_filename(GMIME_PART(part))) return true;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  // An inline image without a name still counts as an attachment, and so does a part whose type
  // cannot be had.
  return !(type && g_mime_content_type_is_type(type, "text", "*"));
}

std::string content_of(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (!wrapper) return {};
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(wrapper, out.get());
  // The array belongs to the memory stream, so the bytes are copied into the string before out
  // releases it.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

struct Walk {
  FetchedMessage* message;
};

void visit(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  if (!is_attachment(part)) return;
  FetchedAttachment a;
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  a.filename = name ? valid_text(name) : "attachment";
  // Asks for the header itself, so that a part declaring no type is stored as
  // application/octet-stream and judged by its file name.
  if (!g_mime_object_get_header(part, "Content-Type")) {
    a.content_type = "application/octet-stream";
  } else {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    const char* media = g_mime_content_type_get_media_type(type);
    const char* sub = g_mime_content_type_get_media_subtype(type);
    a.content_type = valid_text(media);
    if (sub && *sub) a.content_type += "/" + valid_text(sub);
  }
  // Checked before content_of, so the content of an unsupported part is never decoded or copied.
  if (!is_supported_attachment(a.content_type, a.filename)) return;
  a.bytes = content_of(GMIME_PART(part));
  walk->message->attachments.push_back(std::move(a));
}

}  // namespace

std::string received_at_text(int year, int month, int day, int hour, int minute, int second,
                             int offset_minutes) {
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, hour, minute, second);
  if (offset_minutes == 0) return out + "Z";
  // The sign is written apart from the digits: -30 minutes divided by 60 is 0, which would lose
  // the minus of "-00:30".
  const int a = std::abs(offset_minutes);
  return out + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', a / 60, a % 60);
}

// Looks at line starts alone and knows no boundaries, so a text line such as "--" and the closing
// delimiters of nested multiparts count too. With the bound at 1000, 1001 such lines pass and the
// 1002nd ends the scan.
bool has_too_many_parts(std::string_view raw) {
  std::size_t openings = 0;
  for (std::size_t at = 0; at < raw.size();) {
    // One line more for the closing delimiter of the outer multipart.
    if (raw.compare(at, 2, "--") == 0 && ++openings > kMaxMimeParts + 1) return true;
    const auto end = raw.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

std::optional<FetchedMessage> parse_message(std::string_view raw, std::uint32_t uid) {
  if (has_too_many_parts(raw)) return std::nullopt;
  init_gmime();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return std::nullopt;
  FetchedMessage out;
  out.uid = uid;
  out.sender = first_address(g_mime_message_get_from(message.get()));
  // The address did not go through valid_text, so it gets the same repair here.
  if (!core::is_valid_utf8(out.sender)) out.sender = core::utf8_lossy(out.sender);
  out.subject = valid_text(g_mime_message_get_subject(message.get()));
  out.received_at = date_text(message.get());
  Walk walk{&out};
  g_mime_message_foreach(message.get(), visit, &walk);
  return out;
}

}  // namespace korvanta::mailbox
