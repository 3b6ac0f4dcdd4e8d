#include <memory>

#include "audit/audit_log.h"
#include "auth/middleware.h"
#include "core/text.h"
#include "http/request.h"
#include "http/response.h"
#include "permissions/caller.h"
#include "permissions/session.h"

namespace korvanta::api {

namespace {

// Query values that may carry a secret are kept out of the audit log.
bool secret_name(std::string_view name) {
  const std::string lower = core::ascii_lower(name);
  for (std::string_view word : {"token", "code", "key", "password", "secret"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string redact_query(std::string_view query) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && secret_name(piece.substr(0, eq))) {
      out += piece.substr(0, eq + 1);
      out += "***";
    } else {
      out += piece;
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    start = amp + 1;
  }
  return out;
}

// The first n characters (UTF-8 sequences kept whole).
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return s.substr(0, i);
}

std::vector<std::string_view> segments(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                      : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

RequestAuditRow derive_request_audit(std::string_view method, std::string_view path,
                                     std::string_view query) {
  RequestAuditRow row;
  auto companies = collect_query_company_ids(query);
  row.company_id = companies.empty() ? std::string("default") : companies.front();
  row.action = std::string(method);
  auto seg = segments(path);
  row.entity_type = seg.size() > 2 ? std::string(seg[2]) : std::string();
  row.entity_id = seg.size() > 3 ? std::string(seg[3]) : std::string("-");
  row.details = std::string(method) + " " + std::string(path) + "?" +
                std::string(first_chars(redact_query(query), 120));
  return row;
}

void write_request_audit(const db::Pool& pool, const std::string& session_id,
                         const RequestAuditRow& row) {
  std::string user = "api-or-anon";
  if (!session_id.empty()) {
    auto found = pool.fetch_optional("SELECT user_id FROM sessions WHERE id = ?1", {session_id});
    user = "unknown";
    if (found && *found)
      if (auto id = (*found)->text(0)) user = std::move(*id);
  }
  audit::write_entry_with_user(pool, row.company_id, user, row.action, row.entity_type,
                               row.entity_id, row.details);
}

http::Layer audit_middleware(state::AppState state) {
  return [pool = state.pool](http::Request& req, const http::Next& next) -> http::Response {
    const std::string method = req.method();
    const std::string path(req.path());
    const std::string query(req.query());
    std::string session_id(permissions::header_text(req, "x-session-id").value_or(""));
    // The session the authentication middleware verified names its user without another read.
    std::optional<std::string> known_user;
    if (auto kept = permissions::kept_caller(req);
        kept && !kept->is_api_key() && !session_id.empty() && kept->session_id == session_id)
      known_user = kept->user_id;
    http::Response res = next(req);
    const bool change = method == "POST" || method == "PUT" || method == "DELETE";
    if (change && res.status() >= 200 && res.status() <= 299 && path.starts_with("/api/v1/") &&
        !path.starts_with("/api/v1/auth") && !path.starts_with("/api/v1/audit")) {
      auto row = std::make_shared<RequestAuditRow>(derive_request_audit(method, path, query));
      // The company the route worked on (a booking may name it in its body only).
      if (req.company()) row->company_id = *req.company();
      audit::defer([pool, session_id = std::move(session_id), known_user, row] {
        if (known_user)
          audit::write_entry_with_user(pool, row->company_id, *known_user, row->action,
                                       row->entity_type, row->entity_id, row->details);
        else
          write_request_audit(pool, session_id, *row);
      });
    }
    return res;
  };
}

}  // namespace korvanta::api
