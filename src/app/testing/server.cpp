/*
 * Runs a complete API server inside the test process and gives tests the means to fill its
 * database and call it. The TestServer constructor seeds a database file, completes the
 * application state and only then builds the routes from it and starts listening. The helpers
 * write users, sessions and keys straight into that database, whereas requests travel over a real
 * socket and through the API layers. A failing set-up step throws, while an HTTP error status
 * comes back as an ordinary response.
 */
#include "app/testing/server.h"

#include <stdexcept>

#include "app/first_admin.h"
#include "app/seeding.h"
#include "app/web_app.h"
#include "audit/audit_log.h"
#include "auth/request_audit.h"
#include "core/date.h"
#include "core/uuid.h"
#include "db/temp_folder.h"
#include "http/layers.h"
#include "auth/sign_in_limiter.h"
#include "http/rate_limiter.h"
#include "integrations/context.h"
#include "master_key/master_key.h"
#include "integrations/registry.h"
#include "http/server.h"
#include "permissions/catalogue.h"
#include "routes/auth_middleware.h"
#include "users/api_keys.h"

namespace korvanta::testing {

namespace {

// Turns a failed result into an exception that names the step; it fits any result type that tests
// as a bool and whose error has text().
template <class R>
void must(const R& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().text());
}

}  // namespace

std::unique_ptr<http::Server> start_api_server(const state::AppState& state, http::Router routes,
                                               std::size_t worker_threads) {
  http::ApiLayers layers;
  auto cors = http::CorsConfig::from_value(std::nullopt);
  if (!cors) throw std::runtime_error("the default CORS settings were refused");
  layers.cors = std::move(*cors);
  layers.authentication = routes::auth_middleware(state, users::api_key_lookup());
  layers.request_audit = auth::audit_middleware(state);
  // Shared by the handler and the four hooks below: each lambda holds a reference, so the layers
  // and routes live as long as the app that calls them.
  auto api = std::make_shared<const http::Api>(std::move(routes), std::move(layers));
  http::App app([api](http::Request& req) {
    // An empty result means that the API has no answer for the request; with no web pages behind
    // it here, that becomes a 404.
    auto res = api->handle(req);
    return res ? std::move(*res) : http::Response(404);
  });
  app.body_limit = [api](const http::Request& req) { return api->body_limit(req); };
  app.spool_directory = [api](const http::Request& req) { return api->spool_directory(req); };
  app.admit = [api](http::Request& req) { return api->admit(req); };
  app.refuse_unidentified = [api](http::Request& req) { return api->refuse_unidentified(req); };
  auto server = std::make_unique<http::Server>(std::move(app),
                                               http::ServerOptions{.worker_threads = worker_threads});
  // Port 0 lets the system pick a free port, so several test servers can run at once; port() tells
  // which one it became.
  if (auto bound = server->bind("127.0.0.1", 0); !bound)
    throw std::runtime_error("cannot bind the test server: " + bound.error().text());
  server->start();
  return server;
}

void stop_api_server(http::Server& server) {
  // Stop first: once no handler runs, none can queue another audit row behind the flush.
  server.stop();
  // The request audit writes after the answer; its rows belong to this database.
  audit::flush_deferred();
}

TestServer::TestServer(Options options) {
  state_.pool = schema_pool(dir_ / "server.db");
  must(db::use_temp_folder_of((dir_ / "server.db").string()), "making the temporary folder");
  state_.single_user = options.single_user;
  state_.started_at = std::chrono::steady_clock::now();
  // Seeding comes before the permission groups and the master key, which are stored through the
  // same pool.
  app::seed_defaults(state_.pool);
  must(permissions::seed_permissions_and_groups(state_.pool), "seeding the groups");
  // The rest of the state as start-up builds it, so routes meet what they meet in the product.
  state_.login_limiter = std::make_shared<auth::SignInLimiter>(5, 15);
  state_.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
  auto key = master_key::load_or_create(state_.pool);
  if (!key) throw std::runtime_error("cannot create the master key");
  auto context = std::make_shared<integrations::IntegrationsContext>();
  // The context gets the same pool and key as the state, so the integration code and the routes
  // work on one database and with one key.
  context->pool = state_.pool;
  context->master_key = *key;
  context->providers =
      std::make_shared<const integrations::Registry>(integrations::Registry::with_builtin_providers());
  state_.integrations = context;
  state_.master_key = *key;

  // Last, because the routes are built from state_ and requests can arrive as soon as the server
  // has started.
  server_ = start_api_server(state_, options.routes ? options.routes(state_)
                                                    : app::build_api_router(state_));
}

// Runs before the members are destroyed, so the queued audit rows are still written while the pool
// and the temporary directory exist. A constructor that threw never leads here, so server_ is set.
TestServer::~TestServer() { stop_api_server(*server_); }

std::uint16_t TestServer::port() const { return server_->port(); }

void TestServer::exec(std::string_view sql, db::Params params) const {
  auto r = state_.pool.execute(sql, params);
  if (!r) throw std::runtime_error("test set-up statement failed: " + r.error().text());
}

void TestServer::add_company(const std::string& id, const std::string& name) {
  // The company row goes in first, as the groups made next belong to it.
  must(state_.pool.execute("INSERT INTO companies (id, name) VALUES (?1, ?2)", {id, name}),
       "adding a company");
  must(permissions::ensure_system_groups(state_.pool, id), "seeding the company's groups");
}

std::string TestServer::add_user(const std::string& username, const std::string& company,
                                 const std::string& group) {
  const std::string id = core::new_uuid_v4();
  // The stored hash is just 'x': tests act as this user through login() or api_key(), not with a
  // password. The role column follows the group where the names match; a group outside the four
  // listed, such as Klant, gives the role Readonly, while the membership below is still in Klant.
  must(state_.pool.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                           "VALUES (?1, ?2, 'x', ?2, CASE WHEN ?3 IN ('Admin', 'Boekhouder', 'Readonly', 'Api') "
                           "THEN ?3 ELSE 'Readonly' END)",
                           {id, username, group}),
       "adding a user");
  auto added = state_.pool.execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) SELECT ?1, ?2, id FROM groups "
      "WHERE company_id = ?1 AND name = ?3",
      {company, id, group});
  must(added, "adding a group membership");
  // An INSERT ... SELECT that finds no group succeeds with 0 rows, so a misspelt group shows up
  // only in this count.
  if (*added != 1) throw std::runtime_error("no system group " + group + " in company " + company);
  must(state_.pool.execute("INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
                           {id, company}),
       "assigning the company");
  return id;
}

Caller TestServer::login(const std::string& user_id) {
  const std::string sid = core::new_uuid_v4();
  // Valid for one hour from now and already marked verified, so that no sign-in step has to be
  // played first.
  must(state_.pool.execute(
           "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 1)",
           {sid, user_id, core::rfc3339_utc(core::now() + std::chrono::hours(1))}),
       "storing a session");
  Caller caller;
  caller.session_id = sid;
  return caller;
}

Caller TestServer::api_key(const std::string& user_id, const std::string& company) {
  const std::string key = "kv-" + core::new_uuid_v4();
  auto hash = app::hash_password(key);
  if (!hash) throw std::runtime_error(hash.error().text());
  // Only the hash and the first 8 characters ("kv-" and five of the UUID) are stored; the key
  // itself exists only in the Caller returned.
  must(state_.pool.execute(
           "INSERT INTO api_keys (id, name, key_hash, user_id, company_id, key_prefix) "
           "VALUES (?1, 'test', ?2, ?3, ?4, ?5)",
           {core::new_uuid_v4(), *hash, user_id, company, key.substr(0, 8)}),
       "storing an API key");
  Caller caller;
  caller.api_key = key;
  return caller;
}

RawResponse TestServer::request(const std::string& method, const std::string& target,
                                const Caller& caller, const std::string& body,
                                const std::string& content_type) {
  // The target goes into the request line as it is, so the caller must have percent-encoded it
  // already.
  std::string head = method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
  if (!caller.session_id.empty()) head += "x-session-id: " + caller.session_id + "\r\n";
  if (!caller.api_key.empty()) head += "authorization: Bearer " + caller.api_key + "\r\n";
  if (!body.empty()) head += "content-type: " + content_type + "\r\n";
  // Sent even for an empty body, as 0, so the server knows that nothing follows the head.
  head += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  RawClient client(port());
  client.set_receive_timeout(request_wait_);
  // The flag marks a HEAD request, whose answer carries no body even if its headers give a length.
  return client.request(head + body, method == "HEAD");
}

}  // namespace korvanta::testing
