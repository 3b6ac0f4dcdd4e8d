#include "state/archive_share.h"

#include <utility>

#include "db/pool.h"

namespace korvanta::state {

namespace {

// Answered as a wait for a connection that timed out, with the same busy code: a build past the
// share would have held one of the pool's connections.
core::DomainError share_taken(std::string text) {
  const core::DomainError busy =
      db::to_storage_error(db::DbError{db::DbError::Kind::PoolTimedOut, 0, {}});
  return core::DomainError::storage(std::move(text),
                                    busy.get_if<core::DomainError::Storage>()->code);
}

}  // namespace

core::Result<ArchiveTicket> start_archive_build(std::string_view caller) {
  static core::FairShare share;
  auto ticket = share.take(caller, kArchiveBuilds, kArchiveBuildsPerCaller);
  if (ticket) return std::move(*ticket);
  return core::fail(share_taken(ticket.error() == core::FairShare::Refusal::ShareTaken
                                    ? "archive builds: every build of the share is under way"
                                    : "archive builds: the caller's build is under way"));
}

}  // namespace korvanta::state
