#pragma once
// The IMAP reader's framing: responses read off the connection line by line, each line with
// the literals it announces, within bounds of size; and the items of a line (atoms, strings,
// NIL, lists) read from it. What the commands make of them is imap.cpp's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/imap_connection.h"

namespace korvanta::mailbox::imap_wire {

// A literal of a response: its bytes, or, for one larger than the message limit, only its size
// (the bytes were read and dropped).
struct Literal {
  std::string bytes;
  std::uint64_t refused = 0;
};

// One response line with the literals it carried, in order; each literal stands in `text` as
// its "{n}" marker.
struct Line {
  std::string text;
  std::vector<Literal> literals;
};

// A parsed item of a response: an atom (numbers included), a string (quoted or literal), NIL
// or a parenthesised list. `refused`: the size of a literal beyond the message limit, whose
// bytes are not kept.
struct Item {
  enum class Type { Atom, String, Nil, List } type = Type::Atom;
  std::string text;
  std::vector<Item> list;
  std::uint64_t refused = 0;
};

// Lists nested deeper than this refuse the response: no FETCH item we ask for comes near it,
// and each level costs a frame of the reader's recursion.
constexpr std::size_t kMaxListDepth = 64;

// Reads the items of a line; the literals' bytes move into them.
class Tokens {
 public:
  Tokens(Line& line, std::size_t from) : line_(line), pos_(from) {}

  // Whether reading stopped at a list nested deeper than kMaxListDepth.
  bool too_deep() const { return too_deep_; }

  // The items up to `close` (0: to the end of the line), which is passed over; none when the
  // line ends first or an item does not read.
  std::optional<std::vector<Item>> items_until(char close);

 private:
  void skip_spaces();
  std::optional<Item> next();

  Line& line_;
  std::size_t pos_;
  std::size_t literal_ = 0;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

// Decimal numbers without sign or blank, the whole text.
bool parse_u32(std::string_view s, std::uint32_t& out);
bool parse_u64(std::string_view s, std::uint64_t& out);

// The literal size a line ends with ("{123}" or "{123+}"), if any.
std::optional<std::uint64_t> literal_size(std::string_view line);

// The responses of one connection, read through a buffer of its own.
class ResponseReader {
 public:
  explicit ResponseReader(TlsConnection& conn) : conn_(conn) {}

  // One response line with its literals. What is kept of a response is bounded: room for the
  // message limit and the framing around it; a server that sends more (many literals on one
  // line, or a line without end) is not read on. A literal larger than the message limit is
  // read and dropped as it arrives, whatever size the server announced for the message before,
  // so that the rule holds for the bytes themselves; its size stays for the caller to refuse.
  // `message_limit` is the largest message a literal may carry.
  std::expected<Line, std::string> read_line(Clock::time_point deadline,
                                             std::uint64_t message_limit);

 private:
  TlsConnection& conn_;
  std::string buffer_;
  std::size_t scan_ = 0;
};

}  // namespace korvanta::mailbox::imap_wire
