/*
 * Gathers one form field piece by piece, as a view while there is a single piece and as an owned
 * copy from the second on, and tells whether a body was refused for its size.
 */
#include "documents/form_part.h"

#include "http/multipart.h"

namespace korvanta::documents {

std::expected<PartData, std::string> read_part(http::MultipartReader& form, std::size_t limit) {
  PartData out;
  std::size_t total = 0;
  while (true) {
    auto piece = form.read_chunk(limit + 1);
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (piece->empty()) break;
    total += piece->size();
    if (total > limit) {
      out.too_large_ = true;
      out.owned_.clear();
      out.view_ = {};
      return out;
    }
    if (++out.pieces_ == 1) {
      out.view_ = *piece;
    } else {
      // The first piece is copied only now; bytes() changes over to owned_ at the same count.
      if (out.pieces_ == 2) out.owned_.assign(out.view_);
      out.owned_.append(*piece);
    }
  }
  return out;
}

bool body_too_large(http::Request& request) {
  if (!request.body_read()) return false;
  auto body = request.body();
  return !body && body.error() == http::BodyError::TooLarge;
}

}  // namespace korvanta::documents
