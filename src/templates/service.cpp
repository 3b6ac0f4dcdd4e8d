#include "templates/service.h"

#include <fmt/format.h>

#include <unordered_set>

#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "journal/entry_repository.h"
#include "templates/template_repository.h"

namespace korvanta::templates {

namespace {

// The stored lines text as JSON; null when it does not parse (written by other means).
nlohmann::ordered_json parsed_lines(const std::string& text) {
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

MatchedTemplate matched(const SuggestedTemplate& t) {
  return {t.id, t.name, t.journal_id, parsed_lines(t.lines), t.relation_id};
}

// A relation left blank names none, as in a booking.
bool names_relation(const std::optional<std::string>& relation) {
  return relation && !relation->empty();
}

// Refuses a template whose lines name an account, or whose lines or whose own relation name a
// relation, that the company does not have, with the refusal the booking service would give
// the first such line. Stored anyway, the template would stop every recurring run of the
// company at itself, and a bank match would propose what cannot be booked.
core::Status check_references(db::Executor& ex, std::string_view company_id,
                              const BookingTemplate& body) {
  std::vector<std::string> accounts, relations;
  std::unordered_set<std::string_view> asked;
  for (const auto& line : body.lines)
    if (asked.insert(line.account_id).second) accounts.push_back(line.account_id);
  asked.clear();
  for (const auto& line : body.lines)
    if (names_relation(line.relation_id) && asked.insert(*line.relation_id).second)
      relations.push_back(*line.relation_id);
  if (names_relation(body.relation_id) && asked.insert(*body.relation_id).second)
    relations.push_back(*body.relation_id);

  KORVANTA_TRY(found, journal::storage::account_names(ex, company_id, accounts));
  std::unordered_set<std::string> known_accounts;
  for (const auto& a : found)
    if (a.id) known_accounts.insert(*a.id);
  KORVANTA_TRY(known_relations, journal::storage::existing_relations(ex, company_id, relations));
  auto missing_relation = [&](const std::optional<std::string>& relation) {
    return names_relation(relation) && !known_relations.contains(*relation);
  };
  for (const auto& line : body.lines) {
    if (!known_accounts.contains(line.account_id))
      return core::fail(core::DomainError::validation(
          fmt::format("account '{}' does not exist", line.account_id)));
    if (missing_relation(line.relation_id))
      return core::fail(core::DomainError::validation(
          fmt::format("relation '{}' does not exist", *line.relation_id)));
  }
  if (missing_relation(body.relation_id))
    return core::fail(core::DomainError::validation(
        fmt::format("relation '{}' does not exist", *body.relation_id)));
  return {};
}

}  // namespace

core::Result<TemplateList> list_templates(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(rows, storage::list_templates(ex, company_id));
  TemplateList out;
  out.items.reserve(rows.size());
  for (auto& r : rows)
    out.items.push_back({std::move(r.id), std::move(r.name), std::move(r.description),
                         std::move(r.journal_id), parsed_lines(r.lines), std::move(r.last_used),
                         std::move(r.relation_id), std::move(r.match_iban),
                         std::move(r.match_name_contains), r.is_recurring != 0,
                         std::move(r.recurrence_interval), r.recurring_day,
                         std::move(r.next_run_date), std::move(r.last_run_date)});
  return out;
}

core::Result<TemplateDetail> get_template(db::Executor& ex, std::string_view company_id,
                                          std::string_view id) {
  KORVANTA_TRY(row, storage::get_template(ex, company_id, id));
  if (!row) return core::fail(core::DomainError::not_found("Template", std::string(id)));
  return TemplateDetail{row->id, row->name, row->description, row->journal_id,
                        parsed_lines(row->lines)};
}

core::Result<SavedAnswer> save_template(db::Executor& ex, std::string_view company_id,
                                        const BookingTemplate& body) {
  const std::string id = body.id ? *body.id : core::new_uuid_v4();
  const std::string lines = lines_text(body.lines);
  // The owner test and the replace hold one write lock: a save of the same id by another
  // company cannot slip in between and be overwritten.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(owner, storage::template_company(*scope, id));
  if (owner && *owner != company_id)
    return core::fail(core::DomainError::access_denied("error.access_denied.company"));
  // Read under the write lock: an account removed meanwhile cannot slip in before the store.
  KORVANTA_CHECK(check_references(*scope, company_id, body));
  KORVANTA_CHECK(storage::replace_template(*scope, id, company_id, body, lines));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return SavedAnswer{"created", id};
}

core::Result<StatusAnswer> delete_template(db::Executor& ex, std::string_view company_id,
                                           std::string_view id) {
  KORVANTA_TRY(deleted, storage::delete_template(ex, company_id, id));
  if (deleted == 0)
    return core::fail(core::DomainError::not_found("BookingTemplate", std::string(id)));
  return StatusAnswer{"deleted"};
}

core::Result<SuggestionList> find_for_relation(db::Executor& ex, std::string_view company_id,
                                               std::string_view relation_id) {
  KORVANTA_TRY(rows, storage::templates_for_relation(ex, company_id, relation_id));
  SuggestionList out;
  out.items.reserve(rows.size());
  for (const auto& r : rows) out.items.push_back({r.id, r.name, r.journal_id, parsed_lines(r.lines)});
  return out;
}

core::Result<MatchAnswer> find_for_match(db::Executor& ex, std::string_view company_id,
                                         std::string_view iban, std::string_view name) {
  if (!iban.empty()) {
    KORVANTA_TRY(hit, storage::template_for_iban(ex, company_id, iban));
    if (hit) return MatchAnswer{"iban", matched(*hit)};
  }
  if (!name.empty()) {
    KORVANTA_TRY(rows, storage::templates_with_name_rule(ex, company_id));
    const std::string lowered = core::to_lower(name);
    for (const auto& r : rows) {
      if (lowered.find(core::to_lower(r.match_name_contains.value_or(""))) != std::string::npos)
        return MatchAnswer{"name", matched(r)};
    }
  }
  return MatchAnswer{};
}

}  // namespace korvanta::templates
