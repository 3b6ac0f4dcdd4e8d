#pragma once
// The in-process server for route tests: a seeded database file of its own, the product's API
// layers (CORS, authentication, request audit) around the routes under test, a real listener on
// an ephemeral loopback port, and helpers that make users, log them in and send requests as
// them over real HTTP.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "http/router.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace korvanta::http {
class Server;
}

namespace korvanta::testing {

// Who sends a request: a session id (sent as x-session-id), an API key (sent as
// "Authorization: Bearer"), or nobody when both are empty.
struct Caller {
  std::string session_id;
  std::string api_key;
};

// The routes behind the product's API layers (CORS with its defaults, authentication, request
// audit) for the state given, listening on an ephemeral loopback port and started. Stop it with
// stop_api_server, which also writes the request audit's queued rows.
std::unique_ptr<http::Server> start_api_server(const state::AppState& state, http::Router routes,
                                               std::size_t worker_threads = 4);
void stop_api_server(http::Server& server);

class TestServer {
 public:
  // Builds the router from the state the server runs on; none: the product's API router.
  using Routes = std::function<http::Router(const state::AppState&)>;

  struct Options {
    Routes routes{};
    bool single_user = false;
  };

  // Companies "default" and "system" come seeded, with their system groups.
  TestServer() : TestServer(Options()) {}
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // The state's pool is mutable: it is lent as an Executor as a handler lends it.
  db::Pool& pool() const { return state_.pool; }
  // A set-up statement on the server's database; a failure is a broken fixture (throws).
  void exec(std::string_view sql, db::Params params = {}) const;
  const state::AppState& state() const { return state_; }
  std::uint16_t port() const;

  // A company with its system groups (Admin, Boekhouder, Readonly, Api, Klant).
  void add_company(const std::string& id, const std::string& name);
  // A user who is a member of the system group `group` in `company` and is assigned to that
  // company; answers the user's id.
  std::string add_user(const std::string& username, const std::string& company,
                       const std::string& group);
  // A valid, verified session of the user, stored as the login would store it.
  Caller login(const std::string& user_id);
  // An active API key of the user for the company, stored hashed with its prefix.
  Caller api_key(const std::string& user_id, const std::string& company);

  // One request on a new connection. A body is sent with the content type given.
  RawResponse request(const std::string& method, const std::string& target,
                      const Caller& caller = {}, const std::string& body = "",
                      const std::string& content_type = "application/json");
  RawResponse get(const std::string& target, const Caller& caller = {}) {
    return request("GET", target, caller);
  }
  RawResponse post(const std::string& target, const std::string& body, const Caller& caller = {}) {
    return request("POST", target, caller, body);
  }
  // How long a request waits for its answer (10 s unless set): longer for a request that
  // waits out the database's own busy wait.
  void set_request_wait(std::chrono::milliseconds wait) { request_wait_ = wait; }

 private:
  std::chrono::milliseconds request_wait_{10'000};
  TempDir dir_;
  state::AppState state_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace korvanta::testing
