#pragma once
// The counts that guard signing in and the public password-reset routes. Each kind of count has
// a table of its own, so that a flood of one kind (forgot-password calls, say) never fills the
// table another kind needs, and no count is shared between callers:
//
// - addresses: failed sign-ins (wrong passwords, unknown names, wrong second-factor codes) per
//   client address key. Every key in it has failed, so none gives way to a new one; a full table
//   takes a new address without counting it (the account counts below still hold).
// - accounts: failed sign-ins per existing account ("user:{id}"). There are never more of these
//   keys than accounts, so the table takes every one and a full address table never stops them.
// - code_sessions: second-factor attempts per waiting session ("totp:{session id}"), kept as the
//   address table keeps its keys.
// - forgot_requests, reset_requests: calls of the two reset routes per client address key
//   ("forgot:{address}", "reset:{address}"). A full table lets the key below the limit whose last
//   call is oldest make room, and takes a new address uncounted while every key is limited.

#include <cstddef>
#include <cstdint>

#include "http/rate_limiter.h"

namespace korvanta::auth {

struct SignInLimiter {
  using RateLimiter = http::RateLimiter;

  SignInLimiter(std::uint32_t max_events, std::int64_t window_minutes,
                std::size_t max_address_keys = RateLimiter::kDefaultMaxKeys)
      : addresses(max_events, window_minutes, max_address_keys, RateLimiter::WhenFull::keep_held),
        accounts(max_events, window_minutes, RateLimiter::kUnbounded,
                 RateLimiter::WhenFull::keep_held),
        code_sessions(max_events, window_minutes, max_address_keys,
                      RateLimiter::WhenFull::keep_held),
        forgot_requests(max_events, window_minutes, max_address_keys,
                        RateLimiter::WhenFull::drop_below_limit),
        reset_requests(max_events, window_minutes, max_address_keys,
                       RateLimiter::WhenFull::drop_below_limit) {}

  RateLimiter addresses;
  RateLimiter accounts;
  RateLimiter code_sessions;
  RateLimiter forgot_requests;
  RateLimiter reset_requests;

  // Keys held in all tables together (for tests and monitoring).
  std::size_t key_count() const {
    return addresses.key_count() + accounts.key_count() + code_sessions.key_count() +
           forgot_requests.key_count() + reset_requests.key_count();
  }
};

}  // namespace korvanta::auth
