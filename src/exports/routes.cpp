/*
 * Answers a company's export requests: ZIP bundles to download or mail, a full export, and CSV
 * lists. The table at the end ties a path to its permission rule, an optional rate limit and a
 * handler. The ZIP handlers take a build ticket first, then build the archive, then answer with
 * the file or mail it. The CSV handlers share one function, to which they pass a list name, and
 * take no ticket. A failing step leaves the handler at once, so what follows it, such as the mail
 * or its audit row, does not happen.
 */
#include "exports/routes.h"

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "exports/answer_records.h"
#include "exports/bundle.h"
#include "exports/csv_lists.h"
#include "exports/export_records.h"
#include "exports/full_export.h"
#include "exports/query_records.h"
#include "state/app_state.h"
#include "state/archive_share.h"
#include "queries/query_records.h"
#include "routes/identity.h"
#include "routes/route.h"
#include "smtp/send_email.h"
#include "xaf/export_spill.h"
#include "xaf/routes.h"

namespace korvanta::exports {

namespace {

// The two limits share one error key but carry different names, so mailing and the full export are
// told apart.
constexpr routes::RateLimit kMailLimit{"email_send", "error.export.rate_limited"};
constexpr routes::RateLimit kFullLimit{"full_export", "error.export.rate_limited"};

// The archive goes out as a file body, whatever its size: it is never held in memory.
http::Response zip_answer(const std::string& file_name,
                          std::shared_ptr<const http::FileBody> zip) {
  http::Response res(200);
  res.set_file_body(std::move(zip));
  res.set_header("Content-Type", "application/zip");
  res.set_header("Content-Disposition", xaf::attachment_header(file_name));
  return res;
}

// A ticket of the archive share for the call's caller (its user; an API key counts as its
// user), held until the archive is built, or mailed.
core::Result<state::ArchiveTicket> start_build(const routes::Call& call) {
  // A call without a user falls back to the subject used for rate limits, so there is a name to
  // take the ticket under in either case.
  return state::start_archive_build(call.user().value_or(routes::rate_limit_subject(call.request)));
}

core::Result<http::Response> download_accountant_zip(const routes::Call& call,
                                                     const YearBundleQuery& q) {
  // `ticket` is not read again: it is kept for its lifetime. It goes when the handler returns,
  // with the archive built, and so does not cover the sending of the body.
  KORVANTA_TRY(ticket, start_build(call));
  KORVANTA_TRY(bundle,
               accountant_zip(call.state.pool, call.company, q.year, q.include_attachments));
  return zip_answer(bundle.file_name, std::move(bundle.archive));
}

// `year` is passed three times because the placeholders are filled in order: the sentence, the XAF
// name and the CSV name.
std::string standard_text(std::int32_t year, std::string_view company_name) {
  return fmt::format(
      "Beste,\n\nIn de bijlage vindt u de administratie over {} van {}.\n\nInhoud (ZIP):\n"
      "- xaf-{}.xml (XAF 3.2 auditfile \xE2\x80\x94 primaire bron)\n- proefbalans-{}.csv (Excel)\n"
      "- README.txt (metadata)\n\nMet vriendelijke groet,\nKorvanta (automatische verzending)\n",
      year, company_name, year, year);
}

// The recipient is settled before the ticket is taken, so a missing address costs neither a ticket
// nor an archive. The audit row comes after the send, and a failed send returns before it.
core::Result<EmailAnswer> email_accountant_zip(const routes::Call& call, const routes::None&,
                                               const EmailBundleBody& body) {
  db::Pool& pool = call.state.pool;
  std::string to = body.to.value_or("");
  // An absent or empty `to` falls back to the address stored for the company.
  if (to.empty()) to = db::get_setting(pool, call.company, "accountant_email", "");
  if (to.empty())
    return core::fail(core::DomainError::validation("error.accountant_email_missing"));
  // The mail's bytes are held whole until it is sent: the ticket is held as long.
  KORVANTA_TRY(ticket, start_build(call));
  KORVANTA_TRY(bundle, accountant_zip(pool, call.company, body.year, body.include_attachments));
  // The mail carries the archive as an attachment, so it is read whole here.
  KORVANTA_TRY(bytes, xaf::file_bytes(*bundle.archive));
  // Without a stored name, the value the company is looked up by serves as its name in the subject
  // and the text.
  const std::string name = db::get_setting(pool, call.company, "company_name", call.company);
  const std::string subject = fmt::format("Administratie {} \xE2\x80\x94 {}", body.year, name);
  std::string text = standard_text(body.year, name);
  // A message of blanks alone counts as none. Trimming serves this test only: the mail gets the
  // message exactly as it was given.
  if (body.message && !core::trim(*body.message).empty()) text = *body.message;
  // `bytes` is not moved into the attachment, since its size is still needed for the answer.
  auto sent = smtp::send_email_with_attachment(
      pool, state::master_key_of(call.state), to, subject, text,
      smtp::Attachment{bundle.file_name, "application/zip", bytes});
  if (!sent) {
    std::string reason = sent.error().text();
    // The error text has the form `key|name=value`, so a separator inside the reason could be
    // taken for the start of another part. A reason `550|no&user` becomes `550 no user`.
    for (char& c : reason)
      if (c == '|' || c == '&') c = ' ';
    return core::fail(
        core::DomainError::validation(fmt::format("error.email_send_failed|reason={}", reason)));
  }
  // Where the company's books went is kept in the audit log beside the request's own row.
  audit::write_entry_with_user(pool, call.company, call.user(), "email", "exports", "accountant",
                               fmt::format("to={} file={}", to, bundle.file_name));
  // The size is that of the ZIP itself, not of the mail that carried it.
  return EmailAnswer{"sent", to, bundle.file_name, static_cast<std::int64_t>(bytes.size())};
}

core::Result<http::Response> full_export(const routes::Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(ticket, start_build(call));
  KORVANTA_TRY(full, full_export_zip(call.state.pool, call.company));
  return zip_answer(full.file_name, std::move(full.archive));
}

// The three bytes put before the text are the UTF-8 byte order mark, by which Excel recognises the
// encoding; without it accented letters can come out garbled.
core::Result<http::Response> csv_answer(const routes::Call& call, std::string_view list) {
  KORVANTA_TRY(csv, csv_list(call.state.pool, list, call.company));
  http::Response res = http::Response::text(200, "\xEF\xBB\xBF" + csv.body);
  res.set_header("Content-Type", "text/csv; charset=utf-8");
  res.set_header("Content-Disposition", xaf::attachment_header(csv.file_name));
  return res;
}

// The list name is a template argument, so each instantiation is a plain function with the
// signature the route table takes.
template <const char* List>
core::Result<http::Response> company_list(const routes::Call& call, const queries::CompanyQuery&) {
  return csv_answer(call, List);
}
// The counterpart for routes that read no company query.
template <const char* List>
core::Result<http::Response> shared_list(const routes::Call& call) {
  return csv_answer(call, List);
}

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can. The text is also what csv_list picks the list by, so it must stay a
// name known there.
constexpr char kRelations[] = "relations";
constexpr char kVatCodes[] = "vat-codes";
constexpr char kTemplates[] = "templates";
constexpr char kRates[] = "exchange-rates";
constexpr char kCurrencies[] = "currencies";
constexpr char kPeriods[] = "periods";

}  // namespace

// The two lists shared by companies carry no key and switch the company guard off, which is why
// their handler takes no company query.
http::Router routes(const state::AppState& state) {
  const auto exporting = routes::key("report.export");
  const auto shared = routes::no_key("lists shared by every company; the middleware admits the caller");
  return routes::table(
      state,
      {
          routes::get<YearBundleQuery>("/accountant", exporting, download_accountant_zip),
          routes::post<routes::None, EmailBundleBody>("/accountant/email", exporting,
                                                      email_accountant_zip,
                                                      {.rate_limit = kMailLimit}),
          // The full export carries the audit log and every table of the company.
          routes::get<queries::CompanyQuery>("/full", routes::key("admin.audit"), full_export,
                                             {.rate_limit = kFullLimit}),
          routes::get<queries::CompanyQuery>("/csv/relations", exporting, company_list<kRelations>),
          routes::get<queries::CompanyQuery>("/csv/vat-codes", exporting, company_list<kVatCodes>),
          routes::get<queries::CompanyQuery>("/csv/templates", exporting, company_list<kTemplates>),
          routes::get("/csv/exchange-rates", shared, shared_list<kRates>,
                      {.company_guard = false}),
          routes::get("/csv/currencies", shared, shared_list<kCurrencies>,
                      {.company_guard = false}),
          routes::get<queries::CompanyQuery>("/csv/periods", exporting, company_list<kPeriods>),
      });
}

}  // namespace korvanta::exports
