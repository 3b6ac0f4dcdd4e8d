#pragma once
// How much of a server's request workers OCR work may hold: reading a receipt waits on programs
// and the OCR service for seconds to minutes, so only a fixed share of the workers may do it at
// once, and a request past that share is refused at once rather than waiting on a worker. With
// the mailbox's share for polls (mailbox/poll_guard.h) the two leave at least half the workers
// to everything else.

#include <cstddef>
#include <optional>

namespace korvanta::ocr {

// The workers of `workers` that OCR work may hold at once: a quarter, at least one.
std::size_t ocr_worker_share(std::size_t workers);

// A request's OCR work under way: its worker is counted until the ticket goes.
class OcrTicket {
 public:
  OcrTicket(OcrTicket&& other) noexcept;
  OcrTicket& operator=(OcrTicket&&) = delete;
  OcrTicket(const OcrTicket&) = delete;
  ~OcrTicket();

 private:
  friend std::optional<OcrTicket> start_ocr_work(std::size_t request_workers);
  explicit OcrTicket(bool held) : held_(held) {}
  bool held_ = false;
};

// `request_workers`: the worker count of the server whose handler asks (http::current_worker_count).
// None when the share is taken. Work off the request workers (0: a background loop, which waits
// on a thread of its own) is never counted and always starts.
std::optional<OcrTicket> start_ocr_work(std::size_t request_workers);

}  // namespace korvanta::ocr
