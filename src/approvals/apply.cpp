#include "approvals/apply.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "approvals/change_payloads.h"
#include "companies/company_purge.h"
#include "core/text.h"
#include "journal/journal_repository.h"
#include "ledger/ledger_account_repository.h"
#include "relations/relation_repository.h"

namespace korvanta::approvals {

namespace {

using Outcome = std::expected<void, std::string>;

Outcome step(std::string_view name, const db::DbResult<std::int64_t>& r) {
  if (!r) return std::unexpected(fmt::format("{}: {}", name, r.error().text()));
  return {};
}
Outcome step(std::string_view name, const core::Status& r) {
  if (!r) return std::unexpected(fmt::format("{}: {}", name, r.error().text()));
  return {};
}

// A text member trimmed, none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// A relation payload is read as a plain JSON object: its "id" (required) and "name".
std::expected<std::pair<std::optional<std::string>, std::string>, std::string> relation_fields(
    std::string_view payload_json) {
  auto v = nlohmann::json::parse(payload_json, nullptr, false);
  if (v.is_discarded()) return std::unexpected(std::string("payload: not valid JSON"));
  if (!v.is_object()) return std::unexpected(std::string("payload: not a JSON object"));
  std::optional<std::string> id;
  if (auto it = v.find("id"); it != v.end() && it->is_string()) id = it->get<std::string>();
  std::string name;
  if (auto it = v.find("name"); it != v.end() && it->is_string()) name = it->get<std::string>();
  return std::pair{std::move(id), std::move(name)};
}

Outcome company_update(db::Executor& tx, std::string_view company, const CompanyPayload& p) {
  auto given = [](const std::optional<std::string>& v) { return v.has_value(); };
  auto r = tx.execute(
      "UPDATE companies SET name = COALESCE(NULLIF(?1, ''), name), tax_ident = CASE WHEN ?2 "
      "THEN ?3 ELSE tax_ident END, street = CASE WHEN ?4 THEN ?5 ELSE street END, city = CASE "
      "WHEN ?6 THEN ?7 ELSE city END, postal_code = CASE WHEN ?8 THEN ?9 ELSE postal_code END, "
      "tax_registration_country = COALESCE(?10, tax_registration_country), country = "
      "COALESCE(?11, country) WHERE id = ?12",
      {p.name, given(p.tax_ident), trimmed(p.tax_ident), given(p.street), trimmed(p.street),
       given(p.city), trimmed(p.city), given(p.postal_code), trimmed(p.postal_code),
       trimmed(p.tax_registration_country), trimmed(p.country), company});
  if (auto s = step("update company", r); !s) return s;
  if (p.kvk_number) {
    auto k = tx.execute(
        "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, "
        "'company_kvk', ?2, NULL)",
        {company, core::trim(*p.kvk_number)});
    if (auto s = step("update company kvk", k); !s) return s;
  }
  return {};
}

Outcome carry_out(db::Executor& tx, std::string_view company, std::string_view type,
                  std::string_view op, std::optional<std::string_view> entity_id,
                  std::string_view payload) {
  const bool known_type =
      type == "ledger_account" || type == "relation" || type == "journal" || type == "company";
  const bool known_op = op == "create" || op == "update" || op == "delete";
  if (!known_type || !known_op)
    return std::unexpected(fmt::format("unknown entity/operation: {}/{}", type, op));
  if (op != "create" && !entity_id) return std::unexpected(std::string("missing entity_id"));
  const std::string_view id = entity_id.value_or("");

  if (type == "ledger_account") {
    if (op == "delete")
      return step("delete ledger", ledger::storage::delete_account(tx, company, id));
    auto p = read_payload<LedgerPayload>(payload);
    if (!p) return std::unexpected(p.error());
    if (op == "create")
      return step("insert ledger",
                  tx.execute("INSERT INTO ledger_accounts (company_id, id, description, "
                             "account_type) VALUES (?1, ?2, ?3, ?4)",
                             {company, p->id, p->description, p->account_type}));
    return step("update ledger",
                tx.execute("UPDATE ledger_accounts SET description = ?1, account_type = ?2 WHERE "
                           "company_id = ?3 AND id = ?4",
                           {p->description, p->account_type, company, id}));
  }
  if (type == "journal") {
    if (op == "delete")
      return step("delete journal", journal::storage::delete_journal(tx, company, id));
    auto p = read_payload<JournalPayload>(payload);
    if (!p) return std::unexpected(p.error());
    if (op == "create")
      return step("insert journal",
                  tx.execute("INSERT INTO journals (company_id, id, description, journal_type) "
                             "VALUES (?1, ?2, ?3, ?4)",
                             {company, p->id, p->description, p->journal_type}));
    return step("update journal",
                tx.execute("UPDATE journals SET description = ?1, journal_type = ?2 WHERE "
                           "company_id = ?3 AND id = ?4",
                           {p->description, p->journal_type, company, id}));
  }
  if (type == "relation") {
    if (op == "delete")
      return step("delete relation", relations::storage::delete_relation(tx, company, id));
    auto fields = relation_fields(payload);
    if (!fields) return std::unexpected(fields.error());
    auto& [new_id, name] = *fields;
    if (op == "create") {
      if (!new_id) return std::unexpected(std::string("missing id in payload"));
      return step("insert relation",
                  tx.execute("INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?3)",
                             {company, *new_id, name}));
    }
    return step("update relation",
                tx.execute("UPDATE relations SET name = ?1 WHERE company_id = ?2 AND id = ?3",
                           {name, company, id}));
  }
  // Companies: held under company default; the company concerned is named by the change.
  if (op == "delete") {
    auto purged = companies::storage::delete_company_rows(tx, id);
    if (!purged) return std::unexpected(fmt::format("purge company: {}", purged.error().text()));
    return {};
  }
  auto p = read_payload<CompanyPayload>(payload);
  if (!p) return std::unexpected(p.error());
  if (op == "create")
    return step("insert company",
                tx.execute("INSERT INTO companies (id, name) VALUES (?1, ?2)", {p->id, p->name}));
  return company_update(tx, id, *p);
}

}  // namespace

std::expected<void, std::string> apply_change(db::Executor& tx, std::string_view company_id,
                                              std::string_view entity_type,
                                              std::string_view operation,
                                              std::optional<std::string_view> entity_id,
                                              std::string_view payload_json) {
  if (auto sp = tx.execute("SAVEPOINT approval_apply"); !sp)
    return std::unexpected(fmt::format("begin: {}", sp.error().text()));
  auto done = carry_out(tx, company_id, entity_type, operation, entity_id, payload_json);
  if (done) {
    if (auto rel = tx.execute("RELEASE approval_apply"); rel)
      return {};
    else
      done = std::unexpected(fmt::format("commit: {}", rel.error().text()));
  }
  (void)tx.execute("ROLLBACK TO approval_apply");
  (void)tx.execute("RELEASE approval_apply");
  return done;
}

}  // namespace korvanta::approvals
