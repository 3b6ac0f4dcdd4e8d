#include "annual_report/config_document.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "annual_report/repository.h"
#include "core/date.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "json/json.h"

namespace korvanta::annual_report {

using Json = nlohmann::ordered_json;

core::Result<std::string> export_config(db::Executor& ex, std::string_view company,
                                        bool include_global_rules) {
  ConfigDocument doc;
  doc.exported_at = core::rfc3339_utc(core::now());
  doc.source_company_id = std::string(company);
  doc.include_global_rules = include_global_rules;
  KORVANTA_CHECK(storage::read_config_tables(ex, company, include_global_rules, doc));
  return json::to_text(doc);
}

namespace {

// Lenient element reading: a member counts only when it has the JSON kind asked for.
std::optional<std::string> text(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  if (it == el.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<std::int64_t> integer(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  if (it == el.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}
std::optional<bool> boolean(const Json& el, const char* name) {
  if (!el.is_object()) return std::nullopt;
  auto it = el.find(name);
  if (it == el.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
std::string text_or(const Json& el, const char* name, std::string fallback) {
  return text(el, name).value_or(std::move(fallback));
}

const Json& array_of(const Json& data, const char* name) {
  static const Json empty = Json::array();
  if (!data.is_object()) return empty;
  auto it = data.find(name);
  if (it == data.end() || !it->is_array()) return empty;
  return *it;
}

core::Result<std::optional<std::int64_t>> section_by_label(db::Executor& ex,
                                                           std::string_view company,
                                                           const std::string& parent,
                                                           const std::string& label) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT id FROM annual_report_sections WHERE company_id = ?1 AND parent "
                        "= ?2 AND label = ?3",
                        {company, parent, label})));
  if (!row) return std::optional<std::int64_t>{};
  KORVANTA_TRY(id, db::storage_result(row->i64(0)));
  return std::optional<std::int64_t>(id);
}

core::Result<std::optional<std::string>> first_text(db::Executor& ex, std::string_view sql,
                                                    db::Params params) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(sql, params)));
  if (!row) return std::optional<std::string>{};
  KORVANTA_TRY(v, db::storage_result(row->text(0)));
  return std::optional<std::string>(std::move(v));
}

}  // namespace

std::string import_target(const std::optional<std::string>& company_id, const Json& data) {
  if (company_id) return *company_id;
  if (auto source = text(data, "source_company_id")) return *source;
  return "default";
}

core::Status import_config(db::Executor& ex, std::string_view company, std::string_view mode,
                           const Json& data) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  auto run = [&](std::string_view sql, db::Params params) { return db::run(*tx, sql, params); };

  if (mode == "replace") {
    for (const char* sql : {
             "DELETE FROM annual_report_section_accounts WHERE company_id = ?1",
             "DELETE FROM annual_report_sections WHERE company_id = ?1",
             "DELETE FROM annual_report_texts WHERE company_id = ?1",
             "DELETE FROM partner_profit_shares WHERE company_id = ?1",
             "DELETE FROM stakeholders WHERE company_id = ?1",
             "DELETE FROM fixed_assets WHERE company_id = ?1",
             "DELETE FROM account_suggestion_rules WHERE scope = 'company' AND company_id = ?1",
             "DELETE FROM account_exclusion_rules WHERE scope = 'company' AND company_id = ?1",
         })
      KORVANTA_CHECK(run(sql, {company}));
  }

  std::unordered_map<std::int64_t, std::int64_t> section_ids;
  for (const auto& el : array_of(data, "sections")) {
    const std::int64_t local = integer(el, "local_id").value_or(0);
    const std::string parent = text_or(el, "parent", "");
    const std::string label = text_or(el, "label", "");
    KORVANTA_TRY(existing, section_by_label(*tx, company, parent, label));
    if (existing) {
      section_ids[local] = *existing;
      continue;
    }
    KORVANTA_TRY(row, db::storage_result(tx->fetch_one(
                          "INSERT INTO annual_report_sections (company_id, parent, sort_order, "
                          "label, show_detail, calculated, calculated_formula) VALUES (?1, ?2, "
                          "?3, ?4, ?5, ?6, ?7) RETURNING id",
                          {company, parent, integer(el, "sort_order").value_or(0), label,
                           boolean(el, "show_detail").value_or(true),
                           boolean(el, "calculated").value_or(false),
                           text(el, "calculated_formula")})));
    KORVANTA_TRY(id, db::storage_result(row.i64(0)));
    section_ids[local] = id;
  }

  // Accounts the company maps already: only those can sit in another section, so only for them
  // is the other mapping looked for (the table has no index on the account).
  std::unordered_set<std::string> mapped;
  if (!array_of(data, "section_accounts").empty()) {
    KORVANTA_TRY(rows, db::storage_result(tx->fetch_all(
                           "SELECT account_id FROM annual_report_section_accounts WHERE "
                           "company_id = ?1",
                           {company})));
    for (const auto& row : rows) {
      KORVANTA_TRY(account, db::storage_result(row.text(0)));
      mapped.insert(std::move(account));
    }
  }
  for (const auto& el : array_of(data, "section_accounts")) {
    std::optional<std::int64_t> section;
    if (auto local = integer(el, "section_local_id"); local && section_ids.contains(*local)) {
      section = section_ids[*local];
    } else {
      auto parent = text(el, "section_parent");
      auto label = text(el, "section_label");
      if (parent && label) {
        KORVANTA_TRY(found, section_by_label(*tx, company, *parent, *label));
        section = found;
      }
    }
    const std::string account = text_or(el, "account_id", "");
    if (!section || account.empty()) continue;
    if (!mapped.insert(account).second)
      KORVANTA_CHECK(run(
          "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND account_id = ?2 "
          "AND section_id <> ?3",
          {company, account, *section}));
    KORVANTA_CHECK(run(
        "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
        "sub_label, sort_order) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(section_id, account_id) "
        "DO UPDATE SET sub_label = excluded.sub_label, sort_order = excluded.sort_order",
        {*section, company, account, text(el, "sub_label"), integer(el, "sort_order").value_or(0)}));
  }

  for (const auto& el : array_of(data, "texts")) {
    const std::string key = text_or(el, "key", "");
    if (key.empty()) continue;
    KORVANTA_CHECK(run("INSERT INTO annual_report_texts (company_id, key, value, updated_at) "
                       "VALUES (?1, ?2, ?3, datetime('now')) ON CONFLICT(company_id, key) DO "
                       "UPDATE SET value = excluded.value, updated_at = datetime('now')",
                       {company, key, text_or(el, "value", "")}));
  }

  std::unordered_map<std::string, std::string> stakeholder_ids;
  for (const auto& el : array_of(data, "stakeholders")) {
    const std::string id = text_or(el, "id", "");
    if (id.empty()) continue;
    const std::string name = text_or(el, "name", "");
    KORVANTA_TRY(existing,
                 first_text(*tx, "SELECT id FROM stakeholders WHERE company_id = ?1 AND name = ?2",
                            {company, name}));
    if (existing) {
      stakeholder_ids[id] = *existing;
      continue;
    }
    std::string fresh = core::new_uuid_v4();
    KORVANTA_CHECK(run("INSERT INTO stakeholders (id, company_id, name, role, share_pct, "
                       "capital_account_id, current_account_id, interest_rate_pct, sort_order) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                       {fresh, company, name, text_or(el, "role", "partner"),
                        text_or(el, "share_pct", "100.00"), text(el, "capital_account_id"),
                        text(el, "current_account_id"), text_or(el, "interest_rate_pct", "0"),
                        integer(el, "sort_order").value_or(0)}));
    stakeholder_ids[id] = std::move(fresh);
  }

  for (const auto& el : array_of(data, "profit_shares")) {
    const std::string doc_id = text_or(el, "stakeholder_id", "");
    if (doc_id.empty()) continue;
    const auto year = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(integer(el, "fiscal_year").value_or(0))));
    if (year == 0) continue;
    auto mapped = stakeholder_ids.find(doc_id);
    const std::string stakeholder = mapped != stakeholder_ids.end() ? mapped->second : doc_id;
    // The foreign key alone admits another company's stakeholder: a share must name one of the
    // company it is stored for.
    KORVANTA_TRY(own, db::fetch_count(*tx,
                                      "SELECT COUNT(*) FROM stakeholders WHERE id = ?1 AND "
                                      "company_id = ?2",
                                      {stakeholder, company}));
    if (own == 0)
      return core::fail(db::constraint_error(
          db::Constraint::ForeignKey,
          "FOREIGN KEY constraint failed: profit share stakeholder of another company"));
    KORVANTA_CHECK(run(
        "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, "
        "fixed_interest_amount, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "datetime('now')) ON CONFLICT(company_id, stakeholder_id, fiscal_year) DO UPDATE SET "
        "share_pct = excluded.share_pct, fixed_interest_amount = excluded.fixed_interest_amount, "
        "notes = excluded.notes, updated_at = datetime('now')",
        {company, stakeholder, year, text_or(el, "share_pct", "0"),
         text_or(el, "fixed_interest_amount", "0"), text(el, "notes")}));
  }

  for (const auto& el : array_of(data, "fixed_assets")) {
    const std::string id = text_or(el, "id", "");
    if (id.empty()) continue;
    const std::string description = text_or(el, "description", "");
    const std::string purchase_date = text_or(el, "purchase_date", "");
    // The id is kept where it is free or the company's own. An id that another company holds
    // would be dropped by the insert (and a replace would leave the company without the
    // asset): such an asset is matched by description and purchase date, else stored under a
    // new id.
    KORVANTA_TRY(holder, first_text(*tx, "SELECT company_id FROM fixed_assets WHERE id = ?1",
                                    {id}));
    std::string row_id = id;
    if (holder && *holder != company) {
      KORVANTA_TRY(match, first_text(*tx,
                                     "SELECT id FROM fixed_assets WHERE company_id = ?1 AND "
                                     "description = ?2 AND purchase_date = ?3",
                                     {company, description, purchase_date}));
      if (match) continue;
      row_id = core::new_uuid_v4();
    }
    KORVANTA_CHECK(run(
        "INSERT OR IGNORE INTO fixed_assets (id, company_id, description, category, "
        "purchase_date, purchase_price, depreciation_method, depreciation_years, "
        "asset_account_id, accumulated_depreciation_account_id, expense_account_id, "
        "disposed_date, residual_value, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11, ?12, ?13, ?14)",
        {row_id, company, description, text(el, "category"), purchase_date,
         text_or(el, "purchase_price", "0"), text_or(el, "depreciation_method", "linear"),
         integer(el, "depreciation_years").value_or(5), text(el, "asset_account_id"),
         text(el, "accumulated_depreciation_account_id"), text(el, "expense_account_id"),
         text(el, "disposed_date"), text_or(el, "residual_value", "0"), text(el, "notes")}));
  }

  for (const auto& el : array_of(data, "suggestion_rules")) {
    const std::string scope = text_or(el, "scope", "company");
    const std::string prefix = text_or(el, "prefix", "");
    const std::string account_type = text_or(el, "account_type", "any");
    const std::string label = text_or(el, "section_label", "");
    if (prefix.empty() || label.empty()) continue;
    if (scope == "global") {
      KORVANTA_TRY(n, db::fetch_count(*tx,
                                      "SELECT COUNT(*) FROM account_suggestion_rules WHERE "
                                      "scope='global' AND prefix = ?1 AND account_type = ?2 AND "
                                      "section_label = ?3",
                                      {prefix, account_type, label}));
      if (n > 0) continue;
    }
    KORVANTA_CHECK(run("INSERT INTO account_suggestion_rules (scope, company_id, prefix, "
                       "account_type, section_label, priority, notes) VALUES (?1, ?2, ?3, ?4, "
                       "?5, ?6, ?7)",
                       {scope, scope == "company" ? db::Param(company) : db::Param(), prefix,
                        account_type, label, integer(el, "priority").value_or(0),
                        text(el, "notes")}));
  }

  for (const auto& el : array_of(data, "exclusion_rules")) {
    const std::string scope = text_or(el, "scope", "company");
    const std::string match_type = text_or(el, "match_type", "prefix");
    const std::string pattern = text_or(el, "pattern", "");
    if (pattern.empty()) continue;
    if (scope == "global") {
      KORVANTA_TRY(n, db::fetch_count(*tx,
                                      "SELECT COUNT(*) FROM account_exclusion_rules WHERE "
                                      "scope='global' AND match_type = ?1 AND pattern = ?2",
                                      {match_type, pattern}));
      if (n > 0) continue;
    }
    KORVANTA_CHECK(run("INSERT INTO account_exclusion_rules (scope, company_id, match_type, "
                       "pattern, target_scope, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       {scope, scope == "company" ? db::Param(company) : db::Param(), match_type,
                        pattern, text_or(el, "target_scope", "pl_all"), text(el, "notes")}));
  }
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::annual_report
