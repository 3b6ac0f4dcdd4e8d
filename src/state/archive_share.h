#pragma once
// How many archives may be built at once. A build (the full export, the accountant bundle, the
// audit-file export, the bulk annual-report archive) holds a connection of the pool for its
// whole read and a request worker for seconds to minutes, so only a small share of the server
// builds at a time: at most two builds in all, and one caller (an API key counting as its user)
// at most one of them, so that one caller asking for many archives at once neither holds the
// pool's connections nor refuses everyone else's build. A build past the share is refused at
// once, before anything is read, as a busy database is: 503 `error.busy` with `Retry-After`.

#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "core/fair_share.h"

namespace korvanta::state {

inline constexpr std::size_t kArchiveBuilds = 2;
inline constexpr std::size_t kArchiveBuildsPerCaller = 1;

// An archive build under way: counted, for its caller too, until the ticket goes.
using ArchiveTicket = core::FairShare::Ticket;

// A ticket of the share for `caller` (its user, or the request's verified identity when it has
// none); a Storage error with SQLite's busy code when the share or the caller's part of it is
// taken, which every route answers 503 `error.busy` with `Retry-After: 10`.
core::Result<ArchiveTicket> start_archive_build(std::string_view caller);

}  // namespace korvanta::state
