/*
 * Runs the statements on booking_templates and turns the rows into the records that listing,
 * saving, bank matching and recurring booking work with. Values are passed as bound parameters,
 * and apart from two SQL texts nothing is kept between calls, so how far a group of calls is
 * atomic depends on the executor the caller passes in. A recurring run is served by four of the
 * functions: recurring_companies names the companies, due_templates their templates,
 * stored_next_run_date reads back the date of one template, and advance_template moves it on.
 * Failures come back in the result.
 */
#include "templates/template_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::templates::storage {

namespace {

// Shared by the list and the single lookup, so both fill StoredTemplate from the same columns. It
// includes last_used and last_run_date, which replace_template does not write.
constexpr std::string_view kColumns =
    "id, name, description, journal_id, lines, last_used, relation_id, match_iban, "
    "match_name_contains, is_recurring, recurrence_interval, recurring_day, next_run_date, "
    "last_run_date";

}  // namespace

core::Result<std::vector<StoredTemplate>> list_templates(db::Executor& ex,
                                                         std::string_view company_id) {
  // Built on the first call and kept for the life of the process; the language makes that first
  // initialisation thread-safe.
  static const std::string sql = "SELECT " + std::string(kColumns) +
                                 " FROM booking_templates WHERE company_id = ?1 ORDER BY name";
  return db::fetch_records<StoredTemplate>(ex, sql, {company_id});
}

core::Result<std::optional<StoredTemplate>> get_template(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view id) {
  // Both conditions have to hold, so an id that belongs to another company gives the same empty
  // answer as an unknown id.
  static const std::string sql = "SELECT " + std::string(kColumns) +
                                 " FROM booking_templates WHERE id = ?1 AND company_id = ?2";
  return db::fetch_record<StoredTemplate>(ex, sql, {id, company_id});
}

// Filters on the id alone, unlike get_template. replace_template does not compare companies
// itself, so this is the query that tells a caller whose template an id already names.
core::Result<std::optional<std::string>> template_company(db::Executor& ex, std::string_view id) {
  return db::fetch_text(ex, "SELECT company_id FROM booking_templates WHERE id = ?1",
                        "company_id", {id});
}

core::Status replace_template(db::Executor& ex, std::string_view id, std::string_view company_id,
                              const BookingTemplate& b, std::string_view lines_text) {
  // On a conflict SQLite's OR REPLACE deletes the old row and inserts a new one, so the old
  // last_used and last_run_date do not survive a save. The id, company and lines come from the
  // arguments, not from the members of b. A missing is_recurring is stored as false, which keeps
  // the template out of due_templates.
  return db::run(ex,
                 "INSERT OR REPLACE INTO booking_templates (id, company_id, name, description, "
                 "journal_id, lines, relation_id, match_iban, match_name_contains, is_recurring, "
                 "recurrence_interval, recurring_day, next_run_date) VALUES (?1, ?2, ?3, ?4, ?5, "
                 "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                 {id, company_id, b.name, b.description, b.journal_id, lines_text, b.relation_id,
                  b.match_iban, b.match_name_contains, b.is_recurring.value_or(false),
                  b.recurrence_interval, b.recurring_day, b.next_run_date});
}

core::Result<std::int64_t> delete_template(db::Executor& ex, std::string_view company_id,
                                           std::string_view id) {
  // Zero rows is a normal answer, not an error: the company has no template with that id.
  return db::storage_result(ex.execute(
      "DELETE FROM booking_templates WHERE id = ?1 AND company_id = ?2", {id, company_id}));
}

core::Result<std::vector<SuggestedTemplate>> templates_for_relation(db::Executor& ex,
                                                                    std::string_view company_id,
                                                                    std::string_view relation_id) {
  // SQLite sorts NULL below other values, so with DESC the templates that have no last_used come
  // last and are the first to fall outside the limit of five.
  return db::fetch_records<SuggestedTemplate>(
      ex,
      "SELECT id, name, journal_id, lines FROM booking_templates WHERE company_id = ?1 AND "
      "relation_id = ?2 ORDER BY last_used DESC LIMIT 5",
      {company_id, relation_id});
}

core::Result<std::optional<SuggestedTemplate>> template_for_iban(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 std::string_view iban) {
  // The given IBAN is compared as it stands; nothing here removes spaces or changes case, so it
  // must have the form in which match_iban was saved.
  return db::fetch_record<SuggestedTemplate>(
      ex,
      "SELECT id, name, journal_id, lines, relation_id FROM booking_templates WHERE company_id "
      "= ?1 AND match_iban = ?2 LIMIT 1",
      {company_id, iban});
}

core::Result<std::vector<SuggestedTemplate>> templates_with_name_rule(
    db::Executor& ex, std::string_view company_id) {
  // An empty fragment is a substring of any name and would match each payment, so '' is left out
  // along with NULL. The comparison with a name is left to the caller.
  return db::fetch_records<SuggestedTemplate>(
      ex,
      "SELECT id, name, journal_id, lines, relation_id, match_name_contains FROM "
      "booking_templates WHERE company_id = ?1 AND match_name_contains IS NOT NULL AND "
      "match_name_contains != ''",
      {company_id});
}

core::Result<std::vector<DueTemplate>> due_templates(db::Executor& ex, std::string_view company_id,
                                                     std::string_view today) {
  // The dates are compared as text, which agrees with calendar order only while both are written
  // as YYYY-MM-DD: '2024-02-01' is due on '2024-02-10', but '2024-2-1' would sort after it. A date
  // in the past stays due until advance_template moves it.
  return db::fetch_records<DueTemplate>(
      ex,
      "SELECT id, journal_id, lines, recurrence_interval, recurring_day, next_run_date FROM "
      "booking_templates WHERE company_id = ?1 AND is_recurring = 1 AND next_run_date IS NOT "
      "NULL AND next_run_date <= ?2",
      {company_id, today});
}

// The two levels of optional keep two cases apart: an empty outer value means there is no such
// template, an empty inner value means the template has no next date.
core::Result<std::optional<std::optional<std::string>>> stored_next_run_date(
    db::Executor& ex, std::string_view company_id, std::string_view id) {
  using Answer = std::optional<std::optional<std::string>>;
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT next_run_date FROM booking_templates WHERE id = ?1 AND "
                        "company_id = ?2",
                        {id, company_id})));
  if (!row) return Answer{};
  // The explicit Answer sets the outer level even when the date itself is empty.
  return Answer(db::row_detail::tolerant_text(*row, "next_run_date"));
}

core::Status advance_template(db::Executor& ex, std::string_view company_id, std::string_view id,
                              std::string_view next_run_date, std::string_view today) {
  // Both dates change in one statement, so a run is not recorded without its next date. The
  // bindings follow the SQL, not the parameter list: today is ?1 and next_run_date is ?2.
  return db::run(ex,
                 "UPDATE booking_templates SET last_run_date = ?1, next_run_date = ?2 WHERE id = "
                 "?3 AND company_id = ?4",
                 {today, next_run_date, id, company_id});
}

core::Result<std::optional<BookingSource>> booking_source(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view id) {
  return db::fetch_record<BookingSource>(
      ex, "SELECT journal_id, lines FROM booking_templates WHERE company_id = ?1 AND id = ?2",
      {company_id, id});
}

core::Result<std::vector<std::string>> recurring_companies(db::Executor& ex) {
  // Looks at the flag alone, so a company is listed even when none of its templates is due;
  // due_templates makes that choice later.
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT DISTINCT company_id FROM booking_templates WHERE is_recurring = 1")));
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    // One unreadable company_id fails the whole call; no partial list is returned.
    KORVANTA_TRY(company, db::storage_result(row.text("company_id")));
    out.push_back(std::move(company));
  }
  return out;
}

}  // namespace korvanta::templates::storage
