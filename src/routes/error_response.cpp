/*
 * Turns a DomainError into the HTTP answer a client sees. error_to_response visits the error's
 * variant and picks status, text, key and parameters for its alternative; answer writes them as
 * JSON, while an internal error gets a ready-made response. Validation texts pass through
 * validation, which takes the parameters out of the text, and storage errors through storage,
 * which sorts them by kind and logs them. date_from_ymd works in the other direction: it writes a
 * text in the form that validation takes apart.
 */
#include "routes/error_response.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/pool.h"

namespace korvanta::routes {

namespace {

using nlohmann::ordered_json;

std::shared_ptr<spdlog::logger> log() {
  static auto l = core::logger("korvanta_api::routes");
  return l;
}

http::Response answer(int status, std::string error, std::string key,
                      ordered_json params = ordered_json::object()) {
  // ordered_json keeps insertion order, so the order of these assignments is the member order in
  // the body, which the tests compare as exact text.
  ordered_json body = ordered_json::object();
  body["error"] = std::move(error);
  body["error_key"] = std::move(key);
  body["error_params"] = std::move(params);
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8. The default handler
  // would throw instead, and the error would get no answer from here.
  return http::Response::json(status, body.dump(-1, ' ', false,
                                                ordered_json::error_handler_t::replace));
}

// An i18n text: "error.key" or "error.key|name=value&name=value".
http::Response validation(std::string text) {
  // t and rest only view text, so key and params become strings of their own before text is moved
  // into the last call.
  std::string_view t = text;
  if (t.size() < 6 || !t.starts_with("error."))
    return answer(400, std::move(text), "error.validation");
  auto bar = t.find('|');
  if (bar == std::string_view::npos) return answer(400, text, text);
  std::string key(t.substr(0, bar));
  ordered_json params = ordered_json::object();
  std::string_view rest = t.substr(bar + 1);
  for (;;) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    // The first '=' divides name and value: "a=1=2" gives a the value "1=2". A piece without '='
    // is skipped, and a repeated name overwrites the earlier value but keeps its place.
    if (auto eq = piece.find('='); eq != std::string_view::npos)
      params[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    // The last piece has no '&' behind it. The loop must end before remove_prefix, because npos +
    // 1 wraps to 0: nothing would be removed and the same piece would come round forever.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return answer(400, std::move(text), std::move(key), std::move(params));
}

// The client gets a fixed text for each kind; SQLite's own text goes to the log alone. Recognised
// constraints and a busy database are logged as warnings, the rest as errors.
http::Response storage(const core::DomainError::Storage& e) {
  using db::Constraint;
  const auto constraint = db::constraint_of(e);
  if (constraint == Constraint::Unique) {
    log()->warn("Storage constraint (unique): {}", e.text);
    return answer(409, "Record already exists", "error.already_exists");
  }
  if (constraint == Constraint::Company) {
    log()->warn("Storage constraint (company_fk): {}", e.text);
    return answer(400, "Invalid company reference", "error.invalid_company_id");
  }
  if (constraint == Constraint::ForeignKey) {
    log()->warn("Storage constraint (fk): {}", e.text);
    return answer(400, "Invalid reference to a related record", "error.invalid_reference");
  }
  if (constraint == Constraint::Check) {
    log()->warn("Storage constraint (check): {}", e.text);
    return answer(400, "Value not allowed", "error.check_constraint");
  }
  if (db::is_busy_code(e.code)) {
    // Another writer (a long import) kept the database past our wait: nothing of the request
    // was stored, and the same request may succeed in a moment.
    log()->warn("Database busy: {}", e.text);
    http::Response res =
        answer(503, "The database is busy; try again shortly", "error.busy");
    res.set_header("retry-after", "10");
    return res;
  }
  // Constraint failures without a branch above also end here, for example NOT NULL or a trigger
  // other than the company ones.
  log()->error("Storage error: {}", e.text);
  return answer(500, "Internal storage error — see server logs", "error.storage");
}

}  // namespace

http::Response error_to_response(core::DomainError error) {
  using E = core::DomainError;
  return std::visit(
      [](auto&& e) -> http::Response {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::NotFound>) {
          return answer(404, fmt::format("{} '{}' not found", e.entity, e.id), "error.not_found",
                        ordered_json{{"entity", e.entity}, {"id", e.id}});
        } else if constexpr (std::is_same_v<T, E::AlreadyExists>) {
          return answer(409, fmt::format("{} '{}' already exists", e.entity, e.id),
                        "error.already_exists", ordered_json{{"entity", e.entity}, {"id", e.id}});
        } else if constexpr (std::is_same_v<T, E::Validation>) {
          return validation(e.text);
        } else if constexpr (std::is_same_v<T, E::PeriodClosed>) {
          ordered_json params = ordered_json::object();
          params["year"] = e.year;
          params["period"] = static_cast<unsigned>(e.period);
          return answer(403, fmt::format("Period {} of year {} is closed", e.period, e.year),
                        "error.period_closed", std::move(params));
        } else if constexpr (std::is_same_v<T, E::NotBalanced>) {
          // The amounts stay decimal strings in the parameters as well, so 99.50 keeps its last
          // zero and passes through no floating-point number.
          std::string debit = e.debit.to_string(), credit = e.credit.to_string();
          ordered_json params = ordered_json::object();
          params["debit"] = debit;
          params["credit"] = credit;
          return answer(400, fmt::format("Transaction not balanced: debit {} != credit {}", debit,
                                         credit),
                        "error.not_balanced", std::move(params));
        } else if constexpr (std::is_same_v<T, E::AuthFailed>) {
          // A text that is itself an i18n key doubles as error_key; free text such as "Bad
          // password" gets the general key.
          std::string key = e.text.starts_with("error.") ? e.text : "error.auth_failed";
          return answer(401, e.text, std::move(key));
        } else if constexpr (std::is_same_v<T, E::AccessDenied>) {
          // The key stays general here even when the text is a key of its own, such as
          // "error.access_denied.company"; that detail is found in "error" only.
          return answer(403, e.text, "error.access_denied");
        } else if constexpr (std::is_same_v<T, E::RateLimited>) {
          return answer(429, e.text, "error.rate_limited");
        } else if constexpr (std::is_same_v<T, E::Storage>) {
          return storage(e);
        } else if constexpr (std::is_same_v<T, E::Import>) {
          return answer(400, e.text, "error.import");
        } else if constexpr (std::is_same_v<T, E::Export>) {
          return answer(400, e.text, "error.export");
        } else {
          // A new alternative in DomainError without a branch above stops the build here instead
          // of being answered as an internal error.
          static_assert(std::is_same_v<T, E::Internal>);
          // The details are written to the log only, since the response takes nothing from e.
          log()->error("Internal error: {}", e.error.text());
          return http::Response::internal_error();
        }
      },
      error.variant());
}

core::Result<core::Date> date_from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  if (auto d = core::Date::from_ymd(year, month, day)) return *d;
  return core::fail(core::DomainError::validation(
      fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day)));
}

}  // namespace korvanta::routes
