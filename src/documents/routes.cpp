#include "documents/routes.h"

#include "core/text.h"
#include "documents/file_names.h"
#include "documents/query_records.h"
#include "documents/service.h"
#include "http/multipart.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::documents {

namespace {

// Room for the form's framing and for fields after the document, which are not read.
constexpr std::size_t kFormRoom = 1024 * 1024;

// Only the first field is read, whatever its name.
core::Result<UploadAnswer> upload(const routes::Call& call, const TransactionQuery& query) {
  auto form = http::MultipartReader::open(call.request);
  if (!form) return core::fail(core::DomainError::import_error(std::string(http::kMalformedText)));
  std::optional<http::FormPart> first;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        first = std::move(part);
        return http::FormStep::Stop;
      },
      [&](std::string) {
        if (http::body_too_large(call.request))
          return core::DomainError::validation(std::string(kTooLargeText));
        return core::DomainError::import_error(std::string(http::kMalformedText));
      }));
  if (!first) return core::fail(core::DomainError::import_error("No file uploaded"));
  if (first->data.size() > kMaxUploadBytes)
    return core::fail(core::DomainError::validation(std::string(kTooLargeText)));
  // The names come from the client: made valid UTF-8 before they are stored, so that every
  // answer that shows them can be written.
  return store(call.state.pool,
               Upload{call.company, query.transaction_id,
                      core::utf8_lossy(first->field.file_name.value_or("document")),
                      core::utf8_lossy(first->field.content_type.value_or("application/octet-stream")),
                      first->data});
}

core::Result<DocumentList> list_route(const routes::Call& call,
                                          const TransactionQuery& query) {
  return list(call.state.pool, call.company, query.transaction_id);
}

// The type comes from the stored bytes, never from what the uploader claimed: a browser shows
// what it is told, on this server's origin. Bytes of no known format are only offered for
// saving, and whatever is shown runs sandboxed.
core::Result<http::Response> download(const routes::Call& call,
                                      const queries::IdCompanyQuery& query) {
  KORVANTA_TRY(content, open(call.state.pool, call.company, query.id.value_or("")));
  http::Response res(200);
  const auto type = signature_media_type(content.head);
  res.set_header("content-type", std::string(type.value_or("application/octet-stream")));
  res.set_header("content-disposition", std::string(type ? "inline" : "attachment") +
                                            "; filename=\"" +
                                            sanitize_file_name(content.filename) + "\"");
  res.set_header("content-security-policy", "sandbox");
  if (content.file)
    res.set_file_body(std::move(content.file));
  else
    res.set_shared_body(std::make_shared<const std::string>(std::move(content.data)));
  return res;
}

core::Result<DeleteAnswer> delete_route(const routes::Call& call,
                                           const queries::IdCompanyQuery& query) {
  KORVANTA_CHECK(remove(call.state.pool, call.company, query.id.value_or("")));
  return DeleteAnswer{"deleted"};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          // The authentication layer has checked the query's company; it is used as given.
          routes::get<TransactionQuery>("/", routes::no_key("every member of the company"),
                                        list_route, {.company_guard = false}),
          routes::form_route<TransactionQuery>(routes::post<TransactionQuery>(
              "/", routes::key_or("booking.update", "client.upload"), upload,
              {.body_limit = kMaxUploadBytes + kFormRoom})),
          routes::get<queries::IdCompanyQuery>("/download", routes::no_key("as the list"),
                                               download),
          routes::del<queries::IdCompanyQuery>("/delete", routes::key("booking.update"),
                                               delete_route),
      });
}

}  // namespace korvanta::documents
