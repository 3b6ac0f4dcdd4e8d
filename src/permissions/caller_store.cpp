/*
 * Reads who a caller is in one SQL statement whose UNION ALL branches return rows of one shape,
 * told apart by kind. The session read and the user read fill the one-row table who differently,
 * from the sessions table or from the bound id, and the first adds a session row; both sort the
 * remaining rows through add_fact into CallerFacts. A row that lacks a value its kind needs fails
 * the whole read, so access is not decided from half a row. The two permission queries at the end
 * stand apart and look at one company's groups.
 */
#include "permissions/caller_store.h"

#include "db/fetch.h"

namespace korvanta::permissions::store {
namespace {

// One row of the caller read. `kind` says which columns it fills:
//   session   id (the user), name (username), expires_at, display_name, locale, verified, active
//   group     name, company_id, is_system
//   company   company_id (assigned to the user)
//   scenario  id (the scenario company), company_id (its parent)
struct FactRow {
  std::string kind;
  // Each branch leaves NULL in the columns it does not fill, so the schema can require only kind;
  // add_fact and read_session_caller check the rest for each kind.
  std::optional<std::string> id, name, company_id, expires_at, display_name, locale;
  std::optional<std::int64_t> verified, active, is_system;
};

struct KeyRow {
  std::string permission_key;
};

}  // namespace
}  // namespace korvanta::permissions::store

namespace korvanta {
// A specialization has to stand in a namespace that encloses its template, which is why the store
// namespace is closed and opened again around these two.
template <> inline constexpr auto db::row_schema<permissions::store::FactRow> = db::row(
    db::req(&permissions::store::FactRow::kind, "kind"),
    db::opt(&permissions::store::FactRow::id, "id"),
    db::opt(&permissions::store::FactRow::name, "name"),
    db::opt(&permissions::store::FactRow::company_id, "company_id"),
    db::opt(&permissions::store::FactRow::expires_at, "expires_at"),
    db::opt(&permissions::store::FactRow::display_name, "display_name"),
    // Only the locale falls back: every other value decides access.
    db::tolerant(&permissions::store::FactRow::locale, "locale"),
    db::opt(&permissions::store::FactRow::verified, "verified"),
    db::opt(&permissions::store::FactRow::active, "active"),
    db::opt(&permissions::store::FactRow::is_system, "is_system"));
template <> inline constexpr auto db::row_schema<permissions::store::KeyRow> =
    db::row(db::req(&permissions::store::KeyRow::permission_key, "permission_key"));
}  // namespace korvanta

namespace korvanta::permissions::store {
namespace {

// The facts of the user in `who` (one row, its user_id): groups, assignments and the scenario
// companies, as rows of one result. Every request reads them, so they come in one statement.
#define KORVANTA_CALLER_FACTS                                                                    \
  "SELECT 'group' AS kind, NULL AS id, g.name AS name, g.company_id AS company_id, "             \
  "NULL AS expires_at, NULL AS display_name, NULL AS locale, NULL AS verified, NULL AS active, " \
  "g.is_system AS is_system FROM who JOIN user_groups ug ON ug.user_id = who.user_id "           \
  "JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "                        \
  "UNION ALL SELECT 'company', NULL, NULL, uc.company_id, NULL, NULL, NULL, NULL, NULL, NULL "   \
  "FROM who JOIN user_companies uc ON uc.user_id = who.user_id "                                 \
  "UNION ALL SELECT 'scenario', c.id, NULL, c.parent_company_id, NULL, NULL, NULL, NULL, NULL, " \
  "NULL FROM companies c WHERE c.is_scenario = 1 AND c.parent_company_id IS NOT NULL"

// Expiry, verification and the active flag are returned, not filtered, so that session_caller can
// judge them. An unknown session id leaves who empty, yet the scenario branch does not join who
// and still returns its rows.
constexpr std::string_view kSessionCaller =
    "WITH who AS (SELECT user_id, expires_at, verified FROM sessions WHERE id = ?1) "
    "SELECT 'session' AS kind, u.id AS id, u.username AS name, NULL AS company_id, "
    "who.expires_at AS expires_at, u.display_name AS display_name, u.locale AS locale, "
    "who.verified AS verified, u.active AS active, NULL AS is_system "
    "FROM who JOIN users u ON u.id = who.user_id UNION ALL " KORVANTA_CALLER_FACTS;

// Here who has its row whatever the id, so an unknown user reads as one without groups or
// assignments, not as an error. It has no column but user_id, so the shared facts may use no
// other.
constexpr std::string_view kUserCaller =
    "WITH who AS (SELECT ?1 AS user_id) " KORVANTA_CALLER_FACTS;

#undef KORVANTA_CALLER_FACTS

// Names the kind only, so no user name or id ends up in the error text.
core::DomainError incomplete(std::string_view kind) {
  return core::DomainError::storage("incomplete " + std::string(kind) + " row in the caller read");
}

// Adds one facts row; a session row is the caller's to take.
core::Status add_fact(FactRow& row, CallerFacts& facts) {
  if (row.kind == "group") {
    if (!row.name || !row.company_id || !row.is_system) return core::fail(incomplete(row.kind));
    // Must come before the next line, which moves the name away. A group called Admin with
    // is_system 0 makes no administrator, but its name is still kept and so stops is_read_only
    // from answering true.
    if (*row.name == "Admin" && *row.is_system == 1) facts.groups.admin_of.insert(*row.company_id);
    facts.groups.names.insert(std::move(*row.name));
  } else if (row.kind == "company") {
    if (!row.company_id) return core::fail(incomplete(row.kind));
    facts.companies.push_back(std::move(*row.company_id));
  } else if (row.kind == "scenario") {
    if (!row.id || !row.company_id) return core::fail(incomplete(row.kind));
    // Scenario first, parent second: rights_company unpacks the pair in this order.
    facts.scenario_parents.emplace_back(std::move(*row.id), std::move(*row.company_id));
  }
  return {};
}

}  // namespace

core::Result<std::optional<SessionCaller>> read_session_caller(db::Executor& ex,
                                                               std::string_view session_id) {
  KORVANTA_TRY(rows, db::fetch_records<FactRow>(ex, kSessionCaller, {session_id}));
  std::optional<SessionCaller> out;
  // Gathered apart from out, because UNION ALL promises no row order and the session row may come
  // after its facts.
  CallerFacts facts;
  for (auto& row : rows) {
    if (row.kind != "session") {
      KORVANTA_CHECK(add_fact(row, facts));
      continue;
    }
    // The locale is left out of this test on purpose: it may be absent and is passed on as it is.
    if (!row.id || !row.name || !row.expires_at || !row.display_name || !row.verified ||
        !row.active)
      return core::fail(incomplete(row.kind));
    // Filled by position, so this order must follow the members of SessionFacts. The empty braces
    // are the facts, set after the loop.
    out = SessionCaller{SessionFacts{std::move(*row.id), std::move(*row.expires_at),
                                     *row.verified, std::move(*row.name),
                                     std::move(*row.display_name), *row.active,
                                     std::move(row.locale)},
                        {}};
  }
  // Without a session row, the scenario rows gathered above are dropped and the answer is empty.
  if (out) out->facts = std::move(facts);
  return out;
}

core::Result<CallerFacts> read_user_caller(db::Executor& ex, std::string_view user_id) {
  KORVANTA_TRY(rows, db::fetch_records<FactRow>(ex, kUserCaller, {user_id}));
  CallerFacts facts;
  for (auto& row : rows) KORVANTA_CHECK(add_fact(row, facts));
  return facts;
}

core::Result<std::vector<std::string>> user_permission_keys(db::Executor& ex,
                                                            std::string_view company_id,
                                                            std::string_view user_id) {
  // A key granted by two of the user's groups comes back once. Only memberships stored under this
  // very company count: a group in company default adds nothing here.
  KORVANTA_TRY(rows,
               db::fetch_records<KeyRow>(
                   ex,
                   "SELECT DISTINCT gp.permission_key FROM user_groups ug JOIN group_permissions "
                   "gp ON gp.company_id = ug.company_id AND gp.group_id = ug.group_id WHERE "
                   "ug.company_id = ?1 AND ug.user_id = ?2",
                   {company_id, user_id}));
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (auto& r : rows) keys.push_back(std::move(r.permission_key));
  return keys;
}

core::Result<bool> holds_permission(db::Executor& ex, std::string_view company_id,
                                    std::string_view user_id, std::string_view key) {
  // Asked on every guarded request: look up the one key rather than gather them all.
  KORVANTA_TRY(n, db::fetch_count(
                      ex,
                      "SELECT EXISTS (SELECT 1 FROM user_groups ug JOIN group_permissions gp ON "
                      "gp.company_id = ug.company_id AND gp.group_id = ug.group_id WHERE "
                      "ug.company_id = ?1 AND ug.user_id = ?2 AND gp.permission_key = ?3)",
                      {company_id, user_id, key}));
  // EXISTS yields a single 0 or 1, so this is a plain yes or no however many groups grant the key.
  return n > 0;
}

}  // namespace korvanta::permissions::store
