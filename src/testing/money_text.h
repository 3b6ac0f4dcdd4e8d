#pragma once
// An amount of a JSON answer (a decimal text or a number) as text with two decimals, the way
// figures worked out by hand are written; "-0.00" is "0.00". Test binaries only.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanta::testing {

inline std::string money_text(const nlohmann::ordered_json& v) {
  double d = 0;
  if (v.is_string()) d = std::stod(v.get<std::string>());
  else if (v.is_number()) d = v.get<double>();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return std::string(buf) == "-0.00" ? "0.00" : buf;
}

}  // namespace korvanta::testing
