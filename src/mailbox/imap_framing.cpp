/*
 * Turns the bytes of an IMAP connection into response lines, and a line's text into a tree of
 * items. ResponseReader gathers text pieces and literals into one Line, keeping bytes past a
 * line's end in its buffer for the next call. Tokens then walks that text, taking the literals in
 * the order their markers appear. Since it moves their bytes out, a Line can be tokenised only
 * once. Lists are read by items_until and next calling each other.
 */
#include "mailbox/imap_framing.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace korvanta::mailbox::imap_wire {

// "12a" fails because parsing stops before the end, yet `out` already holds 12: use it only on
// true. A number too big for the type fails as well.
bool parse_u32(std::string_view s, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}
bool parse_u64(std::string_view s, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// The literal size a line ends with ("{123}" or "{123+}"), if any.
std::optional<std::uint64_t> literal_size(std::string_view line) {
  if (!line.ends_with('}')) return std::nullopt;
  const auto open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  // For "{123+}" this cuts out "123+", and the plus goes next; "{}" leaves nothing and fails to
  // parse.
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (digits.ends_with('+')) digits.remove_suffix(1);
  std::uint64_t n = 0;
  if (!parse_u64(digits, n)) return std::nullopt;
  return n;
}

std::optional<std::vector<Item>> Tokens::items_until(char close) {
  std::vector<Item> out;
  while (true) {
    skip_spaces();
    if (pos_ >= line_.text.size()) {
      if (close == 0) return out;
      return std::nullopt;
    }
    const char c = line_.text[pos_];
    if (c == close) {
      ++pos_;
      return out;
    }
    auto item = next();
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
}

void Tokens::skip_spaces() {
  while (pos_ < line_.text.size() && line_.text[pos_] == ' ') ++pos_;
}

// Needs `pos_` inside the text, which items_until checks before each call.
std::optional<Item> Tokens::next() {
  const std::string& t = line_.text;
  const char c = t[pos_];
  Item item;
  if (c == '(') {
    // `depth_` counts the lists already open, so the 64th level still reads and the 65th is
    // refused.
    if (depth_ >= kMaxListDepth) {
      too_deep_ = true;
      return std::nullopt;
    }
    ++pos_;
    ++depth_;
    auto list = items_until(')');
    --depth_;
    if (!list) return std::nullopt;
    item.type = Item::Type::List;
    item.list = std::move(*list);
    return item;
  }
  if (c == '"') {
    ++pos_;
    item.type = Item::Type::String;
    while (pos_ < t.size() && t[pos_] != '"') {
      // An escaped character is taken as it stands, so \" does not end the string.
      if (t[pos_] == '\\' && pos_ + 1 < t.size()) ++pos_;
      item.text += t[pos_++];
    }
    if (pos_ >= t.size()) return std::nullopt;
    ++pos_;
    return item;
  }
  if (c == '{') {
    const auto end = t.find('}', pos_);
    if (end == std::string::npos || literal_ >= line_.literals.size()) return std::nullopt;
    pos_ = end + 1;
    item.type = Item::Type::String;
    Literal& literal = line_.literals[literal_++];
    item.text = std::move(literal.bytes);
    item.refused = literal.refused;
    return item;
  }
  // An atom; brackets (BODY[]) may hold blanks.
  int depth = 0;
  const std::size_t start = pos_;
  while (pos_ < t.size()) {
    const char d = t[pos_];
    if (d == '[') ++depth;
    if (d == ']') --depth;
    // BODY[HEADER.FIELDS (FROM)] thus stays one atom.
    if (depth <= 0 && (d == ' ' || d == ')' || d == '(')) break;
    ++pos_;
  }
  item.text = t.substr(start, pos_ - start);
  // A stray ')' gives an empty atom; failing here keeps items_until from looping without progress.
  if (item.text.empty()) return std::nullopt;
  if (item.text == "NIL") item.type = Item::Type::Nil;
  return item;
}

std::expected<Line, std::string> ResponseReader::read_line(Clock::time_point deadline,
                                                          std::uint64_t message_limit) {
  const std::uint64_t limit = message_limit + 1024 * 1024;
  const auto too_large = [&] {
    return std::unexpected(fmt::format("response of more than {} bytes exceeds the limit", limit));
  };
  Line line;
  std::uint64_t taken = 0;  // the bytes of this response read so far
  while (true) {
    auto end = buffer_.find("\r\n", scan_);
    while (end == std::string::npos) {
      if (taken + buffer_.size() > limit) return too_large();
      // The last byte may be a CR whose LF is still to come, so the next search starts on it.
      scan_ = buffer_.size() > 0 ? buffer_.size() - 1 : 0;
      if (auto e = conn_.read_some(buffer_, deadline)) return std::unexpected(*e);
      end = buffer_.find("\r\n", scan_);
    }
    if (taken + end > limit) return too_large();
    std::string piece = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    scan_ = 0;
    taken += end + 2;
    line.text += piece;
    // Looks at the new piece, not `line.text`: after a literal followed by a bare CRLF, the text
    // would still end in the old marker.
    auto size = literal_size(piece);
    if (!size) return line;
    Literal literal;
    const bool refused = *size > message_limit;
    if (refused) {
      literal.refused = *size;
    } else {
      // Checked before reserving; the sum cannot wrap, as the size is at most `message_limit`.
      if (taken + *size > limit) return too_large();
      literal.bytes.reserve(*size);
    }
    // Straight from the connection's chunks into the literal: the bytes are held once.
    for (std::uint64_t left = *size; left > 0;) {
      if (buffer_.empty())
        if (auto e = conn_.read_some(buffer_, deadline)) return std::unexpected(*e);
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
      if (!refused) literal.bytes.append(buffer_, 0, n);
      buffer_.erase(0, n);
      left -= n;
    }
    // Dropped bytes take no room, so they do not count towards the limit.
    if (!refused) taken += *size;
    line.literals.push_back(std::move(literal));
  }
}

}  // namespace korvanta::mailbox::imap_wire
