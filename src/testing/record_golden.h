#pragma once
// The golden table of the request records: one row per record with a transcription of its
// declaration (members, kinds, presence, defaults) and, for the array form, one row per record
// with a complete array, the number of elements that may not be left off and the position named
// when one of them is missing. The transcription is written in a short notation, expanded here:
//
//   "Name N | member kind presence | ..."
//
// kinds: s (text), i64, i32, u8, u32, f64, bool, dec, date, json, [k] (list), {Rec} (record),
// <Enum>, ^Union (tagged union), (k,k) (pair); presence: req, opt, tail (optional, may be left
// off in the array form), def <compact JSON>, clear, clear_tail; a trailing "omit" marks a
// member that is left out when written without a value.
//
// The catalogue rows of the query records, stored records, tagged unions and enumerations: a
// declaration's description against its transcription, query records in the catalogue's own
// notation ("Name: `year` int32, required; ...", catalogue_form).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace korvanta::testing::golden {

struct DescriptionRow {
  const char* name;
  std::string (*describe)();
  const char* table;
};

// The outcome of reading one JSON text as a record.
struct Outcome {
  bool ok = false;
  json::FaultClass cls = json::FaultClass::Syntax;
  std::string message;  // the fault's message alone, or the record written back when it reads
  std::string path;
  std::string length_text;  // "struct Name with N elements"
};

template <class T>
Outcome read_as(std::string_view text) {
  Outcome o;
  o.length_text = json::record_info<T>().length_text();
  auto v = json::read_prefix<T>(text);
  if (!v) {
    o.cls = v.error().cls;
    o.message = v.error().message;
    o.path = v.error().path_text();
    return o;
  }
  o.ok = true;
  o.message = json::to_text(*v);
  return o;
}

struct ArrayRow {
  const char* name;
  Outcome (*read)(std::string_view);
  const char* full;      // a complete array of every member
  std::size_t required;  // elements that may not be left off
  std::size_t short_at;  // the position named when the last required element is missing
  const char* shortest;  // the record read from the required elements alone ("": not checked)
  int empty_at = -1;     // the position named for an empty array (-1: not checked)
};

// Names the row in test listings instead of dumping its bytes.
inline void PrintTo(const DescriptionRow& row, std::ostream* os) { *os << row.name; }
inline void PrintTo(const ArrayRow& row, std::ostream* os) { *os << row.name; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

inline std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// How a description names a Decimal member.
inline constexpr std::string_view kDecimal = "a Decimal type representing a fixed-point number";

inline std::string expand_kind(std::string_view k);

inline std::string expand_member(std::string_view spec) {
  auto words = split(spec, ' ');
  if (words.size() < 3) return fmt::format("<bad member spec: {}>", spec);
  std::string_view name = words[0], presence = words[2];
  std::string kind = expand_kind(words[1]);
  bool omit = words.back() == "omit";
  std::string line;
  if (presence == "req")
    line = fmt::format("{}: {}, required", name, kind);
  else if (presence == "opt")
    line = fmt::format("{}: optional {}, optional", name, kind);
  else if (presence == "tail")
    line = fmt::format("{}: optional {}, optional, may be left off", name, kind);
  else if (presence == "def" && words.size() >= 4)
    line = fmt::format("{}: {}, default {}", name, kind, words[3]);
  else if (presence == "clear")
    line = fmt::format("{}: clearable {}, clearable", name, kind);
  else if (presence == "clear_tail")
    line = fmt::format("{}: clearable {}, clearable, may be left off", name, kind);
  else
    return fmt::format("<bad presence: {}>", spec);
  if (omit) line += ", left out when absent";
  return line;
}

inline std::string expand_kind(std::string_view k) {
  if (k.size() >= 2 && k.front() == '[' && k.back() == ']')
    return "list of " + expand_kind(k.substr(1, k.size() - 2));
  if (k.size() >= 2 && k.front() == '{' && k.back() == '}')
    return "struct " + std::string(k.substr(1, k.size() - 2));
  if (k.size() >= 2 && k.front() == '<' && k.back() == '>')
    return "enum " + std::string(k.substr(1, k.size() - 2));
  if (!k.empty() && k.front() == '^') return "internally tagged enum " + std::string(k.substr(1));
  if (k.size() >= 2 && k.front() == '(' && k.back() == ')') {
    auto parts = split(k.substr(1, k.size() - 2), ',');
    if (parts.size() == 2)
      return "pair of " + expand_kind(parts[0]) + " and " + expand_kind(parts[1]);
  }
  if (k == "s") return "a string";
  if (k == "bool") return "a boolean";
  if (k == "dec") return std::string(kDecimal);
  if (k == "date") return "a formatted date string";
  if (k == "json") return "any valid JSON value";
  if (k == "i64" || k == "i32" || k == "u8" || k == "u32" || k == "f64") return std::string(k);
  return fmt::format("<bad kind: {}>", k);
}

inline std::string expand_table(std::string_view table) {
  auto parts = split(table, '|');
  auto head = split(parts[0], ' ');
  if (head.size() != 2) return fmt::format("<bad head: {}>", parts[0]);
  std::string out =
      fmt::format("struct {} with {} element{}", head[0], head[1], head[1] == "1" ? "" : "s");
  for (std::size_t i = 1; i < parts.size(); ++i) out += "\n  " + expand_member(parts[i]);
  return out;
}

inline void check_description(const DescriptionRow& row) {
  EXPECT_EQ(row.describe(), expand_table(row.table));
}

inline std::string prefix(const nlohmann::ordered_json& elements, std::size_t n,
                          bool extra = false) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += elements[i].dump();
  }
  if (extra) out += n ? ",null" : "null";
  return out + "]";
}

inline std::string too_short(std::size_t at, const std::string& length_text) {
  return fmt::format("invalid length {}, expected {}", at, length_text);
}

inline void check_array_form(const ArrayRow& row) {
  auto elements = nlohmann::ordered_json::parse(row.full);
  ASSERT_TRUE(elements.is_array());
  const std::size_t n = elements.size();
  ASSERT_LE(row.required, n);

  // Exact: every member given.
  Outcome full = row.read(row.full);
  EXPECT_TRUE(full.ok) << full.path << ": " << full.message;
  EXPECT_NE(full.length_text.find(fmt::format(" with {} element", n)), std::string::npos)
      << "the full array of the row has " << n << " elements: " << full.length_text;

  // Over-long: one element more is a syntax fault of the record itself.
  Outcome over = row.read(prefix(elements, n, true));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.cls, json::FaultClass::Syntax);
  EXPECT_EQ(over.message, "trailing characters");
  EXPECT_EQ(over.path, "");

  // Shortest: the elements that may not be left off; the rest take their array defaults.
  Outcome shortest = row.read(prefix(elements, row.required));
  EXPECT_TRUE(shortest.ok) << shortest.path << ": " << shortest.message;
  if (*row.shortest) {
    EXPECT_EQ(shortest.message, row.shortest);
  }

  // Short: one required element missing.
  if (row.required > 0) {
    Outcome short_one = row.read(prefix(elements, row.required - 1));
    EXPECT_FALSE(short_one.ok);
    EXPECT_EQ(short_one.cls, json::FaultClass::Data);
    EXPECT_EQ(short_one.message, too_short(row.short_at, short_one.length_text));
    EXPECT_EQ(short_one.path, "");
  }
  if (row.empty_at >= 0) {
    Outcome empty = row.read("[]");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.message, too_short(static_cast<std::size_t>(row.empty_at), empty.length_text));
  }
}

// ---- the catalogue rows

struct CatalogueRow {
  std::string described;
  std::string expected;
};

// A query record's description in the catalogue's notation: "Name: `field` kind, presence; ...".
inline std::string catalogue_form(const std::string& described) {
  std::istringstream in(described);
  std::string line, out;
  std::getline(in, line);  // "struct Name with N elements"
  const std::string name = line.substr(7, line.find(' ', 7) - 7);
  out = name + ":";
  std::size_t count = 0;
  while (std::getline(in, line)) {
    auto colon = line.find(": ");
    std::string field = line.substr(2, colon - 2);
    std::string rest = line.substr(colon + 2);
    auto comma = rest.find(", ");
    std::string kind = rest.substr(0, comma), presence = rest.substr(comma + 2);
    if (kind.starts_with("optional ")) kind = kind.substr(9);
    if (kind == "a string")
      kind = "text";
    else if (kind == "a boolean")
      kind = "boolean";
    else if (kind == "i32")
      kind = "int32";
    else if (kind == "i64")
      kind = "int64";
    else if (kind == "u32")
      kind = "uint32";
    else if (kind == "u8")
      kind = "uint8";
    if (presence == "default \"\"") presence = "default the empty text";
    out += (count++ ? "; `" : " `") + field + "` " + kind + ", " + presence;
  }
  EXPECT_TRUE(described.starts_with("struct " + name + " with " + std::to_string(count) +
                                    (count == 1 ? " element\n" : " elements\n")))
      << described;
  return out;
}

inline void check_catalogue(const std::vector<CatalogueRow>& rows) {
  for (const auto& row : rows) EXPECT_EQ(row.described, row.expected);
}

}  // namespace korvanta::testing::golden

// The two suites of one area's rows, in the namespace where it stands.
#define KORVANTA_GOLDEN_FAMILY(Family, descriptions, arrays)                                   \
  class Family##Descriptions                                                                   \
      : public ::testing::TestWithParam<::korvanta::testing::golden::DescriptionRow> {};       \
  TEST_P(Family##Descriptions, MatchTheTable) {                                                \
    ::korvanta::testing::golden::check_description(GetParam());                                \
  }                                                                                            \
  INSTANTIATE_TEST_SUITE_P(Records, Family##Descriptions, ::testing::ValuesIn(descriptions),   \
                           [](const auto& info) { return std::string(info.param.name); });     \
  class Family##ArrayForms                                                                     \
      : public ::testing::TestWithParam<::korvanta::testing::golden::ArrayRow> {};             \
  TEST_P(Family##ArrayForms, ShortExactAndOverLong) {                                          \
    ::korvanta::testing::golden::check_array_form(GetParam());                                 \
  }                                                                                            \
  INSTANTIATE_TEST_SUITE_P(Records, Family##ArrayForms, ::testing::ValuesIn(arrays),           \
                           [](const auto& info) { return std::string(info.param.name); });
