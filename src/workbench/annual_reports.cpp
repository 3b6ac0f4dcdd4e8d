/*
 * Builds the bulk archive by walking the requested companies in order: look up the scenario mark,
 * render the PDF, add it to the in-memory ZIP. Whatever happens to a company becomes one item of
 * the summary, which goes in as the last entry. Only an archive that cannot be opened or finished
 * fails the whole call; the audit entry is written after a successful finish.
 */
#include "workbench/annual_reports.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "core/log.h"
#include "annual_report/report_pdf.h"
#include "routes/error_response.h"
#include "state/app_state.h"
#include "workbench/companies_repository.h"
#include "workbench/memory_zip.h"

namespace korvanta::workbench {
namespace {

using nlohmann::ordered_json;

std::shared_ptr<spdlog::logger> log() {
  static auto l = core::logger("korvanta_api::workbench");
  return l;
}

// The key the client would have been answered with; the display text may carry database
// details, so it goes to the log only.
std::string error_key(const core::DomainError& error) {
  // Parsing without exceptions gives a discarded value for a body that is not JSON, which is no
  // object and so falls back to the general key.
  const http::Response answer = routes::error_to_response(error);
  const auto body = ordered_json::parse(answer.body(), nullptr, false);
  return body.is_object() ? body.value("error_key", "error.internal") : "error.internal";
}

ordered_json skipped(const std::string& id, const char* reason) {
  return {{"company_id", id}, {"status", "skipped"}, {"reason", reason}};
}

ordered_json failed(const std::string& id, std::string reason) {
  return {{"company_id", id}, {"status", "failed"}, {"reason", std::move(reason)}};
}

}  // namespace

// The replaced characters are all ASCII, so the bytes of multi-byte UTF-8 letters pass unchanged:
// "a/b:c.pdf" becomes "a_b_c.pdf".
std::string archive_entry_name(std::string_view file_name) {
  std::string out(file_name);
  for (char& c : out)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return out;
}

core::Result<std::string> annual_report_archive(const state::AppState& state,
                                                const BulkJaarrekeningBody& body) {
  auto archive = MemoryZip::open();
  if (!archive)
    return core::fail(
        core::DomainError::storage(fmt::format("zip finish: {}", archive.error().text())));
  ordered_json items = ordered_json::array();
  for (const auto& id : body.company_ids) {
    // Two layers to unwrap: the read may have failed, and the company may not exist. Both end as
    // "not_found" below; a mark other than 1 goes on to the report.
    auto scenario = scenario_mark(state.pool, id);
    if (scenario && *scenario && **scenario == 1) {
      items.push_back(skipped(id, "scenario"));
      continue;
    }
    if (!scenario || !*scenario) {
      items.push_back(skipped(id, "not_found"));
      continue;
    }
    // One report at a time: its bytes live until they are in the archive, no longer.
    auto pdf = annual_report::render_pdf(state, id, body.fiscal_year, body.post_result_destination,
                                         body.exclude_result_accounts);
    if (!pdf) {
      log()->warn("Annual report of company {} for {} failed: {}", id, body.fiscal_year,
                  pdf.error().text());
      items.push_back(failed(id, error_key(pdf.error())));
      continue;
    }
    const std::string entry = archive_entry_name(pdf->file_name);
    // Taken now because the bytes are emptied before the summary item is written. Emptying them
    // right after add is possible since add has finished reading them when it returns.
    const std::size_t size = pdf->bytes.size();
    auto added = archive->add(entry, pdf->bytes);
    pdf->bytes = std::string();
    if (!added) {
      // An entry fault concerns this name alone, such as two reports with the same file name,
      // where the second is refused. After a write fault that leaves the archive closed, later
      // adds fail as "zip-write" too and finish fails the call.
      const bool entry_fault = added.error().kind == MemoryZip::Fault::Kind::Entry;
      log()->warn("Annual report of company {} not added to the archive as {}: {}", id, entry,
                  added.error().message);
      items.push_back(failed(id, entry_fault ? "zip-entry" : "zip-write"));
      continue;
    }
    items.push_back({{"company_id", id},
                     {"status", "included"},
                     {"filename", entry},
                     {"bytes", size}});
  }

  ordered_json summary = {{"fiscal_year", body.fiscal_year},
                          {"generated_at", core::rfc3339_utc(core::now())},
                          {"items", std::move(items)}};
  // Invalid UTF-8 in a name is replaced; the default handler would throw and lose the whole
  // archive.
  const std::string summary_text =
      summary.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  // A missing summary is only logged, and the PDFs are still delivered.
  if (auto added = archive->add("_summary.json", summary_text); !added)
    log()->warn("The summary was not added to the archive: {}", added.error().message);

  auto bytes = archive->finish();
  if (!bytes) {
    log()->error("zip finish: {}", bytes.error().text());
    return core::fail(
        core::DomainError::storage(fmt::format("zip finish: {}", bytes.error().text())));
  }
  // The count is of companies asked for, skipped and failed ones included.
  audit::write_entry(state.pool, "system", "bulk_jaarrekening", "company",
                     std::to_string(body.fiscal_year),
                     fmt::format("year={} count={}", body.fiscal_year, body.company_ids.size()));
  return std::move(*bytes);
}

}  // namespace korvanta::workbench
