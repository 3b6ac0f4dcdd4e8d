/*
 * Binds the two bulk-edit endpoints to the service and holds no logic of its own. The route table
 * pairs each path with its access rule and handler, and the handler passes the pool, the company
 * and the parsed body on. Only the apply asks for a key and hands over the caller.
 */
#include "bulk_edit/routes.h"

#include "bulk_edit/service.h"
#include "routes/route.h"

namespace korvanta::bulk_edit {

namespace {

using routes::Call;

// An attachment of 26,214,400 bytes as base64 is 34,952,536 bytes; the rest is the request's
// other members.
constexpr std::size_t kApplyBodyLimit = 36 * 1024 * 1024;

core::Result<BulkPreview> preview_route(const Call& call, const routes::None&,
                                        const BulkRequest& body) {
  return preview(call.state.pool, call.company, body);
}

core::Result<BulkApplyResult> apply_route(const Call& call, const routes::None&,
                                          const BulkRequest& body) {
  const auto user = call.person();
  return apply(call.state.pool, call.company, user, body);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // 36 MiB is 37,748,736 bytes, which leaves 2,796,200 for the other members beside the largest
  // Base64 file.
  return routes::table(
      state,
      {
          routes::post<routes::None, BulkRequest>(
              "/preview", routes::no_key("a preview reads the company's bookings and changes nothing"),
              preview_route),
          // It rewrites booking lines outside the booking service.
          routes::post<routes::None, BulkRequest>("/apply", routes::key("booking.update"),
                                                  apply_route,
                                                  {.body_limit = kApplyBodyLimit,
                                                   .json_body_limit = kApplyBodyLimit}),
      });
}

}  // namespace korvanta::bulk_edit
