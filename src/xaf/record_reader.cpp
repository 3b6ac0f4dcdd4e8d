/*
 * Takes the content of one element from a pull reader whose start tag was already consumed and, on
 * success, leaves the reader just past the matching end tag. Integers are first gathered as text
 * and then checked as a whole, so a malformed number is reported after its element has been read.
 * Errors from the reader are passed on as they are.
 */
#include "xaf/record_reader.h"

#include <charconv>
#include <limits>

namespace korvanta::xaf::xml {

Status skip_element(PullReader& r) {
  // The start tag already read counts as 1: after `<a>`, the rest `<b></b></a>` takes the depth
  // through 2, 1 and 0.
  std::size_t depth = 1;
  while (depth > 0) {
    auto ev = r.next();
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == EventKind::Start) ++depth;
    else if (ev->kind == EventKind::End) --depth;
    else if (ev->kind == EventKind::Eof) return std::unexpected(Fault("unexpected end of document"));
  }
  return {};
}

std::expected<std::string, Fault> read_text(PullReader& r, const Event&) {
  std::string text;
  while (true) {
    auto ev = r.next();
    if (!ev) return std::unexpected(std::move(ev.error()));
    switch (ev->kind) {
      case EventKind::Text: text += ev->text; break;
      // Nested start tags are refused, so the first end tag is the element's own; an empty element
      // gives an empty text.
      case EventKind::End: return text;
      case EventKind::Start:
        return std::unexpected(fmt::format("unexpected start tag `<{}>` where text was expected",
                                           ev->name));
      case EventKind::Eof: return std::unexpected(Fault("unexpected end of document"));
    }
  }
}

Fault invalid_type(std::string_view text, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", quoted_string(text), expected);
}

namespace {

template <class T>
std::expected<T, Fault> read_integer(PullReader& r, const Event& start, std::string_view expected,
                                     bool allow_minus) {
  auto text = read_text(r, start);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view digits = *text;
  bool negative = false;
  // std::from_chars accepts no leading '+', so the sign comes off here. A '-' that is not allowed
  // stays and fails the digit check.
  if (!digits.empty() && (digits[0] == '+' || (allow_minus && digits[0] == '-'))) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  // Refuses blanks and a second sign as in "+-5", which std::from_chars alone would read as -5 for
  // a signed type.
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  T value{};
  if (ok) {
    // Read with the sign so that the type's minimum fits.
    std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
    // A value outside T sets ec, such as 256 for std::uint8_t.
    auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(),
                                     value);
    ok = ec == std::errc() && end == signed_text.data() + signed_text.size();
  }
  if (!ok) return std::unexpected(invalid_type(*text, expected));
  return value;
}

}  // namespace

std::expected<std::int32_t, Fault> read_i32(PullReader& r, const Event& start) {
  return read_integer<std::int32_t>(r, start, "a signed 32-bit integer", true);
}
std::expected<std::int64_t, Fault> read_i64(PullReader& r, const Event& start) {
  return read_integer<std::int64_t>(r, start, "a signed 64-bit integer", true);
}
std::expected<std::uint8_t, Fault> read_u8(PullReader& r, const Event& start) {
  return read_integer<std::uint8_t>(r, start, "an unsigned 8-bit integer", false);
}

}  // namespace korvanta::xaf::xml
