#pragma once
// An upload route whose body is a multipart form: a request that carries no form is refused
// as the body readers refuse (400, plain text) after its query record and before the guards;
// the handler opens and reads the form itself. `before` runs after that gate and before the
// guards (a limiter that must count the request before anything else is checked); an error it
// returns is the answer. A body beyond the route's limit is met by the handler's form reader,
// in the handler's words, unless the row asks the gate to read the body and refuse it first.

#include <functional>
#include <utility>

#include "http/multipart.h"
#include "routes/route.h"

namespace korvanta::routes {

using BeforeGuards = std::function<core::Status(const state::AppState&, http::Request&)>;

// Where a body beyond the route's limit is refused: by the handler's form reader, or by the
// gate before the guards (413, plain text, as the body readers refuse it).
enum class OversizedBody { InHandler, BeforeGuards };

template <class Q = None>
RouteRow form_route(RouteRow row, BeforeGuards before = {},
                    OversizedBody oversized = OversizedBody::InHandler) {
  row.bind = [bind = std::move(row.bind), before = std::move(before), oversized](
                 const state::AppState& state, Permission p, RouteSettings s) -> http::Handler {
    return [state, inner = bind(state, p, s), before,
            oversized](http::Request& req) -> http::Response {
      if constexpr (!std::is_same_v<Q, None>)
        if (auto q = read_request_query<Q>(req); !q) return std::move(q.error());
      if (auto form = http::MultipartReader::open(req); !form) return std::move(form.error());
      if (oversized == OversizedBody::BeforeGuards)
        if (auto body = req.body(); !body && body.error() == http::BodyError::TooLarge)
          return to_response(json::BodyRejection::too_large());
      if (before)
        if (auto ok = before(state, req); !ok) return error_to_response(std::move(ok.error()));
      return inner(req);
    };
  };
  return row;
}

}  // namespace korvanta::routes
