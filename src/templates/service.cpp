#include "templates/service.h"

#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "journal/booking_service.h"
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

// The references of a template: its lines' accounts and relations, then its own relation. A
// template that names what the company lacks is refused as the booking would be: stored anyway,
// it would stop every recurring run of the company at itself, and a bank match would propose
// what cannot be booked.
std::vector<journal::LineReference> references_of(const BookingTemplate& body) {
  std::vector<journal::LineReference> out;
  auto relation = [](const std::optional<std::string>& r) {
    return r ? std::string_view(*r) : std::string_view();
  };
  for (const auto& line : body.lines) out.push_back({line.account_id, relation(line.relation_id)});
  out.push_back({std::nullopt, relation(body.relation_id)});
  return out;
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
  // Read under the write lock: a journal or account removed meanwhile cannot slip in before
  // the store. The bookings made from the template later are checked again as they are made.
  KORVANTA_CHECK(journal::require_journal(*scope, company_id, body.journal_id));
  KORVANTA_CHECK(journal::check_references(*scope, company_id, references_of(body)));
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
