#pragma once
// Response compression (br, gzip, deflate) chosen from accept-encoding; used for static and
// documentation responses only.

#include <memory>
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
// Compressing a response takes two steps, so that callers can keep compressed bodies: the
// encoding res is to be sent in (adding "vary" when its body qualifies), and the swap of the body.
std::optional<Encoding> response_encoding(const Request& req, Response& res);
void set_encoded_body(Response& res, Encoding e, std::shared_ptr<const std::string> packed);

}  // namespace korvanta::http
