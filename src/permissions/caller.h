#pragma once
// The caller behind a request, identified once by the authentication middleware and kept on the
// request, and the one rule of which companies a caller may use. The guards work from it instead
// of reading the session, the groups and the assignments again.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "http/request.h"
#include "permissions/caller_store.h"

namespace korvanta::permissions {

// Read-only: in a group named Readonly and in none named Admin, Boekhouder or Api (all companies
// together).
bool is_read_only(const GroupFacts& groups);

class Caller final : public http::CallerInfo {
 public:
  // Anonymous: nobody was identified (a public path); it passes no guard.
  enum class Kind { Session, ApiKey, Anonymous };

  Kind kind = Kind::Session;
  std::string user_id;
  std::string session_id;   // Session: the x-session-id it came with
  std::string key_id;       // ApiKey
  std::string key_company;  // ApiKey: the one company the key reaches
  // A failed read is kept as the error: it makes no administrator, and whoever needs the read-only
  // test or the assignments refuses on it.
  core::Result<GroupFacts> groups = GroupFacts{};
  // The companies assigned to the user (an API key reaches its key's company only, whatever
  // they are).
  core::Result<std::vector<std::string>> companies = std::vector<std::string>{};

  // Scenario companies and their parents, read with the caller: a what-if copy is used under
  // the users, groups and keys of the company it was copied from.
  std::vector<std::pair<std::string, std::string>> scenario_parents;

  // Session: the session and its user as the gate read them, which the session's own answer
  // (/me, /check) gives without reading them again.
  std::optional<SessionFacts> session;

  bool is_api_key() const { return kind == Kind::ApiKey; }
  // The company whose rights decide about `company`: a scenario's parent, else itself.
  std::string_view rights_company(std::string_view company) const;
  bool identified() const { return kind != Kind::Anonymous; }
  // The caller of a request that names nobody.
  static const Caller& nobody();
  // Member of the system group Admin of company default, or of this company.
  bool admin_for(std::string_view company) const;
  // The identity the action limiter and the caller header name: "api:{key id}" or
  // "sess:{user id}".
  std::string subject() const;
};

// A person as a caller: the user's groups and assignments read (no session).
Caller person_caller(db::Executor& ex, std::string user_id);
// The person behind a valid session (its expiry after now as an instant, verified, user active),
// with groups and assignments, all read in one statement; none when the session is not valid.
core::Result<std::optional<Caller>> session_caller(db::Executor& ex,
                                                   std::string_view session_id);
// The caller of a verified API key: the key's user in the key's company, with the user's groups.
Caller api_key_caller(db::Executor& ex, std::string key_id, std::string key_company,
                      std::string user_id);

// Who may use a company (a scenario company: who may use its parent). An API-key caller: its
// key's company only. A person: administrators of
// it, users assigned to it, and users without assignments company default only. Nobody: none.
// A failed read of the assignments is an error, which every caller turns into a refusal.
core::Result<bool> may_use_company(const Caller& caller, std::string_view company);
// Whether the user of an API-key caller, judged as a person, may still use the key's company:
// a key outlives neither its user's assignment to that company nor, for an administrator, the
// Admin group that let the user in. False for any other caller; a failed read of the
// assignments is an error.
core::Result<bool> key_holder_may_use_key_company(const Caller& caller);

// The caller the authentication middleware kept on the request; null when it kept none.
std::shared_ptr<const Caller> kept_caller(const http::Request& req);

}  // namespace korvanta::permissions
