#pragma once
// Booking templates of a company: list, get, save (create or replace as a whole) and delete,
// and the suggestions offered while booking (the templates of a relation, the template whose
// bank match rule fits a counterparty).

#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "templates/template_answers.h"
#include "templates/template_records.h"

namespace korvanta::templates {

core::Result<TemplateList> list_templates(db::Executor& ex, std::string_view company_id);
// NotFound "Template" when the company has no template with the id.
core::Result<TemplateDetail> get_template(db::Executor& ex, std::string_view company_id,
                                          std::string_view id);
// Stores the template under `company_id` (the body's company as the guard resolved it); the
// body's id, also an empty one, or a new UUID. An id that belongs to another company's
// template is AccessDenied "error.access_denied.company" and writes nothing. A line's account, or
// a line's or the template's relation, that the company does not have is refused as the booking
// service refuses it (Validation "account '{id}' does not exist", "relation '{id}' does not
// exist"), and nothing is written.
core::Result<SavedAnswer> save_template(db::Executor& ex, std::string_view company_id,
                                        const BookingTemplate& body);
// NotFound "BookingTemplate" when nothing was deleted.
core::Result<StatusAnswer> delete_template(db::Executor& ex, std::string_view company_id,
                                           std::string_view id);

core::Result<SuggestionList> find_for_relation(db::Executor& ex, std::string_view company_id,
                                               std::string_view relation_id);
// The IBAN rule (exact text) first, then the name rule (a fragment of the name, both lower-cased
// in full Unicode); an empty IBAN or name skips its rule.
core::Result<MatchAnswer> find_for_match(db::Executor& ex, std::string_view company_id,
                                         std::string_view iban, std::string_view name);

}  // namespace korvanta::templates
