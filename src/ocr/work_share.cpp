#include "ocr/work_share.h"

#include <algorithm>
#include <mutex>

namespace korvanta::ocr {

namespace {

std::mutex share_mutex;
std::size_t on_workers = 0;  // under share_mutex

}  // namespace

std::size_t ocr_worker_share(std::size_t workers) { return std::max<std::size_t>(1, workers / 4); }

OcrTicket::OcrTicket(OcrTicket&& other) noexcept : held_(other.held_) { other.held_ = false; }

OcrTicket::~OcrTicket() {
  if (!held_) return;
  std::lock_guard lock(share_mutex);
  --on_workers;
}

std::optional<OcrTicket> start_ocr_work(std::size_t request_workers) {
  if (request_workers == 0) return OcrTicket(false);
  std::lock_guard lock(share_mutex);
  if (on_workers >= ocr_worker_share(request_workers)) return std::nullopt;
  ++on_workers;
  return OcrTicket(true);
}

}  // namespace korvanta::ocr
