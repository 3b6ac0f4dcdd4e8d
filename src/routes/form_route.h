#pragma once
// An upload route whose body is a multipart form: a request that carries no form is refused
// as the body readers refuse (400, plain text) after its query record and before the guards;
// the handler opens and reads the form itself. `before` runs after that gate and before the
// guards (a limiter that must count the request before anything else is checked); an error it
// returns is the answer.

#include <functional>
#include <utility>

#include "http/multipart.h"
#include "routes/route.h"

namespace korvanta::routes {

using BeforeGuards = std::function<core::Status(const state::AppState&, http::Request&)>;

template <class Q = None>
RouteRow form_route(RouteRow row, BeforeGuards before = {}) {
  row.bind = [bind = std::move(row.bind), before = std::move(before)](
                 const state::AppState& state, Permission p, RouteSettings s) -> http::Handler {
    return [state, inner = bind(state, p, s), before](http::Request& req) -> http::Response {
      if constexpr (!std::is_same_v<Q, None>)
        if (auto q = read_request_query<Q>(req); !q) return std::move(q.error());
      if (auto form = http::MultipartReader::open(req); !form) return std::move(form.error());
      if (before)
        if (auto ok = before(state, req); !ok) return error_to_response(std::move(ok.error()));
      return inner(req);
    };
  };
  return row;
}

}  // namespace korvanta::routes
