#include "mailbox/routes.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "documents/file_names.h"
#include "http/workers.h"
#include "state/app_state.h"
#include "mailbox/answers.h"
#include "mailbox/mailbox_records.h"
#include "mailbox/poll.h"
#include "mailbox/poll_guard.h"
#include "mailbox/process.h"
#include "mailbox/repository.h"
#include "queries/query_records.h"
#include "routes/path_id.h"
#include "routes/route.h"

namespace korvanta::mailbox {

namespace {

using routes::Call;

std::expected<std::int64_t, http::Response> path_id(const Call& call) {
  return routes::path_i64(call);
}

// No control bytes but the tab: what may stand in a header value as it is.
bool header_safe(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return false;
  }
  return true;
}

core::Status check_requirement(const FilterBody& body) {
  const auto& r = body.require_attachment;
  if (r != "any" && r != "yes" && r != "no")
    return core::fail(core::DomainError::validation("error.invalid_attachment_req"));
  return {};
}

// A failed statement as the route's own Storage error ("filter create: {}"). SQLite's result
// code stays with it: it tells a missing company or a duplicate from a failure.
core::DomainError labelled(std::string_view label, core::DomainError e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>())
    return core::DomainError::storage(fmt::format("{}: {}", label, s->text), s->code);
  return e;
}
template <class T>
core::Result<T> labelled(std::string_view label, core::Result<T> r) {
  if (r) return r;
  return core::fail(labelled(label, std::move(r.error())));
}

// ---- filters

core::Result<FilterList> list_filters(const Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(items, labelled("filters list", list_filter_rows(call.state.pool, call.company)));
  return FilterList{std::move(items)};
}

core::Result<CreatedFilter> create_filter(const Call& call, const routes::None&,
                                          const FilterBody& body) {
  KORVANTA_CHECK(check_requirement(body));
  KORVANTA_TRY(id, labelled("filter create", insert_filter(call.state.pool, call.company, body)));
  return CreatedFilter{id};
}

core::Result<http::Response> update_filter(const Call& call, const routes::None&,
                                           const FilterBody& body) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_CHECK(check_requirement(body));
  if (auto ok = update_filter_row(call.state.pool, call.company, *id, body); !ok)
    return core::fail(labelled("filter update", std::move(ok.error())));
  return http::Response::json(200, json::to_text(StatusAnswer{"ok"}));
}

core::Result<http::Response> delete_filter(const Call& call, const queries::CompanyQuery&) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  if (auto ok = delete_filter_row(call.state.pool, call.company, *id); !ok)
    return core::fail(labelled("filter delete", std::move(ok.error())));
  return http::Response::json(200, json::to_text(StatusAnswer{"ok"}));
}

// ---- polling

// A poll or test that may not start now, in the shape of every error answer. Neither waits: the
// company's own poll is running (409), or the workers that may wait on mail servers are all
// waiting (503), and the caller is told at once.
http::Response refused(PollRefusal why) {
  if (why == PollRefusal::CompanyBusy)
    return http::Response::json(409, R"({"error":"a poll is already running",)"
                                     R"("error_key":"error.mailbox.poll_running",)"
                                     R"("error_params":{}})");
  http::Response res =
      http::Response::json(503, R"({"error":"too many mailbox connections at once; try again )"
                                R"(shortly","error_key":"error.mailbox.busy","error_params":{}})");
  res.set_header("retry-after", "30");
  return res;
}

core::Result<http::Response> poll_now(const Call& call, const routes::None&, const PollNowBody&) {
  auto ticket = start_poll(call.company, http::current_worker_count());
  if (!ticket) return refused(ticket.error());
  KORVANTA_TRY(answer,
               poll_company(call.state.pool, state::master_key_of(call.state), call.company));
  return http::Response::json(200, json::to_text(answer));
}

core::Result<http::Response> test_connection_route(const Call& call, const routes::None&,
                                                   const PollNowBody&) {
  auto ticket = start_poll(call.company, http::current_worker_count());
  if (!ticket) return refused(ticket.error());
  KORVANTA_CHECK(
      test_connection(call.state.pool, state::master_key_of(call.state), call.company));
  return http::Response::json(200, json::to_text(StatusAnswer{"ok"}));
}

// ---- messages

core::Result<MessageList> list_messages(const Call& call, const queries::StatusQuery& q) {
  const std::string status = q.status.value_or("pending");
  KORVANTA_TRY(items, list_message_rows(call.state.pool, call.company, status));
  return MessageList{std::move(items), status};
}

core::Result<http::Response> dismiss_message(const Call& call, const queries::CompanyQuery&) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_TRY(changed, set_dismissed(call.state.pool, call.company, *id));
  if (!changed)
    return core::fail(core::DomainError::not_found("MailboxMessage", std::to_string(*id)));
  return http::Response::json(200, json::to_text(DismissAnswer{"dismissed", *id}));
}

// Neither refusal waits: another call processes the message (409, as a second poll is
// answered), or the share of OCR work is taken (503, as an extraction past it).
core::Result<http::Response> process_route(const Call& call, const queries::CompanyQuery&) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_TRY(outcome, process_message(call.state.pool, call.company, *id, ocr::ocr_asker(call)));
  if (auto* answer = std::get_if<std::string>(&outcome))
    return http::Response::json(200, std::move(*answer));
  if (std::get<ProcessRefusal>(outcome) == ProcessRefusal::OcrBusy) return ocr::ocr_busy_answer();
  return http::Response::json(409, R"({"error":"the message is being processed",)"
                                   R"("error_key":"error.mailbox.processing",)"
                                   R"("error_params":{}})");
}

// The stored bytes as they came; what a browser might render runs sandboxed on this origin.
core::Result<http::Response> download_attachment(const Call& call, const queries::CompanyQuery&) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_TRY(found, attachment_of_company(call.state.pool, call.company, *id));
  if (!found)
    return core::fail(core::DomainError::not_found("MailboxAttachment", std::to_string(*id)));
  http::Response res(200);
  res.set_header("content-type", header_safe(found->content_type) ? found->content_type
                                                                  : "application/octet-stream");
  std::string disposition =
      fmt::format("attachment; filename=\"{}\"", documents::sanitize_file_name(found->filename));
  res.set_header("content-disposition",
                 header_safe(disposition) ? std::move(disposition) : std::string("attachment"));
  res.set_header("content-security-policy", "sandbox");
  res.set_body(std::move(found->bytes));
  return res;
}

constexpr routes::RouteSettings kQueryCompany{.company_guard = false};

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          // The authentication layer has checked the query's company; it is used as given.
          routes::get<queries::StatusQuery>(
              "/messages", routes::no_key("every member of the company sees its intake queue"),
              list_messages, kQueryCompany),
          routes::post<queries::CompanyQuery>("/messages/:id/dismiss",
                                              routes::key("mailbox.read"), dismiss_message),
          // Processing takes a message out of the pending inbox, as dismissing does.
          routes::post<queries::CompanyQuery>("/messages/:id/process",
                                              routes::key("mailbox.read"), process_route),
          routes::get<queries::CompanyQuery>("/attachments/:id", routes::no_key("as the list"),
                                             download_attachment),
          // Both refuse at once, without waiting, while the company's poll runs or while the
          // share of the workers that may wait on mail servers is taken.
          routes::answering<PollAnswer>(routes::post<routes::None, PollNowBody>(
              "/poll-now", routes::key("mailbox.read"), poll_now)),
          routes::answering<StatusAnswer>(routes::post<routes::None, PollNowBody>(
              "/test-connection", routes::key("mailbox.read"), test_connection_route)),
          routes::get<queries::CompanyQuery>(
              "/filters", routes::no_key("every member of the company reads its filters"),
              list_filters, kQueryCompany),
          routes::post<routes::None, FilterBody>("/filters", routes::key("mailbox.read"),
                                                 create_filter),
          routes::put<routes::None, FilterBody>("/filters/:id", routes::key("mailbox.read"),
                                                update_filter),
          routes::del<queries::CompanyQuery>("/filters/:id", routes::key("mailbox.read"),
                                             delete_filter, kQueryCompany),
      });
}

}  // namespace korvanta::mailbox
