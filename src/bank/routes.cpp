#include "bank/routes.h"

#include "bank/import.h"
#include "bank/query_records.h"
#include "http/multipart.h"
#include "json/body.h"
#include "routes/route.h"

namespace korvanta::bank {
namespace {

// The largest statement file taken.
constexpr std::size_t kUploadLimit = 50 * 1024 * 1024;

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// Every part of the form, whatever its name, in arrival order: the bytes appended to one
// buffer, the last part's file name kept.
core::Result<Upload> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  if (!form) return core::fail(import_error("Upload error: " + std::string(http::kInvalidBoundaryText)));
  Upload up;
  while (true) {
    auto field = form->next_field();
    if (!field) return core::fail(import_error("Upload error: " + field.error()));
    if (!*field) break;
    up.file_name = (*field)->file_name.value_or("");
    while (true) {
      auto piece = form->read_chunk();
      if (!piece) return core::fail(import_error("Read error: " + piece.error()));
      if (piece->empty()) break;
      up.bytes.append(*piece);
    }
  }
  return up;
}

core::Result<BankStatementFile> parse_statement(const routes::Call& call,
                                                const BankImportQuery& query) {
  KORVANTA_TRY(upload, read_upload(call.request));
  return import_statement(call.state.pool, call.company, query, std::move(upload));
}

// An upload route: a body that is no multipart form, or one beyond the upload limit, is refused
// before the guards as the body readers refuse (400 or 413, plain text).
routes::RouteRow form_route(routes::RouteRow row) {
  row.bind = [bind = std::move(row.bind)](const state::AppState& state, routes::Permission p,
                                          routes::RouteSettings s) -> http::Handler {
    return [inner = bind(state, p, s)](http::Request& req) -> http::Response {
      if (auto form = http::MultipartReader::open(req); !form) return std::move(form.error());
      if (auto body = req.body(); !body && body.error() == http::BodyError::TooLarge)
        return routes::to_response(json::BodyRejection::too_large());
      return inner(req);
    };
  };
  return row;
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state, {
                 form_route(routes::post<BankImportQuery>("/parse", routes::key("bank.import"),
                                                          parse_statement,
                                                          {.body_limit = kUploadLimit})),
             });
}

}  // namespace korvanta::bank
