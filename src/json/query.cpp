#include "json/query.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/assert.h"
#include "core/encoding.h"
#include "core/text.h"
#include "json/reader.h"

namespace korvanta::json {

std::string form_decode(std::string_view text) {
  std::string bytes = core::percent_decode(text, /*plus_as_space=*/true);
  if (core::is_valid_utf8(bytes)) return bytes;
  return core::utf8_lossy(bytes);
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view piece : core::split(query, '&')) {
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) out.emplace_back(form_decode(piece), std::string());
    else out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
  }
  return out;
}

QueryParamMap read_query_map(std::string_view query) {
  QueryParamMap out;
  for (auto& [k, v] : query_pairs(query)) out[std::move(k)] = std::move(v);
  return out;
}

bool query_int(std::string_view text, std::int64_t min, std::uint64_t max, std::int64_t& out,
               std::string& fault) {
  if (text.empty()) {
    fault = "cannot parse integer from empty string";
    return false;
  }
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (digits[0] == '-' && min < 0) {
    negative = true;
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    fault = "invalid digit found in string";
    return false;
  }
  // Digits left to right; the first fault met decides.
  std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : max;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      fault = "invalid digit found in string";
      return false;
    }
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (limit - d) / 10) {
      fault = negative ? "number too small to fit in target type"
                       : "number too large to fit in target type";
      return false;
    }
    v = v * 10 + d;
  }
  out = negative ? (v == limit && limit == (std::uint64_t{1} << 63)
                        ? std::numeric_limits<std::int64_t>::min()
                        : -static_cast<std::int64_t>(v))
                 : static_cast<std::int64_t>(v);
  return true;
}

bool query_bool(std::string_view text, bool& out, std::string& fault) {
  if (text == "true") out = true;
  else if (text == "false") out = false;
  else {
    fault = "provided string was not `true` or `false`";
    return false;
  }
  return true;
}

bool read_query_record(std::string_view query, const RecordInfo& info, void* const* fields,
                       std::string& fault) {
  const std::size_t n = info.members.size();
  KORVANTA_ASSERT(n <= 256, "query record with more than 256 fields");
  std::vector<bool> given(n, false);
  for (const auto& [name, value] : query_pairs(query)) {
    std::size_t i = 0;
    while (i < n && info.members[i].name != name) ++i;
    if (i == n) continue;
    const MemberInfo& m = info.members[i];
    KORVANTA_ASSERT(m.query, "query record field of a kind a query cannot carry");
    if (given[i]) {
      fault = fmt::format("duplicate field `{}`", m.name);
      return false;
    }
    if (!m.allowed.empty() &&
        std::find(m.allowed.begin(), m.allowed.end(), value) == m.allowed.end()) {
      fault = fmt::format("{}: unknown variant `{}`, expected {}", m.name, value,
                          expected_names(m.allowed));
      return false;
    }
    if (!m.query(value, fields[i], fault)) return false;
    given[i] = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (given[i]) continue;
    const MemberInfo& m = info.members[i];
    if (m.presence == Presence::Required) {
      fault = fmt::format("missing field `{}`", m.name);
      return false;
    }
    m.settle(fields[i], m.dflt);
  }
  return true;
}

}  // namespace korvanta::json
