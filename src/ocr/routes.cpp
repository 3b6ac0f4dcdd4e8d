/*
 * Answers the HTTP calls for receipt OCR: its status, the extraction of an upload and a company's
 * supplier rules. The table at the end binds each path to a handler, to a permission key or the
 * reason for having none, and to its settings. Status and extraction first take a ticket for OCR
 * work and hold it until they return. Learning and listing normalise the supplier name, while
 * dismissing and deleting look up the pattern exactly as it was sent.
 */
#include "ocr/routes.h"

#include "routes/identity.h"
#include "core/date.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "documents/service.h"
#include "http/multipart.h"
#include "http/rate_limiter.h"
#include "ocr/engine.h"
#include "ocr/extract.h"
#include "ocr/matching.h"
#include "ocr/ocr_records.h"
#include "ocr/query_records.h"
#include "ocr/rule_repository.h"
#include "ocr/work_share.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::ocr {

// With no version found, `installed` stays false and `version` absent, while the program and
// languages still show what is configured.
struct StatusAnswer {
  bool enabled = false;
  std::string binary;
  std::string languages;
  bool installed = false;
  std::optional<std::string> version;
};
// `supplier_pattern` is the normal form the rule was stored under, which is the text that
// dismissing or deleting it has to send.
struct LearnAnswer {
  std::string status;
  std::string supplier_pattern;
};
struct DismissAnswer {
  std::string status;
  std::string dismissed_at;
};
struct StatusOnly {
  std::string status;
};

}  // namespace korvanta::ocr

namespace korvanta {
template <>
inline constexpr auto json::schema<ocr::StatusAnswer> = json::record(
    "StatusAnswer", json::req(&ocr::StatusAnswer::enabled, "enabled"),
    json::req(&ocr::StatusAnswer::binary, "binary"),
    json::req(&ocr::StatusAnswer::languages, "languages"),
    json::req(&ocr::StatusAnswer::installed, "installed"),
    json::opt(&ocr::StatusAnswer::version, "version"));
template <>
inline constexpr auto json::schema<ocr::LearnAnswer> =
    json::record("LearnAnswer", json::req(&ocr::LearnAnswer::status, "status"),
                 json::req(&ocr::LearnAnswer::supplier_pattern, "supplier_pattern"));
template <>
inline constexpr auto json::schema<ocr::DismissAnswer> =
    json::record("DismissAnswer", json::req(&ocr::DismissAnswer::status, "status"),
                 json::req(&ocr::DismissAnswer::dismissed_at, "dismissed_at"));
template <>
inline constexpr auto json::schema<ocr::StatusOnly> =
    json::record("StatusOnly", json::req(&ocr::StatusOnly::status, "status"));
}  // namespace korvanta

namespace korvanta::ocr {

namespace {

// The rule routes and the extraction work on the company named, as given; the authentication
// layer has checked the caller's access to it.
const routes::RouteSettings kAsNamed{.company_guard = false};

// The version probe runs the OCR program: it takes a ticket of the share as any OCR work does.
// The answer is a StatusAnswer.
core::Result<http::Response> status(const routes::Call& call) {
  db::Pool& pool = call.state.pool;
  StatusAnswer out;
  // Only the exact text "true" switches OCR on; a setting that was never stored counts as "false".
  out.enabled = db::get_setting(pool, "default", "ocr_enabled", "false") == "true";
  out.binary = engine_settings(pool).program;
  out.languages = db::get_setting(pool, "default", "ocr_languages", "nld+eng");
  // The ticket lives to the end of the function, so it covers the version probe below. When none
  // is free the caller gets the busy answer and none of the settings read above.
  const auto ticket = start_ocr_work(ocr_asker(call));
  if (!ticket) return ocr_busy_answer();
  // A probe that gives no version is no error here: the answer is still a 200, with `installed`
  // false.
  if (auto v = engine::tesseract_version(out.binary)) {
    out.installed = true;
    out.version = std::move(*v);
  }
  return http::Response::json(200, json::to_text(out));
}

// The first field with data; a file name given by a field before it counts too.
core::Result<Upload> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  const std::string malformed(http::kMalformedText);
  if (!form) return core::fail(core::DomainError::import_error("upload error: " + malformed));
  // This name stands when no part read carries a file name.
  Upload upload{"upload.png", {}};
  bool found = false;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        // Answered as the upload's name: made valid UTF-8 first.
        if (part.field.file_name) upload.filename = core::utf8_lossy(*part.field.file_name);
        // Checked per part, before its data is taken: exactly kMaxUploadBytes passes, one byte
        // more is refused.
        if (part.data.size() > documents::kMaxUploadBytes)
          return core::fail(core::DomainError::validation(std::string(documents::kTooLargeText)));
        if (part.data.empty()) return http::FormStep::Next;
        // The upload must not outlive the request; extract_route uses it while the call still
        // holds that request.
        upload.bytes = part.data;  // a view into the request's body
        found = true;
        return http::FormStep::Stop;
      },
      [&](std::string) {
        // The form reader's own message is dropped. A body over the limit also ends up here, so it
        // is asked about first; otherwise the user would be told of a malformed upload instead of
        // one that is too large.
        if (http::body_too_large(request))
          return core::DomainError::validation(std::string(documents::kTooLargeText));
        return core::DomainError::import_error("upload error: " + malformed);
      }));
  // Reached with no parts at all and also when every part was empty.
  if (!found) return core::fail(core::DomainError::import_error("No file uploaded"));
  return upload;
}

// The checks run from setting to ticket to rate limit, and only then is the form read. Each one
// returns early, so a refused call does no parsing and starts no engine.
core::Result<http::Response> extract_route(const routes::Call& call,
                                           const queries::CompanyQuery&) {
  db::Pool& pool = call.state.pool;
  if (db::get_setting(pool, "default", "ocr_enabled", "false") != "true")
    return core::fail(core::DomainError::validation("error.ocr.disabled"));
  // Held while the engines run (waiting for a PDF reader, the programs, the service call); a
  // refusal costs the caller none of its extractions.
  const auto ticket = start_ocr_work(ocr_asker(call));
  if (!ticket) return ocr_busy_answer();
  // True means the caller is over the limit. The call is recorded before the upload is read, so a
  // malformed or empty upload uses up one extraction too.
  if (call.state.action_limiter->check_and_record(routes::rate_limit_subject(call.request),
                                                  "ocr_extract"))
    return core::fail(core::DomainError::rate_limited("error.ocr.rate_limited"));
  KORVANTA_TRY(upload, read_upload(call.request));
  KORVANTA_TRY(answer, extract(pool, call.company, upload));
  return http::Response::json(200, json::to_text(answer));
}

core::Result<LearnAnswer> learn(const routes::Call& call, const routes::None&,
                                const LearnBody& body) {
  // The test is on the normal form, so a supplier name that normalises to nothing is refused
  // rather than stored under an empty pattern. The account is trimmed for the test only and stored
  // as given.
  const std::string pattern = normalize_supplier(body.supplier);
  if (pattern.empty() || core::trim(body.account_id).empty())
    return core::fail(core::DomainError::validation("supplier + account_id required"));
  // The values fill LearnedRule by position. Its first three fields are all strings, so a swapped
  // pair would still compile.
  KORVANTA_CHECK(learn_rule(
      call.state.pool, {call.company, pattern, body.account_id, body.vat_rate, body.relation_id}));
  return LearnAnswer{"learned", pattern};
}

core::Result<RuleList> list_route(const routes::Call& call, const SupplierQuery& query) {
  KORVANTA_TRY(items, list_rules(call.state.pool, call.company));
  // An absent supplier and one that normalises to nothing both mean no filter, and the whole list
  // is returned.
  const std::string filter = normalize_supplier(query.supplier.value_or(""));
  if (!filter.empty())
    std::erase_if(items, [&](const RuleItem& r) {
      // A rule stays when either text contains the other. With the filter "shell station", the
      // pattern "shell" stays because the filter contains it; with the filter "shell", the pattern
      // "shell station" stays as well; "esso" goes in both cases. The order of list_rules is kept.
      return r.supplier_pattern.find(filter) == std::string::npos &&
             filter.find(r.supplier_pattern) == std::string::npos;
    });
  return RuleList{std::move(items)};
}

core::Result<DismissAnswer> dismiss(const routes::Call& call, const routes::None&,
                                    const DismissRuleBody& body) {
  if (core::trim(body.supplier_pattern).empty())
    return core::fail(core::DomainError::validation("supplier_pattern required"));
  // Taken once, so the time answered is the very text stored in the row.
  const std::string at = core::rfc3339_utc(core::now());
  KORVANTA_TRY(changed, dismiss_rule(call.state.pool, call.company, body.supplier_pattern, at));
  // Zero means that this company has no rule with that exact pattern. A rule already dismissed
  // still matches and gets the new time.
  if (changed == 0)
    return core::fail(core::DomainError::not_found("OCR rule", body.supplier_pattern));
  return DismissAnswer{"dismissed", at};
}

core::Result<StatusOnly> delete_route(const routes::Call& call, const SupplierPatternQuery& query) {
  // An absent and an empty pattern are refused alike, before the database is touched.
  if (!query.supplier_pattern || query.supplier_pattern->empty())
    return core::fail(core::DomainError::validation("supplier_pattern required"));
  KORVANTA_TRY(deleted, delete_rule(call.state.pool, call.company, *query.supplier_pattern));
  // Deleting the same rule a second time ends here, since its row is gone.
  if (deleted == 0)
    return core::fail(core::DomainError::not_found("OCR rule", *query.supplier_pattern));
  return StatusOnly{"deleted"};
}

}  // namespace

// Handlers that return a ready http::Response are wrapped in `answering` to name their answer
// type; the others return the record itself. The body limit of /extract is 1 MiB above the largest
// file, leaving room for the multipart boundaries and headers, so a file of exactly the permitted
// size can still reach the check in read_upload.
http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::answering<StatusAnswer>(
              routes::get("/status", routes::no_key("reports the installation's OCR program"),
                          status, {.company_guard = false})),
          routes::answering<ExtractAnswer>(
              routes::form_route<queries::CompanyQuery>(routes::post<queries::CompanyQuery>(
                  "/extract", routes::no_key("stores nothing; limited per caller"),
                  extract_route,
                  {.company_guard = false,
                   .body_limit = documents::kMaxUploadBytes + 1024 * 1024}))),
          // The company of a body passes the company guard.
          routes::post<routes::None, LearnBody>("/learn", routes::key("ledger.manage"), learn),
          routes::get<SupplierQuery>("/rules", routes::no_key("every member reads them"),
                                     list_route,
                                     kAsNamed),
          routes::del<SupplierPatternQuery>("/rules", routes::key("ledger.manage"),
                                            delete_route, kAsNamed),
          routes::post<routes::None, DismissRuleBody>("/rules/dismiss",
                                                      routes::key("ledger.manage"), dismiss),
      });
}

}  // namespace korvanta::ocr
