#pragma once
// The query-string reader: application/x-www-form-urlencoded pairs read into a query record
// declared with json::schema (kinds: text, i32, i64, u32, u8, boolean, optional of these).

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.h"

namespace korvanta::json {

// A refused query string: status 400, content type "text/plain; charset=utf-8".
struct QueryRefusal {
  int status = 400;
  std::string text;  // "Failed to deserialize query string: " and the fault text
};

// The decoded pairs of the raw query string (the part after "?"), in order. Decoding never
// fails: "+" is a space, %XX a byte, invalid UTF-8 becomes U+FFFD.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);
// One "+"/"%" decoding step of a name or value.
std::string form_decode(std::string_view text);

// Every parameter; of a repeated name the last value counts.
using QueryParamMap = std::map<std::string, std::string>;
QueryParamMap read_query_map(std::string_view query);

// The type-independent reading; fault is the fault text on false.
bool read_query_record(std::string_view query, const RecordInfo& info, void* const* fields,
                       std::string& fault);

// Reads record T from the raw query string (the part after "?", not decoded).
template <RecordType T>
std::expected<T, QueryRefusal> read_query(std::string_view query) {
  constexpr std::size_t n = detail::member_count<T>;
  T v{};
  void* fields[n + 1];
  detail::field_ptrs(v, fields, std::make_index_sequence<n>());
  std::string fault;
  if (!read_query_record(query, record_info<T>(), fields, fault))
    return std::unexpected(QueryRefusal{400, "Failed to deserialize query string: " + fault});
  return v;
}

}  // namespace korvanta::json
