// The company's match rules under /api/v1/bank/match-rules: listed, created, replaced, switched
// on or off and deleted; a rule is stored only once it passes validate_rule.
#include <algorithm>

#include "bank/pattern.h"
#include "bank/query_records.h"
#include "bank/repository.h"
#include "bank/routes.h"
#include "core/text.h"
#include "core/uuid.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::bank {
namespace {

// The query record is left unnamed because the company is taken from call.company; the same holds
// for the other handlers here.
core::Result<RuleList> list_rules(const routes::Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(items, storage::list_rules(call.state.pool, call.company));
  return RuleList{std::move(items)};
}

// An absent text and an empty one count alike as not given. Nothing is trimmed, so a single space
// is a given text.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// Validation comes first, so a refused body never reaches storage and its i18n key is the answer's
// error. The id is made here and returned, which is how the client learns it.
core::Result<RuleAnswer> create_rule(const routes::Call& call, const queries::CompanyQuery&,
                                     const RulePayload& body) {
  KORVANTA_CHECK(validate_rule(body));
  std::string id = "brule_" + core::new_uuid_v4();
  // Works on the whole string, which is harmless to the prefix since that has an underscore and no
  // hyphen. A UUID in the usual 36-character form leaves 32 hex digits, so the id is 38 characters
  // long.
  std::erase(id, '-');
  KORVANTA_CHECK(storage::insert_rule(call.state.pool, id, call.company, body));
  return RuleAnswer{std::move(id), "created"};
}

// Gives the ":id" part of the path, or an empty string when there is none. The result is a string
// of its own, so a handler can move it into the answer once storage has read it.
std::string path_id(const routes::Call& call) {
  return std::string(call.request.param("id").value_or(""));
}

// Replaces the rule as a whole: the body is the same record that create_rule takes and must pass
// the same tests, so a client sends every field it wants to keep. The id comes from the path, not
// from the body.
core::Result<RuleAnswer> update_rule(const routes::Call& call, const queries::CompanyQuery&,
                                     const RulePayload& body) {
  KORVANTA_CHECK(validate_rule(body));
  std::string id = path_id(call);
  KORVANTA_CHECK(storage::replace_rule(call.state.pool, id, call.company, body));
  return RuleAnswer{std::move(id), "updated"};
}

// The answer says only "toggled", not which state the rule ended in; a client that needs to know
// reads the list again.
core::Result<RuleAnswer> toggle_rule(const routes::Call& call, const queries::CompanyQuery&) {
  std::string id = path_id(call);
  KORVANTA_CHECK(storage::toggle_rule(call.state.pool, id, call.company));
  return RuleAnswer{std::move(id), "toggled"};
}

core::Result<RuleAnswer> delete_rule(const routes::Call& call, const queries::CompanyQuery&) {
  std::string id = path_id(call);
  KORVANTA_CHECK(storage::delete_rule(call.state.pool, id, call.company));
  return RuleAnswer{std::move(id), "deleted"};
}

}  // namespace

core::Status validate_rule(const RulePayload& rule) {
  auto refuse = [](const char* key) { return core::fail(core::DomainError::validation(key)); };
  if (core::trim(rule.name).empty()) return refuse("error.bank_rule.name_required");
  if (core::trim(rule.target_account_id).empty()) return refuse("error.bank_rule.account_required");
  // The texts are compared exactly, so "Debit", as side_text spells it, is refused here.
  if (rule.direction != "debit" && rule.direction != "credit" && rule.direction != "any")
    return refuse("error.bank_rule.invalid_direction");
  if (rule.match_mode != "like" && rule.match_mode != "regex")
    return refuse("error.bank_rule.invalid_match_mode");
  // Pointers to the three optional patterns, so that nothing is copied. Both the regex test and
  // the condition test below walk this array; a new pattern field has to be added here to take
  // part in them.
  const std::optional<std::string>* patterns[] = {&rule.counterparty_iban_pattern,
                                                  &rule.counterparty_name_pattern,
                                                  &rule.description_pattern};
  // The matcher's own compiler, so a pattern accepted here is one it can use.
  if (rule.match_mode == "regex")
    for (const auto* p : patterns)
      if (given(*p) && !UserRegex(**p).ok()) return refuse("error.bank_rule.invalid_regex");
  const bool any_pattern = std::any_of(std::begin(patterns), std::end(patterns),
                                       [](const auto* p) { return given(*p); });
  // A direction of "debit" or "credit" is a condition by itself: such a rule passes with no
  // pattern and no amount. With "any", at least one pattern or amount bound must be given, so
  // "any" with only amount_min "100" passes and "any" alone is refused.
  if (!any_pattern && !given(rule.amount_min) && !given(rule.amount_max) &&
      rule.direction == "any")
    return refuse("error.bank_rule.no_condition");
  return {};
}

// Reading needs no key, while the four routes that change something need "bank.import". The
// template arguments name the query and body records a handler takes; toggle has routes::None
// because its handler has no body parameter.
http::Router rule_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<queries::CompanyQuery>(
                     "/", routes::no_key("every member of the company reads its rules"),
                     list_rules),
                 routes::post<queries::CompanyQuery, RulePayload>("/", routes::key("bank.import"),
                                                                  create_rule),
                 routes::put<queries::CompanyQuery, RulePayload>(
                     "/:id", routes::key("bank.import"), update_rule),
                 routes::del<queries::CompanyQuery>("/:id", routes::key("bank.import"),
                                                    delete_rule),
                 routes::post<queries::CompanyQuery, routes::None>(
                     "/:id/toggle", routes::key("bank.import"), toggle_rule),
             });
}

}  // namespace korvanta::bank
