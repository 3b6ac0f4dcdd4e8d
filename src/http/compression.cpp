/*
 * Negotiates a content coding from accept-encoding and produces the matching body.
 * response_encoding rules out bodies that are small, already encoded or of an unsuitable type and
 * picks the encoding, compress turns the bytes into it, and set_encoded_body swaps the result in
 * and labels it. The caller carries the packed bytes from one step to the next. An empty string
 * from compress means failure, and set_encoded_body then leaves the response untouched.
 */
#include "http/compression.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdlib>

#include "core/text.h"

namespace korvanta::http {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The q-value of one accept-encoding item (1 when absent, 0 for malformed).
double q_value(std::string_view params) {
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view p = trim(params.substr(0, semi));
    if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      std::string v(p.substr(2));
      char* end = nullptr;
      double q = std::strtod(v.c_str(), &end);
      // The number has to fill the whole value: in "0.8x" parsing stops at the x, so the item
      // weighs 0 and is not chosen.
      if (end == v.c_str() || *end != '\0' || q < 0 || q > 1) return 0;
      return q;
    }
    // The last parameter has no semicolon after it. Leaving here matters: npos + 1 wraps to 0, so
    // remove_prefix would take nothing off and the loop would not end.
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1;
}

std::string zlib_compress(std::string_view data, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // Room for the worst case, so that the single deflate call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string{};
}

std::string brotli_compress(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  // size goes in as the capacity of out and comes back as the number of bytes written.
  if (!BrotliEncoderCompress(4, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

bool compressible(std::string_view content_type) {
  using core::starts_with_ci;
  if (starts_with_ci(content_type, "application/grpc") ||
      starts_with_ci(content_type, "text/event-stream"))
    return false;
  if (starts_with_ci(content_type, "image/")) return starts_with_ci(content_type, "image/svg+xml");
  return true;
}

}  // namespace

std::optional<Encoding> choose_encoding(std::string_view accept) {
  double best_q = 0;
  std::optional<Encoding> best;
  auto rank = [](Encoding e) { return e == Encoding::Brotli ? 0 : e == Encoding::Gzip ? 1 : 2; };
  for (std::string_view piece : core::split(accept, ',')) {
    std::string_view item = trim(piece);
    auto semi = item.find(';');
    std::string_view name = trim(item.substr(0, semi));
    double q = semi == std::string_view::npos ? 1 : q_value(item.substr(semi + 1));
    std::optional<Encoding> e;
    if (core::iequals_ascii(name, "br")) e = Encoding::Brotli;
    else if (core::iequals_ascii(name, "gzip") || core::iequals_ascii(name, "x-gzip")) e = Encoding::Gzip;
    else if (core::iequals_ascii(name, "deflate")) e = Encoding::Deflate;
    // Weight 0 means refused. For "gzip, deflate, br" gzip leads with 1, deflate ties but ranks
    // lower, and br ties with the better rank and wins.
    if (e && q > 0 && (q > best_q || (q == best_q && best && rank(*e) < rank(*best)))) {
      best_q = q;
      best = e;
    }
  }
  return best;
}

std::string compress(Encoding e, std::string_view data) {
  switch (e) {
    case Encoding::Brotli: return brotli_compress(data);
    case Encoding::Gzip: return zlib_compress(data, 15 + 16);
    // HTTP's deflate is the zlib format, hence the plain 15; adding 16, as above, asks zlib for a
    // gzip wrapper.
    case Encoding::Deflate: return zlib_compress(data, 15);
  }
  return {};
}

std::optional<Encoding> response_encoding(const Request& req, Response& res) {
  if (res.has_header("content-encoding") || res.body_size() < 32) return std::nullopt;
  if (!compressible(res.header("content-type").value_or(""))) return std::nullopt;
  // Added before the request is looked at, so a cache also learns of the variation from an answer
  // sent uncompressed.
  res.add_header("vary", "accept-encoding");
  auto accept = req.header("accept-encoding");
  if (!accept) return std::nullopt;
  return choose_encoding(*accept);
}

void set_encoded_body(Response& res, Encoding e, std::shared_ptr<const std::string> packed) {
  if (!packed || packed->empty()) return;  // the encoder failed: the plain body stays
  res.set_shared_body(std::move(packed));
  res.set_header("content-encoding",
                 e == Encoding::Brotli ? "br" : e == Encoding::Gzip ? "gzip" : "deflate");
}

}  // namespace korvanta::http
