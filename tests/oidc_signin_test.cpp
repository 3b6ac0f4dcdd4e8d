// Sign-in through OpenID Connect against a real provider (the npm oidc-provider, on loopback
// over HTTPS with a CA made for the run) and, for tokens no real provider issues, a stand-in
// that serves what each case writes. The test plays the browser: it follows redirects, keeps
// cookies per host and posts the provider's sign-in form. The provider's name resolves to
// 127.0.0.1 only through the HTTP client's resolve hook, and its certificate is trusted only
// through the client's CA setting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audit/audit_log.h"
#include "auth/request_audit.h"
#include "app/testing/role_users_db.h"
#include "core/encoding.h"
#include "db/settings_store.h"
#include "http/http.h"
#include "state/app_state.h"
#include "net/http_client.h"
#include "oauth/routes.h"
#include "testing/signing_key.h"
#include "routes/auth_middleware.h"
#include "users/api_keys.h"
#include "testing/paths.h"

// Runs complete sign-ins over real sockets and checks the answers together with the database rows
// they leave. The suite shares one directory of certificates, while each test gets its own
// database, API server and two helper processes. Setup runs in a fixed order, because the server's
// port goes into the callback URL given to the provider, and the helpers' ports go into the issuer
// URLs and the name pins. A test then saves a provider over HTTP, lets a browser walk from the
// login route through the provider's form, and calls the callback itself, so it can choose which
// browser presents it and how often.
extern char** environ;

namespace korvanta {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Both names appear in the certificate's subjectAltName list and in the client's resolve pins, and
// both helpers are started with them. A name used here but absent from either place would fail at
// the TLS check or at name resolution.
const std::string kIdpHost = "idp.korvanta.test";
const std::string kStandinHost = "standin.korvanta.test";

// A helper process whose first line on standard output is "READY <port>".
class Helper {
 public:
  // Starts the program with its standard output on a pipe and its standard error in the log file,
  // then blocks until the first line has arrived. When the constructor returns, the port is known
  // and the helper has said it is ready, so callers need no sleep or retry.
  Helper(const std::vector<std::string>& argv, const fs::path& log) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The array holds bare pointers into the strings of argv, which stay alive until posix_spawnp
    // has returned. The cast is needed because the call takes pointers to non-const char, and the
    // null added after the loop marks the end of the list.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up its copy of the write end. If it stayed open, a helper that dies early
    // would not show up as end of file, and the loop below would sit out its full timeout.
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // The line may arrive in pieces, so chunks are joined until a newline is seen. The 20 seconds
    // apply to each wait, not to the whole start. A timeout, end of file or read error leaves the
    // line incomplete, and the READY check then reports whatever did arrive.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20'000) > 0) {
      char buf[256];
      auto n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    // The read end is kept open for the helper's lifetime. Closing it here would make a later
    // write by the helper to its standard output fail with a broken pipe.
    out_ = fds[0];
    if (!line.starts_with("READY ")) throw std::runtime_error(argv[0] + " did not start: " + line);
    // Six characters are skipped, the word and its blank, and stoi stops at the newline: "READY
    // 4321\n" gives 4321.
    port_ = std::stoi(line.substr(6));
  }
  // The signal comes first and waitpid then blocks until the process has ended, so no zombie is
  // left and the port is free again before the next test starts its own helpers.
  ~Helper() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, port_ = 0;
};

// The command goes through the shell, so chains with && work and the first failing step gives the
// status tested here. Throwing stops the suite's setup instead of letting it go on without
// certificates.
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// The browser: cookies per host, redirects followed.
class Browser {
 public:
  explicit Browser(net::ClientOptions o) : http_(std::move(o)) {}

  // Sends one request and does not follow a redirect itself. It adds the host's cookies, stores
  // those that come back and remembers the URL, so later calls build on earlier ones. A transport
  // failure throws, while an HTTP error status is returned for the test to judge.
  net::HttpResponse send(const std::string& method, const std::string& url,
                         const std::string& body = "", const std::string& type = "") {
    auto u = net::parse_url(url);
    EXPECT_TRUE(u) << url;
    std::vector<net::HttpHeader> headers;
    std::string cookie;
    // The jar is keyed by host without the port, so cookies set by one port of a host go to its
    // other ports too. Two cookies are sent as "a=1; b=2".
    for (const auto& [name, value] : jar_[u->host]) cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
    if (!cookie.empty()) headers.push_back({"Cookie", cookie});
    if (!type.empty()) headers.push_back({"Content-Type", type});
    auto r = http_.send({method, url, headers, body});
    if (!r) throw std::runtime_error(url + ": " + r.error().message);
    for (auto sc : r->header_values("set-cookie")) {
      // What follows the first semicolon is dropped, so path, lifetime and Secure play no part in
      // this jar. A test that cares about those attributes has to read the Set-Cookie header
      // itself.
      auto pair = sc.substr(0, sc.find(';'));
      auto eq = pair.find('=');
      auto name = std::string(pair.substr(0, eq)), value = std::string(pair.substr(eq + 1));
      // An empty value is taken as the server clearing the cookie. Keeping the entry would send
      // the name back with nothing after the equals sign.
      if (value.empty()) jar_[u->host].erase(name);
      else jar_[u->host][name] = value;
    }
    last_url_ = url;
    return std::move(*r);
  }

  // GETs the URL and follows redirects; stops before a URL that starts with stop_before.
  net::HttpResponse follow(std::string url, const std::string& stop_before = "\x01") {
    // The default stop_before is a control character that no URL starts with, so every redirect is
    // followed. When a redirect matches, the redirect response itself is returned and its target
    // is left in pending_, unrequested. After 15 hops the last response is returned even if it is
    // still a redirect, which keeps a loop from hanging the test.
    auto r = send("GET", url);
    for (int hops = 0; hops < 15 && r.status >= 300 && r.status < 400; ++hops) {
      auto next = absolute(std::string(r.header("location").value_or("")));
      if (next.starts_with(stop_before)) {
        pending_ = next;
        return r;
      }
      r = send("GET", next);
    }
    return r;
  }
  net::HttpResponse post_form(const std::string& url, const std::string& form) {
    return send("POST", url, form, "application/x-www-form-urlencoded");
  }
  // A location starting with a slash is joined to the scheme, host and port of the last request,
  // so this must be called before anything else is sent. After a page on port 4000, "/x" becomes
  // the same origin with :4000 followed by "/x". Other locations are returned as they are.
  std::string absolute(const std::string& location) const {
    if (!location.starts_with("/")) return location;
    auto u = net::parse_url(last_url_);
    return u->scheme + "://" + u->host + (u->port ? ":" + std::to_string(*u->port) : "") + location;
  }
  const std::string& last_url() const { return last_url_; }
  const std::string& pending() const { return pending_; }
  std::map<std::string, std::map<std::string, std::string>>& jar() { return jar_; }

 private:
  net::HttpClient http_;
  std::map<std::string, std::map<std::string, std::string>> jar_;
  std::string last_url_, pending_;
};

// Parsing is done without exceptions, so a body that is HTML or plain text falls through and is
// returned whole. A failed comparison then shows what the server really answered.
std::string error_text(const net::HttpResponse& r) {
  auto j = json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
}

class OidcSignIn : public ::testing::Test {
 protected:
  // Makes a self-signed CA and one server certificate signed by it, once for all tests of the
  // suite. Both helpers present that certificate, so it has to list both host names as alternative
  // names. The certificates last two days, enough for a run, and the steps are joined with && so
  // that a failing one fails the whole command.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const auto d = dir_->path().string();
    run("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Korvanta test CA' 2>/dev/null && openssl req -newkey rsa:2048 "
        "-nodes -keyout idp.key -out idp.csr -subj '/CN=" + kIdpHost + "' 2>/dev/null && "
        "printf 'subjectAltName=DNS:" + kIdpHost + ",DNS:" + kStandinHost + "\\n' > ext && "
        "openssl x509 -req -in idp.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out idp.pem "
        "-days 2 -extfile ext 2>/dev/null");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    const auto d = dir_->path();
    state_ = db_.state();
    // The optional is filled with an empty key first, so that there is storage for the random
    // bytes. This happens before the routes and the middleware are built from state_, and the
    // provider secrets of this test are stored encrypted.
    state_.master_key = master_key::Key{};
    core::random_fill(*state_.master_key);

    // The server first: the provider must know its callback URL.
    server_ = std::make_unique<http::Server>(
        [this](http::Request& req) {
          auto res = api_->handle(req);
          return res ? std::move(*res) : http::Response(404);
        },
        http::ServerOptions{.worker_threads = 2});
    // Port 0 lets the system pick a free port, which is known only after the bind. The handler
    // above reads api_ when a request comes in, and api_ is still null here, so the server must
    // not be started before the end of this method.
    ASSERT_TRUE(server_->bind("127.0.0.1", 0).has_value());
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    // The setting is saved with a trailing slash, while the callback registered at the provider
    // has a single slash at that place. Sign-in works only if the server joins the two without
    // doubling it.
    ASSERT_TRUE(db::set_setting(db_.pool(), "default", "public_base_url", base_ + "/"));

    const std::string src = testing::source_dir().string();
    // The client id, the client secret and the callback URL given here must match what provider()
    // saves, or the provider refuses the client. The secret holds a blank and an ampersand, so it
    // also has to survive being escaped for transport.
    idp_ = std::make_unique<Helper>(
        std::vector<std::string>{"node", src + "/tests/oidc/provider.mjs", (d / "idp.pem").string(),
                                 (d / "idp.key").string(), kIdpHost, "korvanta", "s3cret p&ss",
                                 base_ + "/api/v1/oauth/callback"},
        d / "provider.log");
    write_scenario(json::object());
    standin_ = std::make_unique<Helper>(
        std::vector<std::string>{"python3", src + "/tests/oidc/standin.py", (d / "idp.pem").string(),
                                 (d / "idp.key").string(), kStandinHost,
                                 (d / "scenario.json").string()},
        d / "standin.log");
    issuer_ = "https://" + kIdpHost + ":" + std::to_string(idp_->port());
    standin_issuer_ = "https://" + kStandinHost + ":" + std::to_string(standin_->port());

    net_.ca_file = d / "ca.pem";
    // A pin covers one host together with one port, which is why both helpers must be running
    // before this list can be made. The same host on another port is not pinned, and one of the
    // saving cases relies on that.
    net_.resolve = {{kIdpHost, idp_->port(), "127.0.0.1"},
                    {kStandinHost, standin_->port(), "127.0.0.1"}};
    oauth::SignInOptions options;
    options.client = net_;
    http::Router api;
    api.mount("/api/v1/oauth", oauth::routes(state_, options));
    http::ApiLayers layers;
    layers.cors = *http::CorsConfig::from_value(std::nullopt);
    layers.authentication = routes::auth_middleware(state_, users::find_api_key);
    layers.request_audit = auth::audit_middleware(state_);
    api_ = std::make_unique<http::Api>(std::move(api), std::move(layers));
    server_->start();
  }
  void TearDown() override {
    // The server stops first, so that no request can add audit entries after the flush. Both steps
    // run while db_ still exists, as the fixture's members are destroyed only after TearDown.
    server_->stop();
    audit::flush_deferred();
  }

  void write_scenario(json s) {
    s["client_id"] = "korvanta";
    s["client_secret"] = "s3cret p&ss";
    testing::write_file(dir_->path() / "scenario.json", s.dump());
  }

  Browser browser() { return Browser(net_); }

  // Saves a provider as the administrator; answers the response.
  net::HttpResponse save(json body, const std::string& session = "s-admin_default") {
    net::HttpClient c;
    auto r = c.send({"POST", base_ + "/api/v1/oauth/providers",
                     {{"Content-Type", "application/json"}, {"x-session-id", session}},
                     body.dump()});
    if (!r) throw std::runtime_error(r.error().message);
    return *r;
  }
  // A body that is accepted as it stands. The id serves as the display name too, and auto_create
  // decides whether a subject without a link gets a new local user or is refused.
  json provider(const std::string& id, const std::string& issuer, bool auto_create = true) {
    return {{"id", id}, {"name", id}, {"enabled", true}, {"issuer_url", issuer},
            {"client_id", "korvanta"}, {"client_secret", "s3cret p&ss"},
            {"auto_create_users", auto_create}};
  }

  // Starts a sign-in at the real provider and signs in as the account; answers the callback's
  // URL without calling it.
  std::string sign_in_at_provider(Browser& b, const std::string& provider,
                                  const std::string& account, bool abort = false) {
    auto start = b.send("GET", base_ + "/api/v1/oauth/login?provider=" + provider);
    EXPECT_EQ(start.status, 307) << start.body;
    auto page = b.follow(std::string(start.header("location").value_or("")));
    EXPECT_EQ(page.status, 200) << page.body;
    // After the redirects the last URL is the provider's interaction page, and the form's targets
    // are that URL with "/login" or "/abort" added. It is read before the post, which would
    // replace it.
    auto interaction = b.last_url();
    auto r = b.post_form(interaction + (abort ? "/abort" : "/login"), "login=" + account);
    EXPECT_EQ(r.status, 303) << r.body;
    // Stopping before the callback leaves the one-time state unused. The browser b already holds
    // the binding cookie from the first request, so the caller decides whether b or another
    // browser presents the URL.
    b.follow(b.absolute(std::string(r.header("location").value_or(""))),
             base_ + "/api/v1/oauth/callback");
    return b.pending();
  }

  std::int64_t count(const std::string& sql, db::Params p = {}) {
    // Audit rows are written later than the response. Without the flush, a count on audit_log
    // could miss the sign-in that was just made.
    audit::flush_deferred();
    return testing::count(db_.pool(), sql, p);
  }

  // Static because it is made and deleted once for the suite, not for each test. The scenario and
  // log files in it are therefore overwritten by the next test.
  static testing::TempDir* dir_;
  testing::RoleUsersDb db_;
  state::AppState state_;
  std::unique_ptr<Helper> idp_, standin_;
  std::unique_ptr<http::Api> api_;
  // Declared after api_, so it is destroyed before it: the handler inside the server uses api_ and
  // must not outlive it.
  std::unique_ptr<http::Server> server_;
  std::string base_, issuer_, standin_issuer_;
  net::ClientOptions net_;
};
testing::TempDir* OidcSignIn::dir_ = nullptr;

// The page's script element and its two literals.
struct PageParts {
  std::string script, session_id, user_literal;
};
// The numbers added are the lengths of the searched texts: 8 for the opening tag, 13 for the
// session key with its quotes and comma, 15 for the user key. The user literal is cut at the end
// of its setItem call rather than at the next apostrophe, because it can hold escaped apostrophes
// of its own.
PageParts page_parts(const std::string& html) {
  PageParts p;
  auto a = html.find("<script>") + 8, b = html.find("</script>");
  p.script = html.substr(a, b - a);
  auto s = p.script.find("'sessionId','") + 13;
  p.session_id = p.script.substr(s, p.script.find('\'', s) - s);
  auto u = p.script.find("'currentUser','") + 15;
  p.user_literal = p.script.substr(u, p.script.find("');window") - u);
  return p;
}
// Undoes the JavaScript escapes the page uses.
std::string js_unescape(const std::string& lit) {
  std::string out;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    if (lit[i] != '\\') { out.push_back(lit[i]); continue; }
    char n = lit[++i];
    if (n == 'u') { out.push_back(static_cast<char>(std::stoi(lit.substr(i + 1, 4), nullptr, 16))); i += 4; }
    else out.push_back(n);
  }
  return out;
}

TEST_F(OidcSignIn, FullSignInCreatesTheUserOnceAndASessionEachTime) {
  auto saved = save(provider("idp", issuer_));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, R"({"status":"saved","id":"idp"})");

  Browser b = browser();
  auto callback = sign_in_at_provider(b, "idp", "alice");
  ASSERT_TRUE(callback.starts_with(base_ + "/api/v1/oauth/callback?")) << callback;
  // The binding cookie: random, HttpOnly, SameSite=Lax, not Secure over plain http.
  ASSERT_TRUE(b.jar()["127.0.0.1"].contains("korvanta_oidc"));

  // Another browser presenting the same callback is refused, and does not use the state up.
  Browser other = browser();
  // This browser has no binding cookie, so the state alone is not enough. That the first browser
  // succeeds right afterwards shows that a refused attempt leaves the state usable.
  auto stolen = other.follow(callback);
  EXPECT_EQ(stolen.status, 401);

  auto page = b.follow(callback);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.header("content-type").value_or(""), "text/html; charset=utf-8");
  auto parts = page_parts(page.body);
  // Only the page's own script may run: the policy names its hash.
  EXPECT_NE(page.header("content-security-policy").value_or("").find(
                "script-src 'sha256-" + core::base64_encode(core::sha256(parts.script)) + "'"),
            std::string::npos);
  // The first and the last closing tag are the same one. Alice's display name contains a closing
  // script tag, so if it went out unescaped there would be a second, and the rest of her name
  // would land in the page as markup.
  EXPECT_EQ(page.body.find("</script>"), page.body.rfind("</script>"));
  EXPECT_EQ(page.body,
            "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>"
            "localStorage.setItem('sessionId','" + parts.session_id +
            "');localStorage.setItem('currentUser','" + parts.user_literal +
            "');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> "
            "if you are not redirected.</p></body></html>");
  auto user = json::parse(js_unescape(parts.user_literal));
  // Members in their order, the JSON text compact; backslash, apostrophe and "<" escaped.
  std::string user_text = nlohmann::ordered_json::parse(js_unescape(parts.user_literal)).dump(),
              escaped;
  // Builds the expected literal from the parsed text, one character at a time. A backslash in the
  // name is two in the JSON and four in the page, O'Brien gains a backslash before its apostrophe,
  // and "<" becomes a Unicode escape. The ordered parser is needed because the plain one would
  // sort the members.
  for (char ch : user_text)
    escaped += ch == '\\' ? std::string("\\\\") : ch == '\'' ? std::string("\\'")
             : ch == '<' ? std::string("\\u003c") : std::string(1, ch);
  EXPECT_EQ(parts.user_literal, escaped);
  EXPECT_EQ(user_text.substr(0, user_text.find(':')), R"({"id")");
  EXPECT_NE(user_text.find(R"("display_name":"Alice O'Brien \\ </script>","groups":[],"companies":[]})"),
            std::string::npos) << user_text;
  EXPECT_EQ(user["username"], "alice@example.com");
  EXPECT_EQ(user["display_name"], "Alice O'Brien \\ </script>");
  EXPECT_EQ(user["groups"], json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id = ?1 AND verified = 1",
                  {parts.session_id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links WHERE provider_id = 'idp' AND "
                  "subject = 'alice' AND email = 'alice@example.com'"), 1);

  // A state is accepted once.
  auto replay = b.follow(callback);
  EXPECT_EQ(replay.status, 401);

  // The same subject again: the same user, a second session.
  Browser again = browser();
  auto second = again.follow(sign_in_at_provider(again, "idp", "alice"));
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'alice@example.com'"), 1);
  // Two sessions, one for each completed sign-in: neither the refused browser nor the replayed
  // callback left one behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions s JOIN users u ON u.id = s.user_id WHERE "
                  "u.username = 'alice@example.com'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_create'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_login'"), 2);

  // The session works: a valid session without the key is refused for the key, not the session.
  net::HttpClient c;
  auto del = c.send({"DELETE", base_ + "/api/v1/oauth/providers/delete?id=idp",
                     {{"x-session-id", parts.session_id}}, ""});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 403) << del->body;

  // A deactivated user gets no session.
  ASSERT_TRUE(db_.pool().execute("UPDATE users SET active = 0 WHERE username = 'alice@example.com'"));
  Browser third = browser();
  auto refused = third.follow(sign_in_at_provider(third, "idp", "alice"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(error_text(refused), "error.auth.account_deactivated");
}

TEST_F(OidcSignIn, NamesOfAutoCreatedUsersAndUnlinkedSubjects) {
  ASSERT_EQ(save(provider("idp", issuer_)).status, 200);
  ASSERT_EQ(save(provider("closed", issuer_, false)).status, 200);
  {
    Browser b = browser();
    ASSERT_EQ(b.follow(sign_in_at_provider(b, "idp", "bob")).status, 200);
    Browser c = browser();
    ASSERT_EQ(c.follow(sign_in_at_provider(c, "idp", "carol")).status, 200);
  }
  // Alice's username is her e-mail address, while bob and carol get theirs without one. Carol's
  // link has no e-mail, and her username and display name both equal her subject.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'bob' AND display_name = 'bobby'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'carol' AND display_name = 'carol'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links WHERE subject = 'carol' AND email IS NULL"), 1);

  // The user and its link are written together or not at all.
  ASSERT_TRUE(db::Pool(db_.pool()).execute_batch(
      "CREATE TRIGGER refuse_link BEFORE INSERT ON oauth_user_links BEGIN "
      "SELECT RAISE(ABORT, 'link refused'); END"));
  Browser e = browser();
  auto half = e.follow(sign_in_at_provider(e, "idp", "alice"));
  EXPECT_EQ(half.status, 500) << half.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'alice@example.com'"), 0);
  ASSERT_TRUE(db::Pool(db_.pool()).execute_batch("DROP TRIGGER refuse_link"));

  Browser d = browser();
  auto r = d.follow(sign_in_at_provider(d, "closed", "alice"));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_text(r), "No local account linked to this SSO account (alice). Ask the "
                           "administrator to link your account.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'alice@example.com'"), 0);
}

TEST_F(OidcSignIn, ErrorRedirectAndRedirectUriAndProviderRefusals) {
  ASSERT_EQ(save(provider("idp", issuer_)).status, 200);
  // The person cancels at the provider: it comes back with an error and no code.
  Browser b = browser();
  auto r = b.follow(sign_in_at_provider(b, "idp", "alice", /*abort=*/true));
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("code"), std::string::npos) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions s JOIN users u ON u.id = s.user_id "
                  "WHERE u.username = 'alice@example.com'"), 0);

  struct Case {
    std::string query;
    int status;
    std::string error;
  };
  // Encoded once and used twice, as the query value sent to the login route and as the text looked
  // for in the redirect to the provider.
  const std::string own = net::percent_encode(base_ + "/api/v1/oauth/callback");
  for (const auto& c : std::vector<Case>{
           {"provider=idp&redirect_uri=" + own, 307, ""},
           {"provider=idp&redirect_uri=" + net::percent_encode("https://evil.example/cb"), 401,
            "OIDC client error: Invalid redirect URI: not this server's callback URL"},
           {"provider=idp&redirect_uri=%2Fapi%2Fv1%2Foauth%2Fcallback", 401,
            "OIDC client error: Invalid redirect URI: "},
           {"provider=nope", 404, ""},
       }) {
    Browser x = browser();
    // An empty error means that only the status is checked. The bare callback path is refused even
    // though it names the right route, since the redirect URI has to be this server's full
    // callback URL.
    auto res = x.send("GET", base_ + "/api/v1/oauth/login?" + c.query);
    EXPECT_EQ(res.status, c.status) << c.query << ": " << res.body;
    if (!c.error.empty()) {
      EXPECT_TRUE(error_text(res).starts_with(c.error)) << error_text(res);
    }
    if (c.status == 307) {
      EXPECT_NE(std::string(res.header("location").value_or("")).find("redirect_uri=" + own),
                std::string::npos);
    }
  }
  // Scopes go out as single-blank-separated words, with openid in front when missing.
  auto scoped = provider("scoped", issuer_);
  // The blanks and the tab collapse and openid is put in front, giving "openid email profile". The
  // ampersand at the end of the text searched for proves that no trailing blank was sent along.
  scoped["scopes"] = "  email \t  profile ";
  ASSERT_EQ(save(scoped).status, 200);
  Browser z = browser();
  auto scoped_start = z.send("GET", base_ + "/api/v1/oauth/login?provider=scoped");
  EXPECT_NE(std::string(scoped_start.header("location").value_or(""))
                .find("scope=openid%20email%20profile&"),
            std::string::npos)
      << scoped_start.header("location").value_or("");

  // The binding cookie: HttpOnly and SameSite=Lax; Secure once the server's own URL is https.
  auto cookie_of = [&](const std::string& base_url) {
    // The setting stays changed after the call, so the order of the checks below matters: plain
    // http first, then https, then empty. The request itself goes to base_ each time, which shows
    // that Secure follows the configured URL and not the connection.
    EXPECT_TRUE(db::set_setting(db_.pool(), "default", "public_base_url", base_url));
    Browser x = browser();
    auto res = x.send("GET", base_ + "/api/v1/oauth/login?provider=idp");
    return std::pair(res.status, std::string(res.header("set-cookie").value_or("")));
  };
  auto [plain_status, plain] = cookie_of(base_);
  EXPECT_EQ(plain_status, 307);
  EXPECT_NE(plain.find("; HttpOnly; SameSite=Lax"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Secure"), std::string::npos) << plain;
  // A binding value the browser already carries (another site may have planted it) is never
  // taken over: every start makes its own.
  const std::string planted(43, 'p');
  Browser planted_in = browser();
  planted_in.jar()["127.0.0.1"]["korvanta_oidc"] = planted;
  EXPECT_EQ(planted_in.send("GET", base_ + "/api/v1/oauth/login?provider=idp").status, 307);
  // The planted value has the same length as one the server makes, so the length alone proves
  // nothing; the comparison after it shows that the value was replaced.
  EXPECT_EQ(planted_in.jar()["127.0.0.1"]["korvanta_oidc"].size(), 43u);
  EXPECT_NE(planted_in.jar()["127.0.0.1"]["korvanta_oidc"], planted);
  auto [tls_status, tls] = cookie_of("https://books.example.com");
  EXPECT_EQ(tls_status, 307);
  EXPECT_NE(tls.find("; Secure"), std::string::npos) << tls;
  // Without its own URL configured the server does not guess one from the request.
  auto [unset_status, unset] = cookie_of("");
  EXPECT_EQ(unset_status, 401);

  // A disabled provider is as unknown as a missing one.
  ASSERT_TRUE(db_.pool().execute("UPDATE oauth_providers SET enabled = 0"));
  Browser y = browser();
  // The server's own URL is still unset here, which gave 401 for an enabled provider. The 404
  // therefore comes from looking up the provider, before that URL matters.
  EXPECT_EQ(y.send("GET", base_ + "/api/v1/oauth/login?provider=idp").status, 404);
}

TEST_F(OidcSignIn, SavingChecksTheIssuerAndDiscoveryAndKeepsTheSecretEncrypted) {
  auto saved = save(provider("idp", issuer_));
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto stored = db_.pool().fetch_one("SELECT client_secret FROM oauth_providers WHERE id = 'idp'");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->text(0)->starts_with("enc:v1:"));
  EXPECT_EQ(stored->text(0)->find("s3cret"), std::string::npos);

  // __KEEP__ keeps the stored secret: the sign-in still authenticates at the provider.
  auto keep = provider("idp", issuer_);
  keep["client_secret"] = "__KEEP__";
  keep["name"] = "Renamed";
  ASSERT_EQ(save(keep).status, 200);
  Browser b = browser();
  EXPECT_EQ(b.follow(sign_in_at_provider(b, "idp", "alice")).status, 200);

  net::HttpClient c;
  auto list = c.get(base_ + "/api/v1/oauth/providers");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::parse(list->body)["items"][0]["name"], "Renamed");
  // The list is fetched without a session, and the word must be missing altogether, so neither the
  // value nor a member named after it is given out.
  EXPECT_EQ(list->body.find("secret"), std::string::npos);

  struct Case {
    json body;
    std::string session;
    int status;
    std::string key;
  };
  // Changes one member of an otherwise acceptable body, so that a refusal can be traced to that
  // member. The id is new, which is why asking to keep the secret fails: nothing is stored under
  // it.
  auto with = [&](const char* member, json value) {
    auto p = provider("other", issuer_);
    p[member] = std::move(value);
    return p;
  };
  for (const auto& k : std::vector<Case>{
           {with("client_secret", "__KEEP__"), "s-admin_default", 400,
            "error.oauth.provider_needs_secret"},
           {with("issuer_url", "http://" + kIdpHost), "s-admin_default", 400,
            "error.oauth.invalid_issuer_url"},
           {with("issuer_url", "https://127.0.0.1:8443"), "s-admin_default", 400,
            "error.oauth.invalid_issuer_url"},
           // Reachable only through the test hook's port: any other port is not pinned.
           {with("issuer_url", "https://" + kIdpHost + ":1"), "s-admin_default", 400,
            "error.oauth.discovery_failed"},
           {with("client_id", "korvanta"), "s-member_with", 403, "error.access_denied"},
           {with("client_id", "korvanta"), "nobody-session", 401, "error.auth.invalid_session"},
       }) {
    // In the last two cases the body is valid and the client id is the usual one. Only the session
    // differs, so the 403 and the 401 come from who is asking.
    auto r = save(k.body, k.session);
    EXPECT_EQ(r.status, k.status) << r.body;
    EXPECT_EQ(json::parse(r.body)["error_key"], k.key) << r.body;
    // The administrator guard names what is missing; every other refusal says its key.
    EXPECT_EQ(json::parse(r.body)["error"],
              k.status == 403 ? "error.access_denied.admin_only" : k.key) << r.body;
  }
  // The one row is the provider saved at the start: none of the refused requests stored anything,
  // including the one that failed only at discovery.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_providers"), 1);

  auto no_id = c.send({"DELETE", base_ + "/api/v1/oauth/providers/delete",
                       {{"x-session-id", "s-admin_default"}}, ""});
  ASSERT_TRUE(no_id);
  EXPECT_EQ(no_id->status, 404);
  EXPECT_EQ(no_id->body, R"({"error":"OAuthProvider '' not found","error_key":"error.not_found",)"
                         R"("error_params":{"entity":"OAuthProvider","id":""}})");

  auto gone = c.send({"DELETE", base_ + "/api/v1/oauth/providers/delete?id=idp",
                      {{"x-session-id", "s-admin_default"}}, ""});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->body, R"({"status":"deleted"})");
  auto again = c.send({"DELETE", base_ + "/api/v1/oauth/providers/delete?id=idp",
                       {{"x-session-id", "s-admin_default"}}, ""});
  EXPECT_EQ(again->status, 404);
  // Links stay with a deleted provider.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links WHERE provider_id = 'idp'"), 1);
}

TEST_F(OidcSignIn, RefusesTokensAndDiscoveryThatDoNotHoldUp) {
  // Only the first key is published in the key set. The second signs properly, but its key id
  // cannot be found there, which is a different refusal from a bad signature.
  testing::SigningKey key("RSA", "k1"), stranger("RSA", "k2");
  const std::string jwks = R"({"keys":[)" + key.jwk() + "]}";
  // Starts from claims that pass and applies the patch: a null removes the claim, any other value
  // replaces it. Times are in seconds and taken at the call, so the default token stays valid for
  // five minutes, while an exp of 1000 lies decades in the past.
  auto claims = [&](json patch) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    json c{{"iss", standin_issuer_}, {"aud", "korvanta"}, {"sub", "dave"},
           {"exp", now + 300}, {"iat", now - 5}};
    for (auto& [k, v] : patch.items()) {
      if (v.is_null()) c.erase(k);
      else c[k] = v;
    }
    return c.dump();
  };
  const std::string rs = json{{"alg", "RS256"}, {"kid", "k1"}}.dump();
  auto b64 = testing::SigningKey::b64;
  auto good = key.sign(rs, claims({}), "RS256");
  // Keeps the header and the signature of the good token and swaps the payload between the two
  // dots. The subject is the name of an existing administrator, so accepting this token would be
  // visible as more than a wrong status.
  auto forged = good.substr(0, good.find('.')) + "." + b64(claims({{"sub", "admin_default"}})) +
                good.substr(good.rfind('.'));

  write_scenario({{"jwks", json::parse(jwks)}, {"id_token", good}});
  ASSERT_EQ(save(provider("standin", standin_issuer_)).status, 200);

  struct Case {
    const char* what;
    json scenario;
    int status;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"a good token", {{"id_token", good}}, 200, ""},
           {"wrong issuer", {{"id_token", key.sign(rs, claims({{"iss", "https://evil.example"}}), "RS256")}},
            401, "Token exchange failed: the token was issued by another issuer"},
           {"wrong audience", {{"id_token", key.sign(rs, claims({{"aud", "someone-else"}}), "RS256")}},
            401, "Token exchange failed: the token is not meant for this client"},
           {"expired", {{"id_token", key.sign(rs, claims({{"exp", 1000}}), "RS256")}}, 401,
            "Token exchange failed: the token has expired"},
           {"bad signature", {{"id_token", forged}}, 401,
            "Token exchange failed: the token signature is invalid"},
           {"alg none", {{"id_token", b64(R"({"alg":"none"})") + "." + b64(claims({})) + "."}}, 401,
            "Token exchange failed: the signing algorithm none is not accepted"},
           {"unknown kid", {{"id_token", stranger.sign(json{{"alg", "RS256"}, {"kid", "k2"}}.dump(), claims({}), "RS256")}},
            401, "Token exchange failed: no signing key with the key id k2"},
           {"no ID token", json::object(), 401, "No ID token in response"},
           {"no subject", {{"id_token", key.sign(rs, claims({{"sub", nullptr}}), "RS256")}}, 401,
            "Invalid ID token: the claim sub is missing"},
           {"discovery names another issuer", {{"issuer", "https://other.example"}}, 401,
            "OIDC client error: OIDC discovery error: the provider configuration names another issuer"},
       }) {
    json s = c.scenario;
    s["jwks"] = json::parse(jwks);
    write_scenario(s);
    Browser b = browser();
    auto start = b.send("GET", base_ + "/api/v1/oauth/login?provider=standin");
    // A fault in the discovery document already stops the login route, so there is no redirect to
    // follow and its answer is the one judged. Faults in the token show up later, when the
    // callback exchanges the code.
    auto r = start.status == 307 ? b.follow(std::string(start.header("location").value_or(""))) : start;
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(r), c.error) << c.what;
    }
  }
  // Dave was created by the good token, the first case. The count stays at one because the later
  // tokens with his subject were refused, and the forged one added no second administrator.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'dave'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'admin_default'"), 1);

  // Saving against a provider whose configuration names another issuer fails the same check.
  write_scenario({{"jwks", json::parse(jwks)}, {"issuer", "https://other.example"}});
  auto r = save(provider("standin2", standin_issuer_));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json::parse(r.body)["error_key"], "error.oauth.discovery_failed");
}

}  // namespace
}  // namespace korvanta
