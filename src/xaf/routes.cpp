#include "xaf/routes.h"

#include <fmt/format.h>

#include "core/date.h"
#include "http/multipart.h"
#include "json/body.h"
#include "periods/period_of_date.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/identity.h"
#include "routes/route.h"
#include "state/archive_share.h"
#include "xaf/answer_records.h"
#include "xaf/export.h"
#include "xaf/import.h"
#include "xaf/import_data.h"
#include "xaf/query_records.h"
#include "xaf/repository.h"

namespace korvanta::xaf {

namespace {

// Audit files of a large administration run to tens of megabytes.
constexpr std::size_t kUploadLimit = 100 * 1024 * 1024;
// The form's framing around the file.
constexpr std::size_t kFormRoom = 64 * 1024;

constexpr routes::RateLimit limit(std::string_view action) {
  return {action, "error.xaf.rate_limited"};
}

// Bytes of a form's parts in order: the data of one part alone stays a view into the request's
// body (valid during the request), the data of several are joined in a copy.
class Gathered {
 public:
  void add(std::string_view piece) {
    if (joined_.empty() && view_.empty()) {
      view_ = piece;
      return;
    }
    if (!view_.empty()) {
      joined_.assign(view_);
      view_ = {};
    }
    joined_.append(piece);
  }
  std::string_view data() const { return joined_.empty() ? view_ : std::string_view(joined_); }

 private:
  std::string joined_;
  std::string_view view_;
};

// The uploaded file: the parts named "file" when the form has any, all parts otherwise, their
// bytes joined in order.
core::Result<Gathered> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  if (!form)
    return core::fail(core::DomainError::import_error(
        fmt::format("Failed to read upload: {}", http::kInvalidBoundaryText)));
  Gathered named, all;
  bool has_named = false;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        const bool is_file = part.field.name == "file";
        has_named = has_named || is_file;
        (is_file ? named : all).add(part.data);
        return http::FormStep::Next;
      },
      [](std::string text) {
        return core::DomainError::import_error(fmt::format("Failed to read upload: {}", text));
      }));
  if (has_named) return named;
  return all;
}

bool too_large(http::Request& request) {
  auto body = request.body();
  return !body && body.error() == http::BodyError::TooLarge;
}

core::Result<XafImportData> read_auditfile(http::Request& request) {
  KORVANTA_TRY(upload, read_upload(request));
  if (upload.data().empty())
    return core::fail(core::DomainError::import_error("No file uploaded"));
  return parse_auditfile(upload.data());
}

// An import writes master data as well as bookings; a company that does not exist yet is
// created, which is the installation's administration.
constexpr routes::Permission kImportInto[] = {routes::key("booking.create"),
                                              routes::key("ledger.manage")};
constexpr routes::Permission kImportCreating[] = {
    routes::key("booking.create"), routes::key("ledger.manage"),
    routes::installation_key("admin.companies")};
constexpr routes::Permission kImportKeys[] = {routes::all_of(kImportInto),
                                              routes::all_of(kImportCreating)};

core::Result<routes::Permission> import_key(const routes::Call& call, const routes::None&) {
  KORVANTA_TRY(exists, storage::company_exists(call.state.pool, call.company));
  return exists ? kImportKeys[0] : kImportKeys[1];
}

core::Result<http::Response> import_file(const routes::Call& call,
                                         const OpeningBalanceModeQuery& query) {
  if (too_large(call.request)) return routes::to_response(json::BodyRejection::too_large());
  KORVANTA_TRY(data, read_auditfile(call.request));
  KORVANTA_TRY(answer, import_auditfile(call.state.pool, call.company, data,
                                        query.opening_balance_mode.value_or("keep_existing"),
                                        call.caller.user_id));
  return http::Response::json(200, json::to_text(answer));
}

core::Result<http::Response> peek(const routes::Call& call, const queries::CompanyQuery&) {
  if (too_large(call.request)) return routes::to_response(json::BodyRejection::too_large());
  KORVANTA_TRY(data, read_auditfile(call.request));
  PeekAnswer a;
  a.fiscal_year = data.header.fiscalYear;
  if (auto year = file_fiscal_year(data)) a.import_fiscal_year = year->year;
  a.company_name = data.company_name;
  a.start_date = data.header.startDate;
  a.end_date = data.header.endDate;
  a.transactions = static_cast<std::int64_t>(data.transactions.size());
  a.ledger_accounts = static_cast<std::int64_t>(data.ledger_accounts.size());
  a.relations = static_cast<std::int64_t>(data.relations.size());
  return http::Response::json(200, json::to_text(a));
}

core::Result<http::Response> export_file(const routes::Call& call, const YearQuery& query) {
  // An archive build: it takes a ticket of the share the exports' builds take.
  KORVANTA_TRY(ticket, state::start_archive_build(
                           call.user().value_or(routes::rate_limit_subject(call.request))));
  const core::Date today = core::today_local();
  KORVANTA_TRY(year,
               periods::storage::year_or_current(call.state.pool, call.company, query.year, today));
  KORVANTA_TRY(file, export_auditfile(call.state.pool, call.company, year, today));
  // The file goes out from disk: the answer holds no more of it than the piece being sent.
  http::Response res(200);
  res.set_file_body(std::move(file));
  res.set_header("Content-Type", "application/xml; charset=utf-8");
  res.set_header("Content-Disposition",
                 attachment_header(fmt::format("{}_{}.xaf", call.company, year)));
  return res;
}

}  // namespace

std::string attachment_header(std::string_view file_name) {
  std::string name;
  for (char c : file_name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != 9) || b == 127) return "attachment";
    if (c != '"') name.push_back(c);
  }
  return fmt::format("attachment; filename=\"{}\"", name);
}

http::Router routes(const state::AppState& state) {
  // An import may make the company it names; its file is looked at before that company exists.
  const routes::RouteSettings upload{.body_limit = kUploadLimit + kFormRoom,
                                     .rate_limit = limit("xaf_import"),
                                     .company_may_be_new = true};
  const routes::RouteSettings peek_upload{.body_limit = kUploadLimit + kFormRoom,
                                          .rate_limit = limit("xaf_peek"),
                                          .company_may_be_new = true};
  return routes::table(
      state,
      {
          routes::answering<ImportAnswer>(
              routes::form_route<OpeningBalanceModeQuery>(routes::post<OpeningBalanceModeQuery>(
                  "/import", routes::one_of(kImportKeys), routes::key_by(import_key),
                  import_file, upload))),
          routes::answering<PeekAnswer>(
              routes::form_route<queries::CompanyQuery>(routes::post<queries::CompanyQuery>(
                  "/peek", routes::no_key("reads the upload only; it stores nothing"), peek,
                  peek_upload))),
          routes::get<YearQuery>("/export", routes::key("report.export"), export_file,
                                 {.rate_limit = limit("xaf_export")}),
      });
}

}  // namespace korvanta::xaf
