#pragma once
// Clients that book through the HTTP API until stopped, for the benchmarks that measure what
// other work does to bookings: the latencies of the bookings that overlap a measured piece of
// work are kept, and their p99 answered.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/http_client.h"

namespace korvanta::bench {

// A two-line booking of `company` on 15 March of `year` (accounts 8000 and 1300), its
// description and amount told apart by the client and the number.
inline std::string booking_body(const std::string& company, int year, int client,
                                std::int64_t n) {
  const std::string date = std::to_string(year) + "-03-15";
  const std::string amount = std::to_string(100 + n) + ".00";
  const auto line = [&](int nr, const char* account, const char* side) {
    return R"({"line_nr":)" + std::to_string(nr) + R"(,"account_id":")" + account +
           R"(","doc_ref":null,"effective_date":")" + date +
           R"(","description":"r","amount":")" + amount + R"(","debit_credit":")" + side +
           R"(","relation_id":null,"invoice_ref":null})";
  };
  return R"({"company_id":")" + company + R"(","id":0,"journal_id":"MEMO","description":"Bench )" +
         std::to_string(client) + "-" + std::to_string(n) +
         R"(","period_number":3,"fiscal_year":)" + std::to_string(year) + R"(,"date":")" + date +
         R"(","lines":[)" + line(1, "8000", "Credit") + "," + line(2, "1300", "Debit") + "]}";
}

class BookingLoad {
 public:
  using Clock = std::chrono::steady_clock;
  // `clients` keep-alive clients on `port`, each sending the raw request `request(client, n)`
  // for its n-th booking until the load is destroyed.
  BookingLoad(std::uint16_t port, int clients,
              std::function<std::string(int client, std::int64_t n)> request)
      : request_(std::move(request)) {
    for (int c = 0; c < clients; ++c)
      threads_.emplace_back([this, port, c] {
        testing::RawClient client(port);
        client.set_receive_timeout(std::chrono::minutes(2));
        for (std::int64_t n = 0; !stop_; ++n) {
          const std::string text = request_(c, n);
          // A booking counts when it overlaps the measured work, also one that waited for it.
          bool counted = measuring_;
          const auto start = Clock::now();
          auto r = client.request(text);
          const auto took = Clock::now() - start;
          counted = counted || measuring_;
          if (r.status != 200 && failures_++ == 0)
            std::fprintf(stderr, "booking refused: %d %s\n", r.status, r.body.c_str());
          if (counted) {
            std::lock_guard lock(m_);
            latencies_.push_back(took);
          }
        }
      });
  }
  ~BookingLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  BookingLoad(const BookingLoad&) = delete;
  BookingLoad& operator=(const BookingLoad&) = delete;

  // Runs `work` with the latencies counted; answers the wall time of `work` (s) and the p99 of
  // the bookings that overlapped it (ms).
  std::pair<double, double> measure(const std::function<void()>& work) {
    {
      std::lock_guard lock(m_);
      latencies_.clear();
    }
    measuring_ = true;
    const auto start = Clock::now();
    work();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    measuring_ = false;
    std::lock_guard lock(m_);
    if (latencies_.empty()) return {wall, 0};
    std::sort(latencies_.begin(), latencies_.end());
    const auto p99 = latencies_[std::min(latencies_.size() - 1, latencies_.size() * 99 / 100)];
    return {wall, std::chrono::duration<double, std::milli>(p99).count()};
  }
  int failures() const { return failures_; }

 private:
  std::function<std::string(int, std::int64_t)> request_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false}, measuring_{false};
  std::atomic<int> failures_{0};
  std::mutex m_;
  std::vector<Clock::duration> latencies_;
};

}  // namespace korvanta::bench
