/*
 * Turns the asker's server size into two limits, one for all OCR work and one per caller, and
 * takes a ticket from a share common to the whole process. On 16 workers the limits are 4 and 2.
 */
#include "ocr/work_share.h"

#include <algorithm>

#include "http/response.h"
#include "http/workers.h"
#include "routes/identity.h"
#include "routes/route.h"

namespace korvanta::ocr {

std::size_t ocr_worker_share(std::size_t workers) { return std::max<std::size_t>(1, workers / 4); }

std::size_t ocr_caller_share(std::size_t workers) {
  // Below 8 workers the share is 1 and its half rounds to 0, so the floor leaves a caller one
  // ticket.
  return std::max<std::size_t>(1, ocr_worker_share(workers) / 2);
}

OcrAsker ocr_asker(const routes::Call& call) {
  // A key's user, not the key: more keys buy no larger part.
  return {http::current_worker_count(),
          call.user().value_or(routes::rate_limit_subject(call.request))};
}

std::optional<OcrTicket> start_ocr_work(const OcrAsker& asker) {
  if (asker.request_workers == 0) return OcrTicket::uncounted();
  // Static, so that all calls count against the same tickets.
  static core::FairShare share;
  auto ticket = share.take(asker.caller, ocr_worker_share(asker.request_workers),
                           ocr_caller_share(asker.request_workers));
  if (!ticket) return std::nullopt;
  return std::move(*ticket);
}

http::Response ocr_busy_answer() {
  http::Response res = http::Response::json(
      503, R"({"error":"too many receipts are being read at once; try again shortly",)"
           R"("error_key":"error.ocr.busy","error_params":{}})");
  res.set_header("retry-after", "10");
  return res;
}

}  // namespace korvanta::ocr
