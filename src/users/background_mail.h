#pragma once
// Mail work that must not shape a response (its time or its outcome would tell whether an
// account exists) runs on one background thread, in arrival order.

#include <functional>

namespace korvanta::users {

void run_in_background(std::function<void()> job);
// Blocks until everything queued so far has run.
void flush_background_mail();

}  // namespace korvanta::users
