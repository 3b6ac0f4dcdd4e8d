#include "routes/auth_middleware.h"

#include <array>

#include "db/pool.h"
#include "http/request.h"
#include "http/response.h"
#include "permissions/caller.h"
#include "permissions/session.h"
#include "routes/error_response.h"
#include "routes/identity.h"

namespace korvanta::routes {

namespace {

constexpr std::array<std::string_view, 13> kExactPublic{
    "/api/v1/auth/login",          "/api/v1/auth/setup",
    "/api/v1/auth/mode",           "/api/v1/auth/needs-setup",
    "/api/v1/auth/auto-login",     "/api/v1/auth/totp/login",
    "/api/v1/auth/forgot-password", "/api/v1/auth/reset-password-token",
    "/api/v1/auth/invite-info",    "/api/v1/auth/accept-invite",
    "/api/v1/oauth/providers",     "/api/v1/settings/version",
    "/api/v1/integrations/psd2/callback",
};
constexpr std::array<std::string_view, 2> kPublicTrees{"/api/v1/oauth/login",
                                                       "/api/v1/oauth/callback"};

bool is_change(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "DELETE";
}

http::Response bare(int status) { return http::Response(status); }

// A read that identifies the caller and fails refuses (never grants): a database busy past its
// wait is answered as every route answers it, 503 with Retry-After; any other failure 500.
http::Response read_failed(const core::DomainError& e) {
  return db::is_busy(e) ? error_to_response(e) : bare(500);
}

}  // namespace

bool is_public_path(std::string_view path) {
  for (auto p : kExactPublic)
    if (path == p) return true;
  for (auto p : kPublicTrees)
    if (path == p || (path.starts_with(p) && path[p.size()] == '/')) return true;
  return false;
}

std::vector<std::string> collect_query_company_ids(std::string_view query) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (piece.starts_with("company_id=")) out.emplace_back(piece.substr(11));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

core::Result<bool> is_read_only_user(db::Executor& ex, std::string_view user_id) {
  const auto caller = permissions::person_caller(ex, std::string(user_id));
  if (!caller.groups) return std::unexpected(caller.groups.error());
  return permissions::is_read_only(*caller.groups);
}

http::Layer auth_middleware(state::AppState state, ApiKeyLookup find_key) {
  return [state = std::move(state), find_key = std::move(find_key)](
             http::Request& req, const http::Next& next) -> http::Response {
    // A caller kept on the request comes from an earlier pass of this layer over the same
    // request (before its body was read): the caller is identified once per request, and the
    // key's hash is not verified twice.
    const auto earlier = permissions::kept_caller(req);
    req.remove_header(kKeyCompanyHeader);
    req.remove_header(kCallerHeader);
    req.set_caller(nullptr);
    const std::string path(req.path());
    if (!path.starts_with("/api/v1/")) return next(req);
    if (is_public_path(path)) {
      // Nothing is refused here; a valid session is still kept for the routes of a public path
      // that serve administrators too (saving a sign-in provider).
      const bool bearer = permissions::header_text(req, "authorization")
                              .value_or("")
                              .starts_with("Bearer ");
      auto sid = permissions::header_text(req, "x-session-id");
      if (!bearer && sid && !sid->empty())
        if (auto found = permissions::session_caller(state.pool, *sid); found && *found)
          req.set_caller(std::make_shared<const permissions::Caller>(std::move(**found)));
      return next(req);
    }

    const auto companies = collect_query_company_ids(req.query());
    for (const auto& c : companies)
      if (c != companies.front()) return bare(403);
    const std::string company = companies.empty() ? std::string("default") : companies.front();
    const bool change = is_change(req.method());

    // Hands the caller on with the request: the guards behind work from it.
    auto admit = [&](permissions::Caller caller) -> http::Response {
      req.add_header(std::string(kCallerHeader), caller.subject());
      req.set_caller(std::make_shared<const permissions::Caller>(std::move(caller)));
      return next(req);
    };
    auto refuses_change = [&](const permissions::Caller& caller) -> std::optional<int> {
      if (!caller.groups) return 500;  // the read-only test cannot be read: never let through
      if (permissions::is_read_only(*caller.groups)) return 403;
      return std::nullopt;
    };

    std::string token;
    if (auto a = permissions::header_text(req, "authorization"); a && a->starts_with("Bearer "))
      token = std::string(a->substr(7));
    std::string session_id(permissions::header_text(req, "x-session-id").value_or(""));

    if (!token.empty()) {
      std::optional<permissions::Caller> found_key;
      if (earlier && earlier->is_api_key()) {
        found_key = *earlier;
      } else {
        auto key = find_key(state.pool, token);
        if (!key) return read_failed(key.error());
        if (!*key) return bare(401);
        found_key = permissions::api_key_caller(state.pool, (*key)->id, (*key)->company_id,
                                                (*key)->user_id);
      }
      permissions::Caller& caller = *found_key;
      // A key is honoured only while its user may use the key's company: taken from the user,
      // the company refuses the key as a revoked one is refused, and given back it lets the key
      // in again. The facts come from the read that identified the caller.
      auto holder_may = permissions::key_holder_may_use_key_company(caller);
      if (!holder_may) return read_failed(holder_may.error());
      if (!*holder_may) return bare(401);
      if (!*permissions::may_use_company(caller, company)) return bare(403);
      req.add_header(std::string(kKeyCompanyHeader), caller.key_company);
      if (change)
        if (auto refusal = refuses_change(caller)) return bare(*refusal);
      return admit(std::move(caller));
    }

    if (session_id.empty()) return bare(401);
    std::optional<permissions::Caller> found_session;
    if (earlier && earlier->identified() && !earlier->is_api_key() &&
        earlier->session_id == session_id) {
      found_session = *earlier;
    } else {
      auto found = permissions::session_caller(state.pool, session_id);
      if (!found) return read_failed(found.error());
      if (!*found) return bare(401);
      found_session = std::move(**found);
    }
    permissions::Caller& caller = *found_session;
    if (change && !path.starts_with("/api/v1/auth/"))
      if (auto refusal = refuses_change(caller)) return bare(*refusal);
    auto allowed = permissions::may_use_company(caller, company);
    if (!allowed) return read_failed(allowed.error());
    if (!*allowed) {
      // Every person may list the companies and reach their own account routes.
      const bool open = (req.method() == "GET" && (path == "/api/v1/companies" ||
                                                   path == "/api/v1/companies/dashboard")) ||
                        path.starts_with("/api/v1/auth/");
      if (!open) return bare(403);
    }
    return admit(std::move(caller));
  };
}

}  // namespace korvanta::routes
