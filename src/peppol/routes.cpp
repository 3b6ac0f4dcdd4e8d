#include "peppol/routes.h"

#include "core/xml_scan.h"
#include "http/multipart.h"
#include "peppol/upload.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::peppol {

namespace {

// The file of the form: the content and file name of its last part named "file"; none when it
// has no such part. Other parts are passed over unread.
struct Upload {
  std::string_view content;  // a view into the request's body
  std::optional<std::string> file_name;
};

core::Result<std::optional<Upload>> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  if (!form) return core::fail(core::DomainError::validation(std::string(http::kInvalidBoundaryText)));
  std::optional<Upload> upload;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        if (part.field.name == "file") upload = Upload{part.data, std::move(part.field.file_name)};
        return http::FormStep::Next;
      },
      [](std::string text) { return core::DomainError::import_error("multipart: " + text); }));
  return upload;
}

http::Response too_large() {
  return http::Response::text(413, "Failed to buffer the request body: length limit exceeded");
}

core::Result<http::Response> upload(const routes::Call& call, const queries::CompanyQuery&) {
  if (http::body_too_large(call.request)) return too_large();
  KORVANTA_TRY(file, read_upload(call.request));
  if (!file) return core::fail(core::DomainError::validation("error.peppol.no_file"));
  if (file->content.size() > kUploadLimit) return too_large();

  // The bytes as they came, before a text that is not UTF-8 is decoded (which would turn a
  // UTF-16 byte-order mark into replacement characters): a NUL byte or an opening in UTF-16 or
  // UTF-32 is refused as every outside document's is (core::xml_bytes_refusal).
  if (auto refusal = core::xml_bytes_refusal(file->content))
    return core::fail(core::DomainError::validation(
        "error.peppol.parse|" + ubl::UblError{ubl::UblError::Kind::Xml, *refusal}.display()));
  std::string converted;
  const std::string_view text = decode_document(file->content, converted);
  auto invoice = ubl::parse_invoice(text);
  if (!invoice)
    return core::fail(core::DomainError::validation("error.peppol.parse|" + invoice.error().display()));

  db::Pool& pool = call.state.pool;
  const auto match = match_supplier(pool, call.company, *invoice);
  KORVANTA_TRY(accounts, draft_accounts(pool, call.company, *invoice));
  return http::Response::json(
      200, proposal_json(file->file_name, std::move(*invoice), match, accounts, text));
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const routes::RouteSettings upload_settings{
      .body_limit = kUploadLimit + kFormRoom,
      .rate_limit = routes::RateLimit{"peppol_upload", "error.peppol.rate_limited"}};
  // Reading the company's incoming invoices is reading its mailbox.
  return routes::table(state, {routes::form_route<queries::CompanyQuery>(routes::post<queries::CompanyQuery>(
                                  "/upload", routes::key("mailbox.read"), upload, upload_settings))});
}

}  // namespace korvanta::peppol
