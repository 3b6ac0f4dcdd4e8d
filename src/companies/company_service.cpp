/*
 * Carries out the company routes between the request bodies and storage. Creating and updating
 * open a write transaction, put the request to the approval gate as JSON text, and then either
 * commit with a pending answer or make the change and commit. Purging counts, deletes and checks
 * the remaining administrators in one transaction. An early return leaves such a transaction
 * uncommitted, which is how a refusal halfway undoes earlier steps. The reads turn storage rows
 * into answers, fill in fallbacks for columns that are none, and leave out companies the caller
 * may not use.
 */
#include "companies/company_service.h"

#include <array>

#include "audit/audit_log.h"
#include "companies/approved_change_repository.h"
#include "companies/company_repository.h"
#include "companies/new_company.h"
#include "core/text.h"
#include "db/fetch.h"
#include "json/json.h"
#include "periods/period_generation.h"
#include "periods/period_of_date.h"

namespace korvanta::companies {

namespace {

// Ignores ASCII case, so "System" is refused as well. Surrounding blanks are not removed here;
// refused_company_id trims before it asks.
bool is_system_id(std::string_view id) { return core::iequals_ascii(id, "system"); }

// The fixed sub-paths of the company routes: a company of that id could never be reached
// through /companies/:id.
constexpr std::array<std::string_view, 5> kRouteWords{"dashboard", "purge", "backup",
                                                      "backup-sql", "workflow"};

// The JSON text handed to the gate for a creation. A member added here also needs its line in the
// schema below, or it is missing from that text.
struct CreatePayloadRecord {
  std::string id, name;
};
// The optional members keep "left out" apart from "given but blank", a difference update_company
// acts on. An empty name means that no new name was given.
struct UpdatePayloadRecord {
  std::string id, name;
  std::optional<std::string> tax_ident, tax_registration_country, street, city, postal_code,
      country, kvk_number;
};

// Absent, empty and all-blank text become none; " Utrecht " becomes "Utrecht". The result no
// longer tells absent from blank, so a caller that needs the difference must look at the original
// value too.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

}  // namespace korvanta::companies

namespace korvanta {
// A specialization has to stand in a namespace that encloses the template, which
// korvanta::companies does not do for json::schema; hence the closing and reopening around these
// two. They must also come before the first to_text call that uses them.
template <>
inline constexpr auto json::schema<companies::CreatePayloadRecord> =
    json::record("CompanyCreatePayload", json::req(&companies::CreatePayloadRecord::id, "id"),
                 json::req(&companies::CreatePayloadRecord::name, "name"));
template <>
inline constexpr auto json::schema<companies::UpdatePayloadRecord> = json::record(
    "CompanyUpdatePayload", json::req(&companies::UpdatePayloadRecord::id, "id"),
    json::req(&companies::UpdatePayloadRecord::name, "name"),
    json::opt(&companies::UpdatePayloadRecord::tax_ident, "tax_ident"),
    json::opt(&companies::UpdatePayloadRecord::tax_registration_country,
              "tax_registration_country"),
    json::opt(&companies::UpdatePayloadRecord::street, "street"),
    json::opt(&companies::UpdatePayloadRecord::city, "city"),
    json::opt(&companies::UpdatePayloadRecord::postal_code, "postal_code"),
    json::opt(&companies::UpdatePayloadRecord::country, "country"),
    json::opt(&companies::UpdatePayloadRecord::kvk_number, "kvk_number"));
}  // namespace korvanta

namespace korvanta::companies {

// Returns the error key for an id that may not be used, none for one that may. Only the system
// check trims, so " system " is reported as reserved while " purge " falls through to the
// character check and is invalid. An empty id passes, so create_company tests for that first.
std::optional<std::string> refused_company_id(std::string_view id) {
  if (is_system_id(core::trim(id))) return "error.company.reserved_system";
  for (auto word : kRouteWords)
    if (core::iequals_ascii(id, word)) return "error.company.reserved_id";
  // The bytes must be unsigned: as signed char the 0xC3 that starts "é" in UTF-8 would be -61,
  // fall under 0x20 and be refused. As written, letters outside ASCII are accepted, while blanks,
  // control characters and the characters with a meaning in paths are not.
  for (unsigned char c : id)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '%' || c == '\\')
      return "error.company.invalid_id";
  return std::nullopt;
}

// The gate, the company row with its set-up and the fiscal periods share one transaction, so a
// failure in any step leaves no half-made company. An empty creator is passed to the gate as none.
core::Result<Gated<CreatedAnswer>> create_company(const db::Pool& pool,
                                                  const CreateCompanyBody& body,
                                                  std::string_view creator,
                                                  const core::Date& today, GateNotices& out) {
  if (core::trim(body.id).empty() || core::trim(body.name).empty())
    return core::fail(core::validation_error("error.company.id_name_required"));
  if (auto refused = refused_company_id(body.id)) return core::fail(core::validation_error(*refused));

  // An immediate transaction takes SQLite's write lock at once, so no other writer can add the
  // same id between the existence check and the insert.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // The gate cannot decide: nothing is created (it never passes on a failure).
  KORVANTA_TRY(gate, approvals::gate_entity_change(
                         tx, "default", "company", "create", std::nullopt,
                         json::to_text(CreatePayloadRecord{body.id, body.name}),
                         creator.empty() ? std::nullopt : std::optional(creator)));
  // Handed over before the branch, so the caller has the notices for a pending request and also
  // when a later step fails.
  out.notices = gate.notices;
  if (gate.pending) {
    // Committed although no company was made: what the gate wrote on this transaction would
    // otherwise be lost.
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return approvals::pending_answer(gate);
  }
  KORVANTA_TRY(exists, storage::company_exists(tx, body.id));
  if (exists) return core::fail(core::validation_error("error.company.exists"));
  KORVANTA_CHECK(set_up_new_company(tx, body.id, body.name, creator));
  // Read on tx and after the set-up, so that a start month written there is seen although it is
  // not yet committed.
  const auto year = periods::fiscal_year_by_start_month(
      today, periods::company_start_month(tx, body.id));
  KORVANTA_CHECK(periods::storage::ensure_fiscal_periods(tx, body.id, year));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return CreatedAnswer{"created", body.id};
}

// Each optional member has three meanings: left out keeps the column, blank clears it where
// clearing is allowed, and text replaces it.
core::Result<Gated<UpdatedAnswer>> update_company(const db::Pool& pool, std::string_view id,
                                                  const UpdateCompanyBody& body,
                                                  std::string_view requested_by,
                                                  GateNotices& out) {
  if (is_system_id(id)) return core::fail(core::validation_error("error.company.reserved_system"));
  const auto new_name = trimmed_or_none(body.name);
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // Checked under the write lock, so the company cannot disappear between this answer and the
  // update.
  KORVANTA_TRY(exists, storage::company_exists(tx, id));
  if (!exists) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  // Apart from the name the members go in as given, blanks included, so the payload still shows
  // which columns were meant to be cleared.
  UpdatePayloadRecord payload{std::string(id), new_name.value_or(""), body.tax_ident,
                              body.tax_registration_country, body.street, body.city,
                              body.postal_code, body.country, body.kvk_number};
  KORVANTA_TRY(gate, approvals::gate_entity_change(
                         tx, "default", "company", "update", id, json::to_text(payload),
                         requested_by.empty() ? std::nullopt : std::optional(requested_by)));
  out.notices = gate.notices;
  if (gate.pending) {
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return approvals::pending_answer(gate);
  }
  // A member given blank clears its column; the two countries and the name cannot be emptied.
  const auto cleared = trimmed_or_none;
  // In each pair the first value says whether to write the column and the second what to write. A
  // city left out gives {false, none} and stays; "  " gives {true, none} and is cleared; " Delft "
  // gives {true, "Delft"}. The name and the countries have no such flag, so blank and left out
  // both mean unchanged.
  KORVANTA_CHECK(storage::update_company_as_stored(
      tx, id,
      {new_name.value_or(""),
       {body.tax_ident.has_value(), cleared(body.tax_ident)},
       {body.street.has_value(), cleared(body.street)},
       {body.city.has_value(), cleared(body.city)},
       {body.postal_code.has_value(), cleared(body.postal_code)},
       trimmed_or_none(body.tax_registration_country), trimmed_or_none(body.country)}));
  // Kept as a setting and not as a column of the company, hence the separate write; being on tx,
  // it stands or falls with the rest. A blank number is passed on as empty text.
  if (body.kvk_number) KORVANTA_CHECK(storage::set_company_kvk(tx, id, core::trim(*body.kvk_number)));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  // Written through the pool after the commit. Earlier, a second connection would have to wait for
  // the write lock tx holds, and the entry could describe a change that was then rolled back.
  audit::write_entry(pool, id, "update", "company", id,
                     new_name ? std::optional<std::string_view>(*new_name) : std::nullopt);
  return UpdatedAnswer{"updated", std::string(id)};
}

// A null caller switches the filter off and yields every row storage returns. With a caller, a
// company he may not use is skipped, but a failing permission check fails the whole list.
core::Result<CompanyList> list_companies(db::Executor& ex, const permissions::Caller* caller) {
  KORVANTA_TRY(rows, storage::list_company_rows(ex));
  CompanyList list;
  for (auto& row : rows) {
    CompanyListItem item;
    item.id = row.id.value_or("");
    if (caller) {
      KORVANTA_TRY(may, permissions::may_use_company(*caller, item.id));
      if (!may) continue;
    }
    item.name = row.name.value_or("");
    item.created_at = row.created_at.value_or("");
    item.parent_company_id = std::move(row.parent_company_id);
    // None and 0 both count as an ordinary company, any other number as a scenario.
    item.is_scenario = row.is_scenario.value_or(0) != 0;
    item.scenario_label = std::move(row.scenario_label);
    item.workflow_status = row.workflow_status.value_or("active");
    item.workflow_status_at = std::move(row.workflow_status_at);
    item.workflow_note = std::move(row.workflow_note);
    list.items.push_back(std::move(item));
  }
  return list;
}

core::Result<CompanyDetail> get_company(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, storage::find_company(ex, id));
  if (!row) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  CompanyDetail d;
  d.id = row->id.value_or("");
  d.name = row->name.value_or("");
  d.tax_ident = std::move(row->tax_ident);
  // Both countries fall back to NL, whereas the address members and tax_ident stay none, so the
  // reader can see that they are missing.
  d.tax_registration_country = row->tax_registration_country.value_or("NL");
  d.street = std::move(row->street);
  d.city = std::move(row->city);
  d.postal_code = std::move(row->postal_code);
  d.country = row->country.value_or("NL");
  d.created_at = row->created_at.value_or("");
  // A separate read of a setting; when it is absent or unreadable the company is still returned,
  // without the number.
  d.kvk_number = storage::company_kvk(ex, id);
  return d;
}

// Checks that the status is a known one but not which status came before it, so any listed status
// may follow any other.
core::Result<WorkflowAnswer> set_workflow_status(db::Pool& pool, std::string_view id,
                                                 const WorkflowBody& body,
                                                 std::optional<std::string_view> user_id) {
  static constexpr std::array<std::string_view, 8> kStatuses{
      "active", "intake", "awaiting_data", "in_progress", "ready_for_review", "approved",
      "submitted", "closed"};
  // The match is exact: "Closed" is refused, and the refused text is put into the message as its
  // status argument.
  if (std::find(kStatuses.begin(), kStatuses.end(), body.status) == kStatuses.end())
    return core::fail(core::validation_error("error.workflow.invalid_status|status=" + body.status));
  // Taken once, so that the stored row and the answer carry the same moment.
  const std::string at = core::rfc3339_utc(core::now());
  KORVANTA_TRY(changed, storage::set_workflow(pool, id, body.status, at, user_id, body.note));
  // The update itself reports whether a row matched, so no existence check is needed beforehand.
  if (!changed) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  // User u1 closing a company gives the audit text status=closed by=Some("u1"); without a user it
  // ends in by=None.
  const std::string by =
      user_id ? "Some(\"" + std::string(*user_id) + "\")" : std::string("None");
  audit::write_entry(pool, id, "workflow_status_change", "company", id,
                     "status=" + body.status + " by=" + by);
  return WorkflowAnswer{"updated", std::string(id), body.status, at};
}

// Returns the smallest distance in days, zero or more, from the date to the candidates built from
// its year. For 15 November 2024 the candidates in April, July and October have passed, and 31
// January 2025 gives 15 + 31 + 31 = 77.
std::optional<std::int64_t> days_to_vat_deadline(const core::Date& date) {
  const auto y = date.year();
  std::optional<std::int64_t> best;
  for (auto candidate : {core::Date::from_ymd(y, 4, 30), core::Date::from_ymd(y, 7, 31),
                         core::Date::from_ymd(y, 10, 31), core::Date::from_ymd(y + 1, 1, 31)}) {
    if (!candidate) continue;
    const auto days = candidate->days_since_epoch() - date.days_since_epoch();
    // Only past dates are dropped: on 31 July itself the distance is 0 and is kept.
    if (days < 0) continue;
    if (!best || days < *best) best = days;
  }
  return best;
}

core::Result<Dashboard> accountant_dashboard(db::Executor& ex, const permissions::Caller& caller,
                                             const core::Date& today) {
  KORVANTA_TRY(rows, storage::dashboard_rows(ex));
  Dashboard out;
  out.as_of = today.to_string();
  // The first seven characters of the date, "2024-03" from "2024-03-15", are the month form
  // minutes_in_month expects.
  const std::string month = out.as_of.substr(0, 7);
  // Depends on the date alone, so it is worked out once and shared by all companies.
  const auto deadline = days_to_vat_deadline(today);
  for (auto& row : rows) {
    DashboardItem item;
    item.id = row.id.value_or("");
    // Asked before the counts, so no bookings or time entries are read for a company the caller
    // may not use.
    KORVANTA_TRY(may, permissions::may_use_company(caller, item.id));
    if (!may) continue;
    item.name = row.name.value_or("");
    item.workflow_status = row.workflow_status.value_or("active");
    item.workflow_status_at = std::move(row.workflow_status_at);
    item.workflow_note = std::move(row.workflow_note);
    item.vat_deadline_days = deadline;
    // A failure here fails the whole dashboard, unlike the minutes below, which show 0 when they
    // cannot be read.
    KORVANTA_TRY(review, storage::review_counts(ex, item.id));
    item.review = {review.open.value_or(0), review.question.value_or(0),
                   review.approved.value_or(0), review.total.value_or(0)};
    item.minutes_this_month = storage::minutes_in_month(ex, item.id, month).value_or(0);
    out.items.push_back(std::move(item));
  }
  return out;
}

// The refusals come before the transaction, so they take no write lock. The confirmation must be
// exactly YES; "yes" or a missing value is refused.
core::Result<PurgeAnswer> purge_company(const db::Pool& pool, const ConfirmQuery& query) {
  if (query.confirm.value_or("") != "YES")
    return core::fail(
        core::validation_error("Add ?confirm=YES to confirm deletion. This is irreversible!"));
  if (is_system_id(query.company_id))
    return core::fail(core::validation_error("error.company.reserved_system"));
  // default holds the installation's default settings, its groups and its administrators.
  if (query.company_id == "default")
    return core::fail(core::validation_error("error.company.reserved_default"));
  PurgeAnswer answer;
  answer.company_id = query.company_id;
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // Counted in the deleting transaction: nothing is removed that the answer does not count.
  KORVANTA_TRY(n, storage::count_company_rows(tx, query.company_id));
  answer.deleted.relaties = n.relations;
  answer.deleted.rekeningen = n.accounts;
  answer.deleted.boekingen = n.transactions;
  answer.deleted.boekingsregels = n.transaction_lines;
  answer.deleted.dagboeken = n.journals;
  answer.deleted.btw_codes = n.vat_codes;
  answer.deleted.documenten = n.documents;
  // Runs inside tx, so the deletions become final only with the commit below.
  KORVANTA_CHECK(db::storage_status(storage::delete_company_rows(tx, query.company_id)));
  // The company's Admin group may have been the last one with an active member.
  KORVANTA_TRY(admins, storage::count_active_admins(tx));
  // Has to follow the deletion, since only then does the count show who is left. Returning without
  // a commit gives up the deletions made above, and the company stays.
  if (admins == 0) return core::fail(core::validation_error("error.auth.last_admin"));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  // Filed under system, with the purged company as its subject, and written only once the commit
  // has succeeded.
  audit::write_entry(pool, "system", "purge", "company", query.company_id,
                     "Purged: " + std::to_string(answer.deleted.relaties) + " relations, " +
                         std::to_string(answer.deleted.boekingen) + " transactions");
  return answer;
}

}  // namespace korvanta::companies
