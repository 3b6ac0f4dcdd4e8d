#pragma once
// Outside parties' JSON (a service's answer, or the stored copy of one) read into a value with
// the nesting bound the request bodies have. The library reads a value of any depth, but copying,
// comparing or writing one out recurses once a level, so a value nested deeply enough stops the
// process. Here the depth is counted while the value is built, without recursion, and the reading
// stops at the first container past the bound, before anything deeper is built: a value that
// reads here can be copied and written out safely.

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/reader.h"

namespace korvanta::json {

struct OutsideBounds {
  // Containers open at once: 128 reads, 129 does not.
  int depth = Reader::kDefaultBudget;
  // Entries of any one list (an OCR answer's lines); more refuses the whole value.
  std::size_t list_entries = std::numeric_limits<std::size_t>::max();
  // A fractional number kept as the characters it was written with, in a binary value (which no
  // JSON text can give otherwise), for readers of amounts that a double would round.
  bool keep_fraction_text = false;
};

// Why a text does not read: the library's own description of a syntax fault, "nested deeper
// than 128 levels" or "a list holds more than 10000 entries" (with the bounds given).
struct OutsideFault {
  enum class Kind { Syntax, TooDeep, TooManyEntries };
  Kind kind = Kind::Syntax;
  std::string text;
};

// The value of the whole text (whitespace around it allowed), or why it does not read.
// J is nlohmann::json or nlohmann::ordered_json.
template <class J>
std::expected<J, OutsideFault> parse_bounded(std::string_view text, OutsideBounds bounds = {});

extern template std::expected<nlohmann::json, OutsideFault> parse_bounded<nlohmann::json>(
    std::string_view, OutsideBounds);
extern template std::expected<nlohmann::ordered_json, OutsideFault>
parse_bounded<nlohmann::ordered_json>(std::string_view, OutsideBounds);

}  // namespace korvanta::json
