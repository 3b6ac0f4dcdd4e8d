#pragma once
// The SQL of booking_templates. Every function takes the executor it runs on: the pool, or the
// write transaction of a save or of one recurring booking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "templates/stored_template.h"
#include "templates/template_records.h"

namespace korvanta::templates::storage {

// The company's templates ordered by name (byte-wise).
core::Result<std::vector<StoredTemplate>> list_templates(db::Executor& ex,
                                                         std::string_view company_id);
core::Result<std::optional<StoredTemplate>> get_template(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view id);
// The company of the template with this id, whichever company that is.
core::Result<std::optional<std::string>> template_company(db::Executor& ex, std::string_view id);
// Creates or replaces the row as a whole; columns the save does not name take their defaults.
core::Status replace_template(db::Executor& ex, std::string_view id, std::string_view company_id,
                              const BookingTemplate& body, std::string_view lines_text);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_template(db::Executor& ex, std::string_view company_id,
                                           std::string_view id);

// At most five templates of the relation, most recently used first.
core::Result<std::vector<SuggestedTemplate>> templates_for_relation(db::Executor& ex,
                                                                    std::string_view company_id,
                                                                    std::string_view relation_id);
core::Result<std::optional<SuggestedTemplate>> template_for_iban(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 std::string_view iban);
// Every template with a non-empty name fragment, in the database's order.
core::Result<std::vector<SuggestedTemplate>> templates_with_name_rule(
    db::Executor& ex, std::string_view company_id);

// Recurring templates whose next_run_date (as text) is on or before `today`.
core::Result<std::vector<DueTemplate>> due_templates(db::Executor& ex, std::string_view company_id,
                                                     std::string_view today);
// The stored next_run_date of a template; none when the template is gone.
core::Result<std::optional<std::optional<std::string>>> stored_next_run_date(
    db::Executor& ex, std::string_view company_id, std::string_view id);
core::Status advance_template(db::Executor& ex, std::string_view company_id, std::string_view id,
                              std::string_view next_run_date, std::string_view today);
core::Result<std::optional<BookingSource>> booking_source(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view id);
// Every company that has a recurring template.
core::Result<std::vector<std::string>> recurring_companies(db::Executor& ex);

}  // namespace korvanta::templates::storage
