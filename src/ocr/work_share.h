#pragma once
// How much of a server's request workers OCR work may hold: reading a receipt waits on programs
// and the OCR service for seconds to minutes, so only a fixed share of the workers may do it at
// once, and a request past that share is refused at once rather than waiting on a worker. With
// the mailbox's share for polls (mailbox/poll_guard.h) the two leave at least half the workers
// to everything else. The share is fair: one caller holds at most half of it, so that one
// caller's stream of slow receipts never refuses everyone else's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fair_share.h"

namespace korvanta::http {
class Response;
}
namespace korvanta::routes {
struct Call;
}

namespace korvanta::ocr {

// The workers of `workers` that OCR work may hold at once: a quarter, at least one.
std::size_t ocr_worker_share(std::size_t workers);
// The tickets of that share one caller may hold at once: half of them, at least one.
std::size_t ocr_caller_share(std::size_t workers);

// Who asks for OCR work.
struct OcrAsker {
  // The worker count of the server whose handler asks (http::current_worker_count); 0 off the
  // request workers.
  std::size_t request_workers = 0;
  // The caller as the share counts it: its user, an API key counting as its user.
  std::string caller;
};
// The asker of a route's call.
OcrAsker ocr_asker(const routes::Call& call);

// A request's OCR work under way: its worker is counted, for its caller too, until the ticket
// goes.
using OcrTicket = core::FairShare::Ticket;

// None when the share is taken, or the caller's part of it. Work off the request workers (a
// background loop, which waits on a thread of its own) is never counted and always starts.
std::optional<OcrTicket> start_ocr_work(const OcrAsker& asker);

// The answer past the share: 503 `error.ocr.busy` with `Retry-After: 10`, given at once.
http::Response ocr_busy_answer();

}  // namespace korvanta::ocr
