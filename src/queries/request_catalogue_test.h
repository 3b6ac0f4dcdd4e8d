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

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace korvanta::queries::golden {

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

std::string expand_kind(std::string_view k);
std::string expand_table(std::string_view table);

void check_description(const DescriptionRow& row);
void check_array_form(const ArrayRow& row);

}  // namespace korvanta::queries::golden

#define KORVANTA_GOLDEN_FAMILY(Family, descriptions, arrays)                                 \
  namespace korvanta::queries::golden {                                                      \
  class Family##Descriptions : public ::testing::TestWithParam<DescriptionRow> {};           \
  TEST_P(Family##Descriptions, MatchTheTable) { check_description(GetParam()); }             \
  INSTANTIATE_TEST_SUITE_P(Records, Family##Descriptions, ::testing::ValuesIn(descriptions), \
                           [](const auto& info) { return std::string(info.param.name); });   \
  class Family##ArrayForms : public ::testing::TestWithParam<ArrayRow> {};                   \
  TEST_P(Family##ArrayForms, ShortExactAndOverLong) { check_array_form(GetParam()); }        \
  INSTANTIATE_TEST_SUITE_P(Records, Family##ArrayForms, ::testing::ValuesIn(arrays),         \
                           [](const auto& info) { return std::string(info.param.name); });   \
  }
