#pragma once
// A count of slow work under way, in all and by who asked for it, taken without waiting: work
// past the share is refused at once rather than queued, and one caller holds at most its part,
// so that its stream of requests never refuses everyone else's. The OCR share and the archive
// builds' share are each one of these.

#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace korvanta::core {

class FairShare {
 public:
  // Work under way: counted, for its caller too, until the ticket goes.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    ~Ticket();
    // A ticket that counts nothing, for work the share does not hold back.
    static Ticket uncounted() { return Ticket(nullptr, {}); }

   private:
    friend class FairShare;
    Ticket(FairShare* share, std::string caller) : share_(share), caller_(std::move(caller)) {}
    FairShare* share_;
    std::string caller_;
  };

  enum class Refusal {
    ShareTaken,   // `in_all` tickets are out
    CallerTaken,  // the caller holds `per_caller` of them
  };
  std::expected<Ticket, Refusal> take(std::string_view caller, std::size_t in_all,
                                      std::size_t per_caller);

 private:
  void give_back(const std::string& caller);
  std::mutex mutex_;
  std::size_t taken_ = 0;                                   // under mutex_
  std::map<std::string, std::size_t, std::less<>> by_caller_;  // under mutex_; none at 0
};

}  // namespace korvanta::core
