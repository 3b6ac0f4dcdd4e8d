/*
 * Answers an uploaded trial balance with a booking proposal. The multipart body is split into
 * workbook bytes and an optional JSON config, the workbook is read, the fiscal year is settled,
 * and the first and last day of that year go into the proposal together with the sheet's rows.
 * Errors leave in two ways: a workbook or config JSON that does not parse becomes an ordinary
 * answer, while the other failures travel up as a failed Result.
 */
#include "imports/saldibalans_routes.h"

#include "core/date.h"
#include "core/text.h"
#include "http/multipart.h"
#include "imports/saldibalans_proposal.h"
#include "imports/saldibalans_records.h"
#include "journal/proposal_config.h"
#include "periods/period_of_date.h"
#include "json/json.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::imports {
namespace {

// The status is 200, so a client has to look for "parse_error" in the body to tell this from a
// proposal.
http::Response parse_error(std::string text) {
  return http::Response::json(200, json::to_text(ParseErrorAnswer{"parse_error", std::move(text)}));
}

struct Upload {
  std::optional<std::string> file, config;
};

// The "file" and "config" parts (the last of each counts; a blank config is none); every
// other part is read past.
core::Result<Upload> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  if (!form) return core::fail(core::DomainError::validation(std::string(http::kInvalidBoundaryText)));
  Upload up;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        const std::string_view data = part.data;
        if (part.field.name == "file") {
          up.file = std::string(data);
        } else if (part.field.name == "config") {
          // Only the config has to be text; the file part is kept byte for byte.
          if (!core::is_valid_utf8(data))
            return core::fail(core::DomainError::validation("read config: stream did not contain valid UTF-8"));
          if (!core::trim(data).empty()) up.config = std::string(data);
        }
        return http::FormStep::Next;
      },
      [](std::string text) { return core::DomainError::validation("multipart: " + text); }));
  return up;
}

core::Result<http::Response> parse_saldibalans(const routes::Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(up, read_upload(call.request));
  // A file part with no bytes passes here, because the optional is set all the same; read_workbook
  // then refuses it.
  if (!up.file) return core::fail(core::DomainError::validation("error.no_file_uploaded"));
  auto sheet = read_workbook(*up.file);
  if (!sheet) return parse_error(sheet.error());

  journal::ProposalConfig config;
  if (up.config) {
    // A config that is sent settles the year by itself: the year found in the sheet is then
    // reported in the answer but does not choose the span.
    auto read = json::read_whole<journal::ProposalConfig>(*up.config);
    if (!read) return parse_error("invalid config json: " + read.error().text());
    config = std::move(*read);
  } else {
    // A trial balance brought in is most often last year's: the fiscal year before the one
    // that holds today.
    if (sheet->fiscal_year) {
      config.fiscal_year = *sheet->fiscal_year;
    } else {
      // With 2025 as the current year, the sheet is taken to be of 2024.
      KORVANTA_TRY(current, periods::storage::year_or_current(call.state.pool, call.company,
                                                              std::nullopt, core::today_local()));
      config.fiscal_year = current - 1;
    }
  }

  KORVANTA_TRY(span,
               periods::storage::fiscal_year_span(call.state.pool, call.company, config.fiscal_year));
  const std::string first_day = span.first.to_string(), last_day = span.last.to_string();
  SaldibalansAnswer answer;
  answer.fiscal_year = sheet->fiscal_year;
  answer.columns = sheet->columns;
  // Must run before the two moves below, which take the rows and warnings out of the sheet it
  // reads.
  answer.proposal = build_proposal(*sheet, config, first_day, last_day);
  answer.rows = std::move(sheet->rows);
  answer.warnings = std::move(sheet->warnings);
  // Echoes the settings with the open ones filled in: a missing date_correctie becomes the first
  // day of the year, a missing date_vjp the last.
  answer.config = {config.fiscal_year,
                   config.tegen_rek_correctie.value_or("99997"),
                   config.tegen_rek_vjp.value_or("99998"),
                   config.date_correctie.value_or(first_day),
                   config.date_vjp.value_or(last_day),
                   config.include_correctie,
                   config.include_vjp};
  return http::Response::json(200, json::to_text(answer));
}

}  // namespace

http::Router saldibalans_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          // Nothing of any company is read or written, but the caller must have access to the
          // company the request names (default when it names none).
          routes::form_route(routes::post<queries::CompanyQuery>(
              "/parse-saldibalans",
              routes::no_key("a calculation on the uploaded file; only the company's fiscal year is read"),
              parse_saldibalans)),
      });
}

}  // namespace korvanta::imports
