/*
 * Pairs a plain record with the JSON schema that names its four fields; a member added to the
 * record needs its own entry in the schema to appear in the answer.
 */
#pragma once
// The answer of the accountant e-mail.

#include <cstdint>
#include <string>

#include "json/record.h"

namespace korvanta::exports {

struct EmailAnswer {
  std::string status = "sent";
  std::string to;
  std::string filename;
  std::int64_t size_bytes = 0;
};

}  // namespace korvanta::exports

namespace korvanta {
template <>
inline constexpr auto json::schema<exports::EmailAnswer> = json::record(
    "EmailAnswer", json::req(&exports::EmailAnswer::status, "status"),
    json::req(&exports::EmailAnswer::to, "to"),
    json::req(&exports::EmailAnswer::filename, "filename"),
    json::req(&exports::EmailAnswer::size_bytes, "size_bytes"));
}  // namespace korvanta
