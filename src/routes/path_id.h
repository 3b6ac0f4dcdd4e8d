#pragma once
// A path parameter that names a row by a signed 64-bit number. Any other text is refused as the
// frame refuses a path it cannot read: status 400 with a plain-text body.

#include <charconv>
#include <cstdint>
#include <expected>
#include <string_view>

#include <fmt/format.h>

#include "http/response.h"
#include "routes/route.h"

namespace korvanta::routes {

inline std::expected<std::int64_t, http::Response> path_i64(const Call& call,
                                                            std::string_view name = "id") {
  const std::string_view text = call.request.param(name).value_or("");
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(http::Response::text(
        400, fmt::format("Invalid URL: Cannot parse `{}` to a `i64`", text)));
  return id;
}

}  // namespace korvanta::routes
