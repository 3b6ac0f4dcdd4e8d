#include "ocr/work_share.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "http/response.h"
#include "http/workers.h"
#include "routes/identity.h"
#include "routes/route.h"

namespace korvanta::ocr {

namespace {

std::mutex share_mutex;
std::size_t on_workers = 0;                                   // under share_mutex
std::map<std::string, std::size_t, std::less<>> per_caller;  // under share_mutex; none at 0

}  // namespace

std::size_t ocr_worker_share(std::size_t workers) { return std::max<std::size_t>(1, workers / 4); }

std::size_t ocr_caller_share(std::size_t workers) {
  return std::max<std::size_t>(1, ocr_worker_share(workers) / 2);
}

OcrAsker ocr_asker(const routes::Call& call) {
  // A key's user, not the key: more keys buy no larger part.
  return {http::current_worker_count(),
          call.user().value_or(routes::rate_limit_subject(call.request))};
}

OcrTicket::OcrTicket(OcrTicket&& other) noexcept
    : held_(other.held_), caller_(std::move(other.caller_)) {
  other.held_ = false;
}

OcrTicket::~OcrTicket() {
  if (!held_) return;
  std::lock_guard lock(share_mutex);
  --on_workers;
  if (auto it = per_caller.find(caller_); it != per_caller.end() && --it->second == 0)
    per_caller.erase(it);
}

std::optional<OcrTicket> start_ocr_work(const OcrAsker& asker) {
  if (asker.request_workers == 0) return OcrTicket(false, {});
  std::lock_guard lock(share_mutex);
  if (on_workers >= ocr_worker_share(asker.request_workers)) return std::nullopt;
  auto it = per_caller.find(asker.caller);
  if (it != per_caller.end() && it->second >= ocr_caller_share(asker.request_workers))
    return std::nullopt;
  if (it == per_caller.end()) it = per_caller.emplace(asker.caller, 0).first;
  ++it->second;
  ++on_workers;
  return OcrTicket(true, asker.caller);
}

http::Response ocr_busy_answer() {
  http::Response res = http::Response::json(
      503, R"({"error":"too many receipts are being read at once; try again shortly",)"
           R"("error_key":"error.ocr.busy","error_params":{}})");
  res.set_header("retry-after", "10");
  return res;
}

}  // namespace korvanta::ocr
