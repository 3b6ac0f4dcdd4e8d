#pragma once
// Response compression (br, gzip, deflate) chosen from accept-encoding; used for static and
// documentation responses only.

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

enum class Encoding { Brotli, Gzip, Deflate };

// The encoding to use for an accept-encoding value (highest q; br, gzip, deflate on ties).
std::optional<Encoding> choose_encoding(std::string_view accept_encoding);
std::string compress(Encoding e, std::string_view data);
// Compresses res in place when the request accepts it and the content type qualifies.
void compress_response(const Request& req, Response& res);

}  // namespace korvanta::http
