#pragma once
// How many request workers the server that runs the calling handler has. A handler that waits
// on a slow outside peer sizes the share of the workers it may hold by it.

#include <cstddef>

namespace korvanta::http {

// The worker count of the calling worker thread's pool; 0 on any other thread.
std::size_t current_worker_count();

}  // namespace korvanta::http
