#include "companies/company_service.h"

#include <array>

#include "audit/audit_log.h"
#include "companies/company_purge.h"
#include "core/text.h"
#include "db/fetch.h"
#include "json/json.h"
#include "periods/period_generation.h"
#include "permissions/catalogue.h"

namespace korvanta::companies {

namespace {

std::string text_or(const db::Row& row, std::string_view column, std::string fallback = {}) {
  auto v = row.text(column);
  return v ? std::move(*v) : std::move(fallback);
}
std::optional<std::string> text_or_null(const db::Row& row, std::string_view column) {
  auto v = row.opt_text(column);
  return v ? std::move(*v) : std::nullopt;
}
std::int64_t int_or_zero(const db::Row& row, std::string_view column) {
  auto v = row.i64(column);
  return v ? *v : 0;
}

bool is_system_id(std::string_view id) { return core::iequals_ascii(id, "system"); }

// The fixed sub-paths of the company routes: a company of that id could never be reached
// through /companies/:id.
constexpr std::array<std::string_view, 5> kRouteWords{"dashboard", "purge", "backup",
                                                      "backup-sql", "workflow"};

struct CreatePayloadRecord {
  std::string id, name;
};
struct UpdatePayloadRecord {
  std::string id, name;
  std::optional<std::string> tax_ident, tax_registration_country, street, city, postal_code,
      country, kvk_number;
};

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

}  // namespace korvanta::companies

namespace korvanta {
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

std::optional<std::string> refused_company_id(std::string_view id) {
  if (is_system_id(core::trim(id))) return "error.company.reserved_system";
  for (auto word : kRouteWords)
    if (core::iequals_ascii(id, word)) return "error.company.reserved_id";
  for (unsigned char c : id)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '%' || c == '\\')
      return "error.company.invalid_id";
  return std::nullopt;
}

core::Result<Gated<CreatedAnswer>> create_company(const db::Pool& pool,
                                                  const CreateCompanyBody& body,
                                                  std::string_view creator,
                                                  std::int32_t fiscal_year, GateNotices& out) {
  if (core::trim(body.id).empty() || core::trim(body.name).empty())
    return core::fail(core::validation_error("error.company.id_name_required"));
  if (auto refused = refused_company_id(body.id)) return core::fail(core::validation_error(*refused));

  db::Pool p = pool;
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(p)));
  // The gate cannot decide: nothing is created (it never passes on a failure).
  KORVANTA_TRY(gate, approvals::gate_entity_change(
                         *tx, "default", "company", "create", std::nullopt,
                         json::to_text(CreatePayloadRecord{body.id, body.name}),
                         creator.empty() ? std::nullopt : std::optional(creator)));
  out.notices = gate.notices;
  if (gate.pending) {
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return approvals::pending_answer(gate);
  }
  KORVANTA_TRY(exists, db::storage_result(
                           tx->fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {body.id})));
  if (exists) return core::fail(core::validation_error("error.company.exists"));
  KORVANTA_CHECK(db::run(*tx, "INSERT INTO companies (id, name) VALUES (?1, ?2)",
                         {body.id, body.name}));
  KORVANTA_CHECK(periods::storage::ensure_fiscal_periods(*tx, body.id, fiscal_year));
  // Only the new company is seeded: the groups of the others keep the keys given to them.
  KORVANTA_CHECK(db::storage_status(permissions::ensure_system_groups(*tx, body.id)));
  if (!creator.empty()) {
    KORVANTA_CHECK(db::run(*tx,
                           "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
                           "SELECT ?1, ?2, id FROM groups WHERE company_id = ?1 AND name = "
                           "'Admin' LIMIT 1",
                           {body.id, creator}));
    KORVANTA_CHECK(db::run(
        *tx, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
        {creator, body.id}));
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return CreatedAnswer{"created", body.id};
}

core::Result<Gated<UpdatedAnswer>> update_company(const db::Pool& pool, std::string_view id,
                                                  const UpdateCompanyBody& body,
                                                  std::string_view requested_by,
                                                  GateNotices& out) {
  if (is_system_id(id)) return core::fail(core::validation_error("error.company.reserved_system"));
  const auto new_name = trimmed_or_none(body.name);
  db::Pool p = pool;
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(p)));
  KORVANTA_TRY(exists, db::storage_result(
                           tx->fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {id})));
  if (!exists) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  UpdatePayloadRecord payload{std::string(id), new_name.value_or(""), body.tax_ident,
                              body.tax_registration_country, body.street, body.city,
                              body.postal_code, body.country, body.kvk_number};
  KORVANTA_TRY(gate, approvals::gate_entity_change(
                         *tx, "default", "company", "update", id, json::to_text(payload),
                         requested_by.empty() ? std::nullopt : std::optional(requested_by)));
  out.notices = gate.notices;
  if (gate.pending) {
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return approvals::pending_answer(gate);
  }
  // A member given blank clears its column; the two countries and the name cannot be emptied.
  const auto cleared = trimmed_or_none;
  KORVANTA_CHECK(db::run(
      *tx,
      "UPDATE companies SET name = COALESCE(?1, name), tax_ident = CASE WHEN ?2 THEN ?3 ELSE "
      "tax_ident END, street = CASE WHEN ?4 THEN ?5 ELSE street END, city = CASE WHEN ?6 THEN ?7 "
      "ELSE city END, postal_code = CASE WHEN ?8 THEN ?9 ELSE postal_code END, "
      "tax_registration_country = COALESCE(?10, tax_registration_country), country = "
      "COALESCE(?11, country) WHERE id = ?12",
      {new_name, body.tax_ident.has_value(), cleared(body.tax_ident), body.street.has_value(),
       cleared(body.street), body.city.has_value(), cleared(body.city),
       body.postal_code.has_value(), cleared(body.postal_code),
       trimmed_or_none(body.tax_registration_country), trimmed_or_none(body.country), id}));
  if (body.kvk_number)
    KORVANTA_CHECK(db::run(*tx,
                           "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
                           "VALUES (?1, 'company_kvk', ?2, NULL)",
                           {id, core::trim(*body.kvk_number)}));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  audit::write_entry(pool, id, "update", "company", id,
                     new_name ? std::optional<std::string_view>(*new_name) : std::nullopt);
  return UpdatedAnswer{"updated", std::string(id)};
}

core::Result<CompanyList> list_companies(const db::Pool& pool,
                                         const permissions::Caller* caller) {
  KORVANTA_TRY(rows, db::storage_result(pool.fetch_all(
      "SELECT id, name, created_at, parent_company_id, is_scenario, scenario_label, "
      "workflow_status, workflow_status_at, workflow_note FROM companies WHERE id <> 'system' "
      "ORDER BY is_scenario, name")));
  CompanyList list;
  for (const auto& row : rows) {
    CompanyListItem item;
    item.id = text_or(row, "id");
    if (caller) {
      KORVANTA_TRY(may, db::storage_result(permissions::may_use_company(*caller, item.id)));
      if (!may) continue;
    }
    item.name = text_or(row, "name");
    item.created_at = text_or(row, "created_at");
    item.parent_company_id = text_or_null(row, "parent_company_id");
    item.is_scenario = int_or_zero(row, "is_scenario") != 0;
    item.scenario_label = text_or_null(row, "scenario_label");
    item.workflow_status = text_or(row, "workflow_status", "active");
    item.workflow_status_at = text_or_null(row, "workflow_status_at");
    item.workflow_note = text_or_null(row, "workflow_note");
    list.items.push_back(std::move(item));
  }
  return list;
}

core::Result<CompanyDetail> get_company(const db::Pool& pool, std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(pool.fetch_optional(
      "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, "
      "country, created_at FROM companies WHERE id = ?1 AND id <> 'system'",
      {id})));
  if (!row) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  CompanyDetail d;
  d.id = text_or(*row, "id");
  d.name = text_or(*row, "name");
  d.tax_ident = text_or_null(*row, "tax_ident");
  d.tax_registration_country = text_or(*row, "tax_registration_country", "NL");
  d.street = text_or_null(*row, "street");
  d.city = text_or_null(*row, "city");
  d.postal_code = text_or_null(*row, "postal_code");
  d.country = text_or(*row, "country", "NL");
  d.created_at = text_or(*row, "created_at");
  if (auto kvk = pool.fetch_optional(
          "SELECT value FROM settings WHERE company_id = ?1 AND key = 'company_kvk'", {id});
      kvk && *kvk)
    d.kvk_number = text_or_null(**kvk, "value");
  return d;
}

core::Result<WorkflowAnswer> set_workflow_status(const db::Pool& pool, std::string_view id,
                                                 const WorkflowBody& body,
                                                 std::optional<std::string_view> user_id) {
  static constexpr std::array<std::string_view, 8> kStatuses{
      "active", "intake", "awaiting_data", "in_progress", "ready_for_review", "approved",
      "submitted", "closed"};
  if (std::find(kStatuses.begin(), kStatuses.end(), body.status) == kStatuses.end())
    return core::fail(core::validation_error("error.workflow.invalid_status|status=" + body.status));
  const std::string at = core::rfc3339_utc(core::now());
  KORVANTA_TRY(changed, db::storage_result(pool.execute(
      "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = "
      "?3, workflow_note = ?4 WHERE id = ?5",
      {body.status, at, user_id, body.note, id})));
  if (changed == 0) return core::fail(core::DomainError::not_found("Company", std::string(id)));
  const std::string by =
      user_id ? "Some(\"" + std::string(*user_id) + "\")" : std::string("None");
  audit::write_entry(pool, id, "workflow_status_change", "company", id,
                     "status=" + body.status + " by=" + by);
  return WorkflowAnswer{"updated", std::string(id), body.status, at};
}

std::optional<std::int64_t> days_to_vat_deadline(const core::Date& date) {
  const auto y = date.year();
  std::optional<std::int64_t> best;
  for (auto candidate : {core::Date::from_ymd(y, 4, 30), core::Date::from_ymd(y, 7, 31),
                         core::Date::from_ymd(y, 10, 31), core::Date::from_ymd(y + 1, 1, 31)}) {
    if (!candidate) continue;
    const auto days = candidate->days_since_epoch() - date.days_since_epoch();
    if (days < 0) continue;
    if (!best || days < *best) best = days;
  }
  return best;
}

core::Result<Dashboard> accountant_dashboard(const db::Pool& pool,
                                             const permissions::Caller& caller,
                                             const core::Date& today) {
  KORVANTA_TRY(rows, db::storage_result(pool.fetch_all(
      "SELECT id, name, workflow_status, workflow_status_at, workflow_note FROM companies WHERE "
      "COALESCE(is_scenario, 0) = 0 AND id <> 'system' ORDER BY name")));
  Dashboard out;
  out.as_of = today.to_string();
  const std::string month = out.as_of.substr(0, 7);
  const auto deadline = days_to_vat_deadline(today);
  for (const auto& row : rows) {
    DashboardItem item;
    item.id = text_or(row, "id");
    KORVANTA_TRY(may, db::storage_result(permissions::may_use_company(caller, item.id)));
    if (!may) continue;
    item.name = text_or(row, "name");
    item.workflow_status = text_or(row, "workflow_status", "active");
    item.workflow_status_at = text_or_null(row, "workflow_status_at");
    item.workflow_note = text_or_null(row, "workflow_note");
    item.vat_deadline_days = deadline;
    KORVANTA_TRY(review, db::storage_result(pool.fetch_one(
        "SELECT COALESCE(SUM(review_status = 'open'), 0) AS open, COALESCE(SUM(review_status = "
        "'question'), 0) AS question, COALESCE(SUM(review_status = 'approved'), 0) AS approved, "
        "COUNT(*) AS total FROM transactions WHERE company_id = ?1",
        {item.id})));
    item.review = {int_or_zero(review, "open"), int_or_zero(review, "question"),
                   int_or_zero(review, "approved"), int_or_zero(review, "total")};
    if (auto minutes = pool.fetch_one(
            "SELECT COALESCE(SUM(minutes), 0) AS m FROM time_entries WHERE company_id = ?1 AND "
            "substr(entry_date, 1, 7) = ?2",
            {item.id, month}))
      item.minutes_this_month = int_or_zero(*minutes, "m");
    out.items.push_back(std::move(item));
  }
  return out;
}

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
  db::Pool p = pool;
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(p)));
  // Counted in the deleting transaction: nothing is removed that the answer does not count.
  const std::pair<std::int64_t PurgeCounts::*, const char*> counted[] = {
      {&PurgeCounts::relaties, "SELECT COUNT(*) FROM relations WHERE company_id = ?1"},
      {&PurgeCounts::rekeningen, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1"},
      {&PurgeCounts::boekingen, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1"},
      {&PurgeCounts::boekingsregels,
       "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1"},
      {&PurgeCounts::dagboeken, "SELECT COUNT(*) FROM journals WHERE company_id = ?1"},
      {&PurgeCounts::btw_codes, "SELECT COUNT(*) FROM vat_codes WHERE company_id = ?1"},
      {&PurgeCounts::documenten, "SELECT COUNT(*) FROM documents WHERE company_id = ?1"},
  };
  for (const auto& [member, sql] : counted) {
    KORVANTA_TRY(n, db::fetch_count(*tx, sql, {query.company_id}));
    answer.deleted.*member = n;
  }
  KORVANTA_CHECK(db::storage_status(storage::delete_company_rows(*tx, query.company_id)));
  // The company's Admin group may have been the last one with an active member.
  KORVANTA_TRY(admins, db::fetch_count(*tx,
      "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN "
      "groups g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin'"));
  if (admins == 0) return core::fail(core::validation_error("error.auth.last_admin"));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  audit::write_entry(pool, "system", "purge", "company", query.company_id,
                     "Purged: " + std::to_string(answer.deleted.relaties) + " relations, " +
                         std::to_string(answer.deleted.boekingen) + " transactions");
  return answer;
}

}  // namespace korvanta::companies
