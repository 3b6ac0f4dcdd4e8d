/*
 * Serves the portal's HTTP routes by handing each call's pool, company and decoded input to a
 * service function and wrapping the JSON text that comes back in a 200 answer. Errors travel as
 * `core::Result` through the KORVANTA_TRY and KORVANTA_CHECK macros, so a handler stops at its
 * first failed step. The tables at the end bind method, path and permission key to a handler. The
 * question routes carry no key there, and their handlers test permissions themselves before they
 * read or write a thread. The upload handler is the exception in shape: it reads a form part by
 * part into one transaction.
 */
#include "portal/routes.h"

#include <nlohmann/json.hpp>

#include "audit/audit_log.h"
#include "core/text.h"
#include "http/multipart.h"
#include "permissions/guards.h"
#include "portal/service.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/path_id.h"
#include "routes/route.h"

namespace korvanta::portal {

namespace {

using routes::Call;

// 25 MiB: 25 * 1024 * 1024 = 26,214,400 bytes. A part of exactly this size still passes, since the
// check uses `>`.
constexpr std::size_t kMaxPartBytes = 26'214'400;
// Only non-empty parts count, so the twenty-first of those is the one refused.
constexpr std::size_t kMaxParts = 20;
// Room for one part at the limit and more besides; a larger body is refused by the frame.
constexpr std::size_t kUploadBodyLimit = 2 * kMaxPartBytes + 1024 * 1024;

// The text must already be serialized JSON; it goes out as the body, not as a JSON string.
http::Response json_answer(std::string text) { return http::Response::json(200, std::move(text)); }

// `f` takes the row id and gives a `Result` with the JSON text. It runs before this returns, so
// the callers' lambdas can capture their locals by reference. When the path holds no valid id, `f`
// never runs and the id's error is the answer.
template <class F>
core::Result<http::Response> with_id(const Call& call, F&& f) {
  auto id = routes::path_i64(call);
  if (!id) return std::move(id.error());
  KORVANTA_TRY(text, f(*id));
  return json_answer(std::move(text));
}

// ---- client portal

core::Result<http::Response> dashboard_route(const Call& call, const queries::CompanyQuery&) {
  // Nothing to unwrap here: `dashboard()` has no error to give, since it turns failed reads into
  // zeros and an empty list.
  return json_answer(dashboard(call.state.pool, call.company));
}

core::Result<http::Response> transactions_route(const Call& call, const PagedFilterQuery& q) {
  KORVANTA_TRY(text, client_transactions(call.state.pool, call.company, q));
  return json_answer(std::move(text));
}

core::Result<http::Response> toggle_route(const Call& call, const queries::CompanyQuery&) {
  return with_id(call, [&](std::int64_t id) { return toggle_private(call.state.pool, call.company, id); });
}

// Order matters: the parts go into the batch one by one, the commit follows the last part, and the
// audit entry follows the commit. A return before the commit drops the batch, and with it the
// files added so far.
core::Result<http::Response> upload_route(const Call& call, const queries::CompanyQuery&) {
  auto form = http::MultipartReader::open(call.request);
  if (!form) return std::move(form.error());
  // A call without a user uploads as "client"; the same text goes into the messages and the audit
  // entry.
  const std::string sender = call.user().value_or("client");
  // Each part goes into the batch as it is read; only the request's body holds the data.
  std::optional<UploadBatch> batch;
  // Serves three ends: the list in the answer, the count behind the part limit and the count in
  // the audit entry.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  auto add = [&](http::FormPart& part) -> core::Result<http::FormStep> {
    if (part.data.size() > kMaxPartBytes)
      return core::fail(core::DomainError::validation("error.client.upload_too_large"));
    // A file input left blank arrives as an empty part. It is skipped without using up one of the
    // allowed files.
    if (part.data.empty()) return http::FormStep::Next;
    if (files.size() == kMaxParts)
      return core::fail(core::DomainError::validation("error.client.too_many_files"));
    // Opened at the first usable part, because opening begins a write transaction; a form with no
    // file in it never takes the write lock.
    if (!batch) {
      KORVANTA_TRY(opened, UploadBatch::open(call.state.pool, call.company, sender));
      batch.emplace(std::move(opened));
    }
    // Made valid UTF-8 before they are stored: the answer and the intake queue (whose subject
    // names the file) show them.
    UploadFile file{core::utf8_lossy(part.field.file_name.value_or("upload.bin")),
                    core::utf8_lossy(part.field.content_type.value_or("application/octet-stream")),
                    part.data};
    // `file.bytes` only views the part's data, so the bytes have to be stored within this call.
    // The list below keeps their number, not the view.
    KORVANTA_TRY(id, batch->add(file));
    files.push_back(
        {{"message_id", id}, {"filename", file.filename}, {"bytes", file.bytes.size()}});
    return http::FormStep::Next;
  };
  // The last argument turns the reader's own error text into a domain error. A body over the limit
  // gets the same key as a single oversized part, so the client sees one message for both.
  KORVANTA_CHECK(http::read_form(*form, add, [&](std::string text) {
    if (http::body_too_large(call.request))
      return core::DomainError::validation("error.client.upload_too_large");
    return core::DomainError::import_error("Upload error: " + text);
  }));
  // Also reached when the form had parts but each of them was empty.
  if (!batch) return core::fail(core::DomainError::validation("error.client.no_files"));
  // The audit entry goes through the pool, outside the batch's transaction. Written only after a
  // successful commit, it never reports an upload that was rolled back.
  KORVANTA_CHECK(batch->commit());
  audit::write_entry(call.state.pool, call.company, "client_upload", "mailbox", sender,
                     "count=" + std::to_string(files.size()));
  nlohmann::ordered_json out;
  out["status"] = "uploaded";
  // Moves the list away, so the audit entry above has to take its count first.
  out["files"] = std::move(files);
  return json_answer(out.dump());
}

// ---- question threads

// Any of the keys in the company; an API key counts as its user in its company.
core::Status any_key(const Call& call, std::initializer_list<std::string_view> keys) {
  // Stops at the first key that is granted. The errors of the refused keys are dropped, and the
  // caller gets one general refusal if none fits.
  for (auto key : keys)
    if (permissions::require_permission(call.state, call.caller, call.company, key)) return {};
  return core::fail(core::DomainError::access_denied("error.permission_denied"));
}

// For handlers that need a named user: as the author of a message, as the one who resolves a
// thread, or for the role lookup in `accountant()`.
core::Result<std::string> caller_user(const Call& call) {
  auto user = call.user();
  if (!user) return core::fail(core::DomainError::auth_failed("error.unauthorized"));
  return *user;
}

core::Result<http::Response> messages_route(const Call& call, const queries::CompanyQuery&) {
  KORVANTA_CHECK(any_key(call, {"client.view", "report.view"}));
  return with_id(call, [&](std::int64_t id) { return question_messages(call.state.pool, call.company, id); });
}

core::Result<http::Response> post_route(const Call& call, const routes::None&,
                                        const PostMessageBody& body) {
  // One of these is enough, so a client who may only view can still ask and answer questions.
  KORVANTA_CHECK(any_key(call, {"client.view", "booking.review", "booking.update", "booking.create"}));
  auto id = routes::path_i64(call);
  if (!id) return std::move(id.error());
  KORVANTA_TRY(user, caller_user(call));
  KORVANTA_TRY(text, post_question(call.state.pool, call.company, *id, user, body.body));
  return json_answer(std::move(text));
}

// Resolving and reopening are the accountant's: the role in this company and the review key.
core::Status accountant(const Call& call, const std::string& user) {
  // Both conditions must hold. The role is tested first, so a client gets the message about
  // resolving even when the review key is also missing.
  if (!is_accountant(call.state.pool, call.company, user))
    return core::fail(core::DomainError::access_denied("error.question.client_cannot_resolve"));
  return permissions::require_permission(call.state, call.caller, call.company, "booking.review");
}

core::Result<http::Response> resolve_route(const Call& call, const queries::CompanyQuery&) {
  // Needed before the check, which looks up the role by user; `resolve_thread` is also given the
  // user, while `reopen_thread` is not.
  KORVANTA_TRY(user, caller_user(call));
  KORVANTA_CHECK(accountant(call, user));
  return with_id(call, [&](std::int64_t id) { return resolve_thread(call.state.pool, call.company, id, user); });
}

core::Result<http::Response> reopen_route(const Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(user, caller_user(call));
  KORVANTA_CHECK(accountant(call, user));
  return with_id(call, [&](std::int64_t id) { return reopen_thread(call.state.pool, call.company, id); });
}

core::Result<http::Response> threads_route(const Call& call, const queries::StatusQuery& q) {
  KORVANTA_CHECK(any_key(call, {"client.view", "report.view"}));
  // A view into `q.status`, which lives until the handler returns; an absent status stays empty
  // and the service picks the default.
  std::optional<std::string_view> status;
  if (q.status) status = *q.status;
  KORVANTA_TRY(text, question_threads(call.state.pool, call.company, status));
  return json_answer(std::move(text));
}

// ---- time entries

core::Result<http::Response> entries_route(const Call& call, const RecapQuery& q) {
  KORVANTA_TRY(text, list_time_entries(call.state.pool, call.company, q));
  return json_answer(std::move(text));
}

core::Result<http::Response> summary_route(const Call& call, const RecapQuery& q) {
  KORVANTA_TRY(text, time_summary(call.state.pool, call.company, q));
  return json_answer(std::move(text));
}

core::Result<http::Response> create_entry_route(const Call& call, const routes::None&,
                                                const CreateEntryBody& body) {
  std::optional<std::string_view> user;
  // Keeps the user's text alive: `user` is only a view into it and would dangle over a temporary.
  // Without a user the entry is created with none.
  const auto who = call.user();
  if (who) user = *who;
  KORVANTA_TRY(text, create_time_entry(call.state.pool, call.company, user, body));
  return json_answer(std::move(text));
}

core::Result<http::Response> delete_entry_route(const Call& call, const queries::CompanyQuery&) {
  return with_id(call, [&](std::int64_t id) { return delete_time_entry(call.state.pool, call.company, id); });
}

}  // namespace

// The keys stand in the table here, and the handlers make no permission check of their own; a
// route added to this table needs its key named.
http::Router client_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<queries::CompanyQuery>("/dashboard", routes::key("client.view"),
                                             dashboard_route),
          routes::get<PagedFilterQuery>("/transactions", routes::key("client.view"),
                                        transactions_route),
          routes::post<queries::CompanyQuery>("/transactions/:id/toggle-private",
                                              routes::key("client.tag_private"), toggle_route),
          routes::form_route<queries::CompanyQuery>(routes::post<queries::CompanyQuery>(
              "/upload", routes::key("client.upload"), upload_route,
              {.body_limit = kUploadBodyLimit,
               .spool_body = true,  // up to 20 receipts of 25 MiB arrive in a file, not memory
               .rate_limit = routes::RateLimit{"client_upload",
                                               "error.client.upload_rate_limited"}})),
      });
}

// The text given to `no_key` tells where the check happens instead. It enforces nothing, so the
// checks in the handlers must stay.
http::Router question_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<queries::CompanyQuery>(
              "/", routes::no_key("client.view or report.view, tried in the handler"),
              messages_route),
          routes::post<routes::None, PostMessageBody>(
              "/", routes::no_key("one of four keys in the body's company, tried in the handler"),
              post_route),
          routes::post<queries::CompanyQuery>(
              "/resolve",
              routes::no_key("the accountant's role and booking.review, in the handler"),
              resolve_route),
          routes::post<queries::CompanyQuery>("/reopen", routes::no_key("as resolve"),
                                              reopen_route),
      });
}

// A table of its own because the list spans the company's bookings and hangs under a prefix
// without a booking id.
http::Router question_thread_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<queries::StatusQuery>("/threads", routes::no_key("as the messages"),
                                                   threads_route),
             });
}

// Reading is open to callers of the company, while creating and deleting entries take the review
// key.
http::Router time_entry_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<RecapQuery>("/", routes::no_key("every caller admitted to the company"),
                                  entries_route),
          routes::get<RecapQuery>("/summary", routes::no_key("as the list"), summary_route),
          routes::post<routes::None, CreateEntryBody>("/", routes::key("booking.review"),
                                                      create_entry_route),
          routes::del<queries::CompanyQuery>("/:id", routes::key("booking.review"),
                                             delete_entry_route),
      });
}

}  // namespace korvanta::portal
