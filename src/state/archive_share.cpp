#include "state/archive_share.h"

#include <map>
#include <mutex>
#include <utility>

#include "db/pool.h"

namespace korvanta::state {

namespace {

std::mutex share_mutex;
std::size_t building = 0;                                    // under share_mutex
std::map<std::string, std::size_t, std::less<>> per_caller;  // under share_mutex; none at 0

// Answered as a wait for a connection that timed out, with the same busy code: a build past the
// share would have held one of the pool's connections.
core::DomainError share_taken(std::string text) {
  const core::DomainError busy =
      db::to_storage_error(db::DbError{db::DbError::Kind::PoolTimedOut, 0, {}});
  return core::DomainError::storage(std::move(text),
                                    busy.get_if<core::DomainError::Storage>()->code);
}

}  // namespace

ArchiveTicket::ArchiveTicket(ArchiveTicket&& other) noexcept
    : held_(std::exchange(other.held_, false)), caller_(std::move(other.caller_)) {}

ArchiveTicket::~ArchiveTicket() {
  if (!held_) return;
  std::lock_guard lock(share_mutex);
  --building;
  if (auto it = per_caller.find(caller_); it != per_caller.end() && --it->second == 0)
    per_caller.erase(it);
}

core::Result<ArchiveTicket> start_archive_build(std::string_view caller) {
  std::lock_guard lock(share_mutex);
  if (building >= kArchiveBuilds)
    return core::fail(share_taken("archive builds: every build of the share is under way"));
  auto it = per_caller.find(caller);
  if (it != per_caller.end() && it->second >= kArchiveBuildsPerCaller)
    return core::fail(share_taken("archive builds: the caller's build is under way"));
  if (it == per_caller.end()) it = per_caller.emplace(std::string(caller), 0).first;
  ++it->second;
  ++building;
  return ArchiveTicket(std::string(caller));
}

}  // namespace korvanta::state
