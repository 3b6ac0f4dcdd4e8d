/*
 * Counts work under way under one mutex, in all and per caller, and refuses at once when a limit
 * is reached. A successful take hands out a ticket whose destructor gives the place back, so the
 * FairShare must outlive its tickets.
 */
#include "core/fair_share.h"

#include <utility>

namespace korvanta::core {

// Emptying the source matters inside take: its temporary ticket dies while the mutex is held, and
// giving back there would lock it twice.
FairShare::Ticket::Ticket(Ticket&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)), caller_(std::move(other.caller_)) {}

FairShare::Ticket::~Ticket() {
  if (share_) share_->give_back(caller_);
}

std::expected<FairShare::Ticket, FairShare::Refusal> FairShare::take(std::string_view caller,
                                                                     std::size_t in_all,
                                                                     std::size_t per_caller) {
  std::lock_guard lock(mutex_);
  if (taken_ >= in_all) return std::unexpected(Refusal::ShareTaken);
  auto it = by_caller_.find(caller);
  if (it != by_caller_.end() && it->second >= per_caller)
    return std::unexpected(Refusal::CallerTaken);
  if (it == by_caller_.end()) it = by_caller_.emplace(std::string(caller), 0).first;
  ++it->second;
  ++taken_;
  return Ticket(this, std::string(caller));
}

void FairShare::give_back(const std::string& caller) {
  std::lock_guard lock(mutex_);
  --taken_;
  if (auto it = by_caller_.find(caller); it != by_caller_.end() && --it->second == 0)
    by_caller_.erase(it);
}

}  // namespace korvanta::core
