// The HTTP server end to end: a real listener on a free port, the API layers, the web surface
// and the connection handling, spoken to over raw sockets.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "http/http.h"
#include "testing/http_client.h"

namespace korvanta::http {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;
using testing::RawResponse;

// Creates missing parent directories first, so fixtures can be written in any order. The stream is
// a temporary and closes at the end of the statement, so the bytes are on disk before the caller
// goes on. An existing file is truncated and rewritten in place, which the changing.js test relies
// on.
void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Writes a chunk size as the chunked coding wants it: bare hexadecimal without a prefix, so 1000
// becomes 3e8. A 64-bit size needs at most 16 digits and fits the buffer.
std::string fmt_hex(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

// Unpacks in a single inflate call into a buffer of 16 MiB, then cuts the result to the bytes
// really produced. The largest fixture is a little over 4 MiB; a bigger one needs a bigger buffer.
// A stream that does not decode gives a short or empty text, so callers compare with the whole
// expected text.
std::string gunzip(const std::string& data) {
  z_stream zs{};
  // 15 is the largest window and the added 16 asks for a gzip wrapper, so a body in the zlib
  // format does not pass for gzip here.
  inflateInit2(&zs, 15 + 16);
  std::string out(16 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Headers that each API answer checked against this table must carry exactly once. The static
// files have a permissions-policy of their own, with camera=(self) and payment=(), and are checked
// apart from it.
const char* const kApiHeaders[][2] = {
    {"x-content-type-options", "nosniff"},
    {"x-frame-options", "DENY"},
    {"x-xss-protection", "1; mode=block"},
    {"referrer-policy", "strict-origin-when-cross-origin"},
    {"permissions-policy", "camera=(), microphone=(), geolocation=()"},
};

// One server and one directory tree serve all tests of the suite, because starting them is the
// costly part. Tests must therefore leave the shared files usable and compare auth_calls_ with an
// earlier reading, not with a fixed number. Tests that need other limits or deadlines start a
// Server of their own.
class HttpServer : public ::testing::Test {
 protected:
  // Builds from the inside out: files, routes, layers, WebApp, server. The routers and layers are
  // moved into the next stage, so every route must be added before that move, and web_ must be set
  // before the server starts, because the server's callbacks go through it.
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's tree;
    // removing the directory first clears what an earlier process with the same id left behind.
    root_ = fs::temp_directory_path() / ("korvanta-http-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The text is static and outlives the suite, so a repeated run in one process would otherwise
    // append to the text of the run before.
    big_js_.clear();
    // 400 short functions give 11 890 bytes of repetitive text, long enough to be compressed and
    // sure to shrink.
    for (int i = 0; i < 400; ++i) big_js_ += "function f" + std::to_string(i) + "() { return 1; }\n";
    write_file(root_ / "static/index.html", "<!doctype html><title>Korvanta</title><p>hello</p>");
    write_file(root_ / "static/app.js", big_js_);
    // Exactly 20 bytes, too short to be compressed, so this file shows the size rule.
    write_file(root_ / "static/small.txt", "twenty bytes of text");
    // 4096 equal bytes would shrink very well, so if this file goes out as it is, its type is the
    // reason and not its size.
    write_file(root_ / "static/pic.png", std::string(4096, 'P'));
    // An image type that is text inside: the counterpart to the PNG, expected to be compressed.
    write_file(root_ / "static/logo.svg", "<svg>" + std::string(4096, ' ') + "</svg>");
    write_file(root_ / "static/sub/index.html", "sub index");
    write_file(root_ / "secret.txt", "outside the root");
    // A link inside the root whose target lies outside it. The name alone looks harmless, so only
    // resolving the link can tell that it must be answered with 404.
    fs::create_symlink(root_ / "secret.txt", root_ / "static/escape.txt");
    fs::create_symlink("sub/index.html", root_ / "static/inner-link.html");
    // The link's own name has no extension, so text/javascript can only come from the name of its
    // target.
    fs::create_symlink(root_ / "static/app.js", root_ / "static/absolute-link");
    fs::create_symlink("sub", root_ / "static/linked-dir");
    write_file(root_ / "docs/guide.md", "# Guide");
    huge_js_.clear();
    // The varying numbers keep the text from shrinking to almost nothing. The loop stops near i =
    // 228 000; i * 7919 fits an int up to i = 271 181, so a file much larger than this, about 5
    // MB, needs a wider type.
    for (int i = 0; huge_js_.size() < 4 * 1024 * 1024; ++i)
      huge_js_ += "var v" + std::to_string(i) + " = " + std::to_string(i * 7919 % 1000) + ";\n";
    write_file(root_ / "static/huge.js", huge_js_);

    // Paths here are relative to the mount point given further down: "/" answers at /api/v1/things
    // and "/echo" at /api/v1/things/echo.
    Router things;
    things.get("/", [](Request&) { return Response::json(200, R"({"ok":true})"); });
    // Sets a header that the API layers also set, to show that the handler's value wins and the
    // header is not sent twice.
    things.get("/framed", [](Request&) {
      Response r = Response::json(200, "{}");
      r.set_header("x-frame-options", "SAMEORIGIN");
      return r;
    });
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    things.get("/boom", [](Request&) -> Response { throw std::runtime_error("boom"); });
    // Answers the number of bytes read rather than the bytes, so tests of large bodies compare a
    // short text. The handler itself turns a body over the limit into the 413 whose text the body
    // limit test expects.
    auto echo = [](Request& req) {
      auto body = req.body();
      if (!body)
        return body.error() == BodyError::TooLarge
                   ? Response::text(413, "Failed to buffer the request body: length limit exceeded")
                   : Response::text(400, "unreadable");
      return Response::text(200, std::to_string(body->size()));
    };
    things.post("/echo", echo);
    RouteOptions small;
    // The limit is inclusive: a body of 1000 bytes is taken and one of 1001 is refused.
    small.body_limit = 1000;
    things.post("/small", echo, small);
    // Never asks for the body, which leaves the unread bytes for the server to deal with before
    // the next request on the connection.
    things.post("/ignore", [](Request&) { return Response(204); });
    // A body made while it is sent: ?n pieces "piece i;", the last of them failing with ?fail.
    struct Pieces final : BodyStream {
      int left, made = 0;
      bool fail;
      Pieces(int n, bool f) : left(n), fail(f) {}
      // Replaces out with the next piece and then says whether more follows. With n = 3 the calls
      // give More, More, Done; with n = 1 the first call is already Done. With fail set, the last
      // call reports Failed in place of Done, after the earlier pieces were handed over.
      Step next(std::string& out) override {
        out = "piece " + std::to_string(++made) + ";";
        if (--left > 0) return Step::More;
        return fail ? Step::Failed : Step::Done;
      }
    };
    things.get("/stream", [](Request& req) {
      const std::string query(req.query());
      Response r = Response::text(200, "");
      // Each request gets a Pieces of its own, since the object counts down as it is read and
      // cannot be used twice. The query is only searched for text: "n=3" gives three pieces,
      // anything else one.
      r.set_stream_body(std::make_shared<Pieces>(query.find("n=3") != std::string::npos ? 3 : 1,
                                                 query.find("fail") != std::string::npos));
      return r;
    });
    // A route whose body is kept in a file: it answers the size, a digest and whether the bytes
    // it sees are a mapping of a file in the spool directory.
    fs::create_directories(root_ / "spool");
    RouteOptions spooled;
    // 8 MiB, well above the 2 MiB at which /echo stops, so the test can send a body of 3 MiB and
    // still reach this limit with one byte more than 8 MiB.
    spooled.body_limit = 8 << 20;
    spooled.spool_directory = (root_ / "spool").string();
    things.post("/spooled", [](Request& req) {
      auto body = req.body();
      if (!body) return Response::text(413, "too large");
      // The address of the first body byte is looked up in the process's own memory map. That
      // tells a mapped file from a buffer on the heap, which the content alone cannot show.
      const auto at = reinterpret_cast<std::uintptr_t>(body->data());
      std::string where = "memory";
      std::ifstream maps("/proc/self/maps");
      for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0, to = 0;
        // Each line of the map starts with a hexadecimal range whose end is exclusive, hence the
        // strict comparison with to. A mapping keeps showing its path after the file is unlinked,
        // so the search works although the file has no name any more.
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to &&
            line.find((root_ / "spool").string()) != std::string::npos)
          where = "file";
      }
      // The test computes the same std::hash over what it sent. That works because server and test
      // run in one program; the hash has no meaning between programs.
      return Response::text(200, std::to_string(body->size()) + " " +
                                     std::to_string(std::hash<std::string_view>{}(*body)) + " " +
                                     where);
    }, spooled);
    Router api;
    api.mount("/api/v1/things", std::move(things));

    ApiLayers layers;
    layers.cors = *CorsConfig::from_value(std::nullopt);
    // Stands in for the real session check: any x-session-id is accepted, whatever its value. The
    // count goes up before the header is looked at, so refused requests count too and an unchanged
    // count proves that the layer was not reached.
    layers.authentication = [](Request& req, const Next& next) {
      ++auth_calls_;
      if (!req.header("x-session-id")) return Response(401);
      return next(req);
    };
    web_ = std::make_unique<WebApp>(std::make_shared<Api>(std::move(api), std::move(layers)),
                                    WebDirs{root_ / "static", root_ / "docs"});
    // As the product wires it: files are answered on the I/O threads, the API on the workers.
    App app([](Request& r) { return web_->handle(r); },
            [](const Request& r) { return web_->answers_inline(r); });
    // These three callbacks let the server ask, per request, how large a body may be, where to
    // keep it and whether to take the request at all. Through them the limits set on the routes
    // above, such as the 1000 bytes of /small, reach the connection handling.
    app.body_limit = [](const Request& r) { return web_->body_limit(r); };
    app.spool_directory = [](const Request& r) { return web_->spool_directory(r); };
    app.admit = [](Request& r) { return web_->admit(r); };
    // Both numbers matter to the tests. Four workers are fewer than the eight stalled bodies of
    // the slow body test. With 64 KiB of draining, a refused body of 5000 bytes leaves the
    // connection usable, while one of over 2 MiB closes it.
    server_ = std::make_unique<Server>(std::move(app),
                                       ServerOptions{.worker_threads = 4, .drain_limit = 64 * 1024});
    // Port 0 lets the system choose a free port; tests must ask server_->port() for it. Binding
    // comes before start.
    ASSERT_TRUE(server_->bind("127.0.0.1", 0).has_value());
    server_->start();
  }
  // The server is stopped and destroyed before web_, because its callbacks use web_ without a
  // check. The files go last, when nothing can serve them any more.
  static void TearDownTestSuite() {
    server_->stop();
    server_.reset();
    web_.reset();
    fs::remove_all(root_);
  }

  // Opens a new connection for each call, so nothing carries over from an earlier answer. Each
  // line in extra must bring its own line end, as the blank line that closes the head is added
  // directly after it.
  static RawResponse get(const std::string& path, const std::string& extra = "") {
    RawClient c(server_->port());
    return c.request("GET " + path + " HTTP/1.1\r\nhost: x\r\n" + extra + "\r\n");
  }
  // Only builds the text of the request; the caller sends it and so decides which connection it
  // travels on. Passing an empty extra leaves out the session header, which makes the API refuse
  // the request with 401.
  static std::string post(const std::string& path, const std::string& body,
                          const std::string& extra = "x-session-id: s\r\n") {
    return "POST " + path + " HTTP/1.1\r\nhost: x\r\n" + extra +
           "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  static inline fs::path root_;
  static inline std::string big_js_, huge_js_;
  static inline std::unique_ptr<WebApp> web_;
  static inline std::unique_ptr<Server> server_;
  // Atomic because the server's threads count while the test thread reads.
  static inline std::atomic<int> auth_calls_{0};
};

TEST_F(HttpServer, ApiAnswersCarryTheLayerHeadersOnSuccessAndRefusal) {
  auto ok = get("/api/v1/things", "x-session-id: s\r\norigin: http://localhost:8080\r\n"
                                  "accept-encoding: gzip\r\n");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":true})");
  EXPECT_FALSE(ok.has("content-encoding"));  // API answers are never compressed
  EXPECT_EQ(ok.get("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_TRUE(ok.has("content-security-policy"));
  EXPECT_EQ(ok.get("access-control-allow-origin"), "http://localhost:8080");
  // Without a session the authentication layer refuses. The refusal must still name the allowed
  // origin, since a browser would otherwise keep the 401 from the page that asked.
  auto refused = get("/api/v1/things", "origin: http://localhost:8080\r\n");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(refused.get("access-control-allow-origin"), "http://localhost:8080");
  EXPECT_EQ(refused.get("vary"),
            "origin, access-control-request-method, access-control-request-headers");
  for (const auto& r : {ok, refused}) {
    for (auto [name, value] : kApiHeaders) {
      // Counting catches a header that is sent twice, which reading its value alone could miss.
      EXPECT_EQ(r.headers.count(name), 1u) << name;
      EXPECT_EQ(r.get(name), value) << name;
    }
  }
  auto framed = get("/api/v1/things/framed", "x-session-id: s\r\n");
  EXPECT_EQ(framed.get("x-frame-options"), "SAMEORIGIN");
  EXPECT_EQ(framed.headers.count("x-frame-options"), 1u);
  // The exception must become an answer inside the layers, so that the 500 still carries their
  // headers.
  auto boom = get("/api/v1/things/boom", "x-session-id: s\r\n");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.get("x-frame-options"), "DENY");
}

TEST_F(HttpServer, CorsAnswersPreflightsBeforeAuthenticationAndOnlyForListedOrigins) {
  // Read before the preflight and compared after it: an equal count shows that the preflight was
  // answered without reaching authentication, although it carries no session.
  int before = auth_calls_;
  RawClient c(server_->port());
  auto pre = c.request(
      "OPTIONS /api/v1/things/echo HTTP/1.1\r\nhost: x\r\norigin: http://127.0.0.1\r\n"
      "access-control-request-method: POST\r\n\r\n");
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.get("access-control-allow-origin"), "http://127.0.0.1");
  EXPECT_EQ(pre.get("access-control-allow-methods"), "*");
  EXPECT_EQ(pre.get("access-control-allow-headers"), "*");
  EXPECT_FALSE(pre.has("access-control-allow-credentials"));
  EXPECT_FALSE(pre.has("access-control-max-age"));
  EXPECT_EQ(auth_calls_, before);
  // Origins are compared exactly: another port, another letter case and a trailing slash all miss
  // the list. The request is still answered with 200, because it is the browser that acts on the
  // absent header.
  for (std::string origin : {"http://localhost:3000", "http://LOCALHOST", "http://localhost/"}) {
    auto other = c.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
                           "origin: " + origin + "\r\n\r\n");
    EXPECT_EQ(other.status, 200);
    EXPECT_FALSE(other.has("access-control-allow-origin")) << origin;
  }
}

TEST_F(HttpServer, StaticAndDocsFilesWithTheirCacheAndSecurityHeaders) {
  auto index = get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("Korvanta"), std::string::npos);
  EXPECT_EQ(index.get("content-type"), "text/html");
  EXPECT_EQ(index.get("cache-control"), "public, max-age=300, must-revalidate");
  auto missing = get("/no/such/page");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.get("cache-control"), "public, max-age=300, must-revalidate");
  for (auto [name, value] : {std::pair{"x-frame-options", "DENY"},
                             {"x-content-type-options", "nosniff"},
                             {"referrer-policy", "strict-origin-when-cross-origin"},
                             {"permissions-policy",
                              "camera=(self), microphone=(), geolocation=(), payment=()"}})
    EXPECT_EQ(missing.get(name), value) << name;
  EXPECT_TRUE(missing.has("content-security-policy"));
  auto doc = get("/docs-raw/guide.md");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.body, "# Guide");
  EXPECT_EQ(doc.get("cache-control"), "no-cache, no-store, must-revalidate");
  // A directory asked for without its slash is redirected so that relative links in its index
  // resolve below it. The query has to survive the redirect.
  auto dir = get("/sub?x=1");
  EXPECT_EQ(dir.status, 307);
  EXPECT_EQ(dir.get("location"), "/sub/?x=1");
  EXPECT_EQ(get("/sub/").body, "sub index");
  // A trailing slash never matches an API route: the request falls through to the static
  // files, whose answer below the API is still never kept by a cache.
  for (const char* path : {"/api/v1/things/", "/api/v1/no-such-module", "/api"}) {
    // The session is sent so that a 401 cannot take the place of the 404 that the path itself
    // should get.
    auto unknown = get(path, "x-session-id: s\r\n");
    EXPECT_EQ(unknown.status, 404) << path;
    EXPECT_EQ(unknown.get("cache-control"), "no-cache, no-store, must-revalidate") << path;
  }
}

// A location starting with two slashes names a host to a browser: "//sub" would lead to a machine
// called sub. The repeated slashes must therefore be collapsed before the path is used as a
// location, while the "/./" in the third case may stay.
TEST_F(HttpServer, DirectoryRedirectsStayOnThisHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"//sub", "/sub/"},
      {"///sub?a=1", "/sub/?a=1"},
      {"/.//sub", "/./sub/"},
      {"http://x//sub", "/sub/"},
  };
  for (const auto& [target, location] : cases) {
    auto r = get(target);
    EXPECT_EQ(r.status, 307) << target;
    EXPECT_EQ(r.get("location"), location) << target;
  }
}

TEST_F(HttpServer, HeaderNamesGoOutInLowerCase) {
  RawClient c(server_->port());
  // Covers an API answer, a static file over HTTP/1.0, a 401 and the server's own answer to a line
  // that is not HTTP. The list is evaluated in order, and the request that closes the connection
  // has to stay the last one sent over c.
  const RawResponse answers[] = {
      c.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n\r\n"),
      c.request("GET /small.txt HTTP/1.0\r\nconnection: keep-alive\r\n\r\n"),
      c.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n"),
      RawClient(server_->port()).request("NOT HTTP\r\n\r\n"),
  };
  EXPECT_EQ(answers[1].get("connection"), "keep-alive");
  EXPECT_EQ(answers[2].get("connection"), "close");
  EXPECT_EQ(answers[3].status, 400);
  for (const auto& r : answers) {
    // Starts at the first line end, which skips the status line. With "HTTP/1.1 200 OK" line is
    // 15, so a following "vary:" starts at 17, has its colon at 21 and gives a name of 21 - 15 - 2
    // = 4 letters.
    for (std::size_t line = r.head.find("\r\n"); line != std::string::npos;
         line = r.head.find("\r\n", line + 2)) {
      std::string name = r.head.substr(line + 2, r.head.find(':', line) - line - 2);
      EXPECT_TRUE(std::none_of(name.begin(), name.end(), ::isupper)) << name;
    }
    EXPECT_TRUE(r.has("content-length"));
  }
}

// In these targets the scheme may be in any letter case, the host and port do not choose what is
// served, and a target without a path means "/". A path that climbs out of the root is refused
// here just as in the short form.
TEST_F(HttpServer, AbsoluteFormTargetsAreAnsweredByTheirPath) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"http://x/api/v1/things", 200, R"({"ok":true})"},
      {"HTTP://x:8080/small.txt?v=1", 200, "twenty bytes of text"},
      {"http://x/docs-raw/guide.md", 200, "# Guide"},
      {"http://x", 200, "<!doctype html><title>Korvanta</title><p>hello</p>"},
      {"http://x/../secret.txt", 404, ""},
  };
  for (const auto& [target, status, body] : cases) {
    auto r = get(target, "x-session-id: s\r\n");
    EXPECT_EQ(r.status, status) << target;
    EXPECT_EQ(r.body, body) << target;
  }
}

// The same escape in several spellings: plain dots, %2e for a dot, %2f for a slash, %5c for a
// backslash, a zero byte and a symlink. The docs path that climbs to static/index.html points at a
// file that exists, so its 404 cannot come from a missing file.
TEST_F(HttpServer, FilePathsNeverLeaveTheirRoot) {
  for (std::string path : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
                           "/sub/..%2f..%2fsecret.txt", "/escape.txt", "/%00index.html",
                           "/..%5csecret.txt", "/docs-raw/../secret.txt",
                           "/docs-raw/%2e%2e/static/index.html", "//etc/passwd"}) {
    auto r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    // "outside" occurs in secret.txt, so this also catches an answer that has the right status but
    // leaks the content.
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(HttpServer, SymlinksInsideTheRootAreFollowedAndReplacedFilesServedAtOnce) {
  auto inner = get("/inner-link.html");
  EXPECT_EQ(inner.status, 200);
  EXPECT_EQ(inner.body, "sub index");
  EXPECT_EQ(inner.get("content-type"), "text/html");
  // An absolute link into the root counts by its target, also for the content type.
  auto absolute = get("/absolute-link");
  EXPECT_EQ(absolute.body, big_js_);
  EXPECT_EQ(absolute.get("content-type"), "text/javascript");
  EXPECT_EQ(get("/linked-dir").status, 307);
  EXPECT_EQ(get("/linked-dir/").body, "sub index");

  const fs::path file = root_ / "static/changing.js";
  // Both ways of replacing a file are tried, since they look different to a cache: the rename
  // brings a new file under the old name, while rewriting keeps the file and changes its content.
  // Each version is fetched plain and compressed, because a stored compressed copy could go stale
  // on its own.
  for (std::string version : {"first", "second", "third"}) {
    std::string text = "var version = '" + version + "'; // padding to pass 32 bytes";
    if (version == "second") {  // replaced by a rename, as deployments do
      write_file(root_ / "static/changing.tmp", text);
      fs::rename(root_ / "static/changing.tmp", file);
    } else {
      write_file(file, text);  // rewritten in place
    }
    EXPECT_EQ(get("/changing.js").body, text);
    EXPECT_EQ(gunzip(get("/changing.js", "accept-encoding: gzip\r\n").body), text);
  }
}

TEST_F(HttpServer, CompressesOnlyStaticAndDocsBodiesThatQualify) {
  auto js = get("/app.js", "accept-encoding: gzip\r\n");
  EXPECT_EQ(js.get("content-encoding"), "gzip");
  EXPECT_LT(js.body.size(), big_js_.size());
  EXPECT_EQ(gunzip(js.body), big_js_);
  // Both codings are on offer, and the one with the higher weight wins: br at 1 against gzip at
  // 0.5.
  EXPECT_EQ(get("/app.js", "accept-encoding: br;q=1, gzip;q=0.5\r\n").get("content-encoding"), "br");
  EXPECT_EQ(get("/app.js").body, big_js_);
  EXPECT_FALSE(get("/small.txt", "accept-encoding: gzip\r\n").has("content-encoding"));
  EXPECT_FALSE(get("/pic.png", "accept-encoding: gzip\r\n").has("content-encoding"));
  EXPECT_EQ(get("/logo.svg", "accept-encoding: deflate\r\n").get("content-encoding"), "deflate");
}

TEST_F(HttpServer, HeadAndMethodNotAllowed) {
  RawClient c(server_->port());
  auto full = c.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n\r\n");
  // The last argument tells the client that no body follows. A HEAD answer still states the length
  // a GET would have, and a client unaware of this would wait for those bytes.
  auto head = c.request("HEAD /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n\r\n", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.get("content-length"), std::to_string(full.body.size()));
  auto static_head = c.request("HEAD /app.js HTTP/1.1\r\nhost: x\r\n\r\n", true);
  EXPECT_EQ(static_head.get("content-length"), std::to_string(big_js_.size()));
  // The connection is still in step: no body bytes followed the HEAD answers.
  auto wrong = c.request("DELETE /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n\r\n");
  EXPECT_EQ(wrong.status, 405);
  // HEAD was never registered for the route; it comes along with GET and has to be listed with it.
  EXPECT_EQ(wrong.get("allow"), "GET,HEAD");
  EXPECT_EQ(wrong.get("x-frame-options"), "DENY");
  auto static_post = c.request(post("/index.html", "x"));
  EXPECT_EQ(static_post.status, 405);
  // The refused POST carried one body byte. A correct answer here shows that this byte was not
  // taken for the start of the next request.
  EXPECT_EQ(c.request("GET /small.txt HTTP/1.1\r\nhost: x\r\n\r\n").body, "twenty bytes of text");
}

TEST_F(HttpServer, BodyLimitsHoldForLengthAndChunkedBodiesAndKeepTheConnectionInStep) {
  RawClient c(server_->port());
  EXPECT_EQ(c.request(post("/api/v1/things/small", std::string(1000, 'a'))).body, "1000");
  auto big = c.request(post("/api/v1/things/small", std::string(5000, 'a')));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
  std::string chunked = "POST /api/v1/things/small HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
                        "transfer-encoding: chunked\r\n\r\n";
  // 3e8 is 1000 in hexadecimal. The three chunks make 3000 bytes without announcing a total, so
  // the limit of 1000 can only be found exceeded while reading: the first chunk alone still fits
  // exactly.
  for (int i = 0; i < 3; ++i) chunked += "3e8\r\n" + std::string(1000, 'b') + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ(c.request(chunked).status, 413);
  // Bodies nobody read (a refusal by a layer, a handler that ignores it) are drained.
  EXPECT_EQ(c.request(post("/api/v1/things/echo", std::string(3000, 'c'), "")).status, 401);
  EXPECT_EQ(c.request(post("/api/v1/things/ignore", std::string(3000, 'd'))).status, 204);
  // 2 MiB is the largest body /echo takes; the drain limit test sends one byte more and gets a
  // 413.
  auto echo = c.request(post("/api/v1/things/echo", std::string(2 * 1024 * 1024, 'e')));
  EXPECT_EQ(echo.body, std::to_string(2 * 1024 * 1024));
}

TEST_F(HttpServer, StreamedBodiesGoOutChunkedOrUpToTheCloseAndAFailureCutsThemShort) {
  const std::string sess = "x-session-id: s\r\n";
  {
    // HTTP/1.1: chunked, and the connection serves the next request.
    RawClient c(server_->port());
    auto r = c.request("GET /api/v1/things/stream?n=3 HTTP/1.1\r\nhost: x\r\n" + sess + "\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get("transfer-encoding"), "chunked");
    EXPECT_FALSE(r.has("content-length"));
    EXPECT_EQ(r.get("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.body, "piece 1;piece 2;piece 3;");
    EXPECT_EQ(c.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\n" + sess + "\r\n").body,
              R"({"ok":true})");
  }
  {
    // HTTP/1.0 reads no chunks: the body runs up to the close.
    RawClient c(server_->port());
    c.send("GET /api/v1/things/stream?n=3 HTTP/1.0\r\n" + sess + "\r\n");
    // Read as raw text up to the close, because without a length or chunks only the close marks
    // the end of the body.
    const std::string all = c.read_to_close();
    ASSERT_NE(all.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(all.substr(all.find("\r\n\r\n") + 4), "piece 1;piece 2;piece 3;");
    EXPECT_EQ(all.find("transfer-encoding"), std::string::npos);
    EXPECT_EQ(all.find("content-length"), std::string::npos);
  }
  {
    // A body that cannot be finished never ends like a complete one.
    RawClient c(server_->port());
    // The status line is already sent when the last piece fails, so the failure can no longer be
    // reported as a status. The client can only notice it because the body breaks off without its
    // proper end.
    EXPECT_THROW(
        c.request("GET /api/v1/things/stream?n=3&fail HTTP/1.1\r\nhost: x\r\n" + sess + "\r\n"),
        std::runtime_error);
  }
  // HEAD: the head alone.
  RawClient c(server_->port());
  auto head = c.request("HEAD /api/v1/things/stream HTTP/1.1\r\nhost: x\r\n" + sess + "\r\n", true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(c.request("GET /api/v1/things/stream HTTP/1.1\r\nhost: x\r\n" + sess + "\r\n").body,
            "piece 1;");
}

TEST_F(HttpServer, SpooledBodiesAreMappedFromAFileThatLeavesNoName) {
  std::string body;
  // Counting numbers make a text that does not repeat in blocks, so a lost, doubled or swapped
  // part would change the digest as well as the order.
  for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) body += std::to_string(i) + ",";
  const std::string want = std::to_string(body.size()) + " " +
                           std::to_string(std::hash<std::string_view>{}(body)) + " file";
  auto plain = RawClient(server_->port()).request(post("/api/v1/things/spooled", body));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, want);
  // Chunked alike; beyond the limit refused; an empty body is a body.
  auto chunked = RawClient(server_->port()).request(
      "POST /api/v1/things/spooled HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
      "transfer-encoding: chunked\r\n\r\n" + fmt_hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.body, want);
  auto huge = RawClient(server_->port()).request(
      post("/api/v1/things/spooled", std::string((8 << 20) + 1, 'x')));
  EXPECT_EQ(huge.status, 413);
  // Only the status is checked: a file of zero bytes cannot be mapped, so where an empty body is
  // kept is left open.
  auto empty = RawClient(server_->port()).request(post("/api/v1/things/spooled", ""));
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(fs::is_empty(root_ / "spool"));
}

TEST_F(HttpServer, BodyBeyondTheDrainLimitIsRefusedAndTheConnectionClosed) {
  RawClient c(server_->port());
  // One byte over the limit of /echo and far over the 64 KiB of draining, so the server gives up
  // the connection instead of reading the rest.
  auto r = c.request(post("/api/v1/things/echo", std::string(2 * 1024 * 1024 + 1, 'f')));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.get("connection"), "close");
  EXPECT_TRUE(c.closed_by_server());
}

TEST_F(HttpServer, AmbiguousFramingAndMalformedTargetsAreRefusedAndTheConnectionClosed) {
  // Each request leaves open where its body ends or what it asks for, and reading on could take
  // body bytes for a new request; hence the close after every refusal. The 501 is for a coding
  // that is framed properly but not supported. The two oversized heads differ in place: a long
  // target gives 414, a long header 431.
  const std::pair<std::string, int> cases[] = {
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: xchunked\r\n\r\n", 400},
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked, gzip\r\n\r\n", 400},
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: identity\r\n"
       "content-length: 3\r\n\r\nabc", 400},
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n"
       "transfer-encoding: identity\r\n\r\n", 400},
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked, chunked\r\n\r\n", 400},
      {"POST /api/v1/things/ignore HTTP/1.1\r\nhost: x\r\ntransfer-encoding: gzip, chunked\r\n\r\n", 501},
      {"GET /small.txt HTTP/1.1\r\n\r\n", 400},
      {"GET /small.txt HTTP/1.1\r\nhost: x\r\nhost: y\r\n\r\n", 400},
      {"GET small.txt HTTP/1.1\r\nhost: x\r\n\r\n", 400},
      {"GET * HTTP/1.1\r\nhost: x\r\n\r\n", 400},
      {"GET x:80 HTTP/1.1\r\nhost: x\r\n\r\n", 400},
      {"GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\nhost: x\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nhost: x\r\nx-big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& [request, status] : cases) {
    RawClient c(server_->port());
    auto r = c.request(request);
    EXPECT_EQ(r.status, status) << request.substr(0, 120);
    EXPECT_EQ(r.get("connection"), "close") << request.substr(0, 120);
    EXPECT_TRUE(c.closed_by_server()) << request.substr(0, 120);
  }
  // What stays served: OPTIONS *, HTTP/1.0 without a host, and a proper chunked body.
  RawClient c(server_->port());
  EXPECT_NE(c.request("OPTIONS * HTTP/1.1\r\nhost: x\r\n\r\n").status, 400);
  EXPECT_EQ(RawClient(server_->port()).request("GET /small.txt HTTP/1.0\r\n\r\n").status, 200);
  // The name of a transfer coding does not depend on letter case, so "Chunked" must count as
  // chunked.
  auto plain = c.request(
      "POST /api/v1/things/echo HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
      "transfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "3");
}

TEST_F(HttpServer, RefusalsGoOutBeforeTheBodyIsInvited) {
  // Nothing of the body is sent: the answer comes at once and the connection closes, without
  // an invitation to send the body.
  const std::pair<std::string, int> cases[] = {
      {"POST / HTTP/1.1\r\nhost: x\r\ncontent-length: 100\r\n\r\nabc", 405},
      {"POST /api/v1/things/echo HTTP/1.1\r\nhost: x\r\nexpect: 100-continue\r\n"
       "content-length: 100000\r\n\r\n", 401},
      {"POST /api/v1/things/small HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
       "expect: 100-continue\r\ncontent-length: 1001\r\n\r\n", 413},
      {"PUT /api/v1/things/echo HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
       "expect: 100-continue\r\ncontent-length: 10\r\n\r\n", 405},
  };
  for (const auto& [request, status] : cases) {
    RawClient c(server_->port());
    // The first answer read must already be the refusal; an invitation sent before it would show
    // up here as status 100.
    auto r = c.request(request);  // the client never sends the rest
    EXPECT_EQ(r.status, status) << request;
    EXPECT_EQ(r.get("connection"), "close") << request;
    EXPECT_TRUE(c.closed_by_server()) << request;
  }
  // A request that will be taken is invited, and answered once its body has come.
  RawClient c(server_->port());
  // The invitation comes first, and only then are the five bytes sent. The request after it shows
  // that the connection stayed in step through the exchange.
  c.send("POST /api/v1/things/small HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
         "expect: 100-continue\r\ncontent-length: 5\r\n\r\n");
  EXPECT_EQ(c.read().status, 100);
  auto done = c.request("hello");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "5");
  EXPECT_EQ(c.request(post("/api/v1/things/echo", "abc")).body, "3");
}

TEST_F(HttpServer, SlowBodiesHoldNoWorkerAndAreRefusedAtTheirDeadline) {
  // More stalled bodies than workers: every other client is still answered at once.
  std::vector<std::unique_ptr<RawClient>> stalled;
  // Eight bodies against four workers: if an unfinished body held a worker, none would be left for
  // the next client and its one second of patience would run out.
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    stalled.back()->send("POST /api/v1/things/echo HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n"
                         "content-length: 2000000\r\n\r\n{");
  }
  RawClient other(server_->port());
  other.set_receive_timeout(std::chrono::seconds(1));
  EXPECT_EQ(other.request("GET /api/v1/things HTTP/1.1\r\nhost: x\r\nx-session-id: s\r\n\r\n").status,
            200);
  stalled.clear();

  // One deadline for the whole header block and one for the whole body, however the bytes
  // trickle in: past it a 408 and the connection closes. On a kept connection the deadline of
  // its next request holds as well, however the earlier ones were met.
  Server quick(App([](Request& req) {
                 auto body = req.body();
                 return Response::text(200, body ? std::to_string(body->size()) : "unreadable");
               }),
               ServerOptions{.idle_timeout = std::chrono::seconds(2),
                             .read_timeout = std::chrono::seconds(1)});
  ASSERT_TRUE(quick.bind("127.0.0.1", 0).has_value());
  quick.start();
  // An unfinished request and a piece that is sent over and over without completing it, once in
  // the body and once in the header block.
  struct Trickle {
    bool kept;  // a request answered on the connection first
    std::string start, piece;
  };
  const Trickle trickles[] = {
      {false, "POST / HTTP/1.1\r\nhost: x\r\ncontent-length: 100\r\n\r\n", "a"},
      {false, "GET / HTTP/1.1\r\n", "x-a: b\r\n"},
      {true, "POST / HTTP/1.1\r\nhost: x\r\ncontent-length: 100\r\n\r\n", "a"},
      {true, "GET / HTTP/1.1\r\n", "x-a: b\r\n"},
  };
  for (const auto& [kept, start, piece] : trickles) {
    RawClient c(quick.port());
    // An answered request and a pause come first, so that the deadline is also tried on a
    // connection that has already met one.
    if (kept) {
      EXPECT_EQ(c.request("GET / HTTP/1.1\r\nhost: x\r\n\r\n").status, 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    c.set_receive_timeout(std::chrono::milliseconds(150));
    c.send(start);
    const auto began = std::chrono::steady_clock::now();
    RawResponse r;
    // The bound of five seconds only keeps a server without a deadline from hanging the test; r
    // then stays empty and the status check fails.
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(5)) {
      // A read without an answer gives up after 150 ms and one more piece goes out, so about seven
      // pieces are sent within the read timeout of one second. A deadline that started afresh with
      // each piece would never pass.
      try {
        r = c.read();
        break;
      } catch (const std::runtime_error&) {
        c.send(piece);  // still within each read's patience, never within the whole deadline
      }
    }
    EXPECT_EQ(r.status, 408) << kept << start;
    EXPECT_EQ(r.get("connection"), "close") << kept << start;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << kept << start;
  }
  // A kept connection that sends nothing more is closed once it has waited its idle time.
  {
    RawClient c(quick.port());
    EXPECT_EQ(c.request("GET / HTTP/1.1\r\nhost: x\r\n\r\n").status, 200);
    c.set_receive_timeout(std::chrono::seconds(6));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.closed_by_server());
    const auto waited = std::chrono::steady_clock::now() - began;
    // The idle time of this server is two seconds. The lower bound rules out the read timeout of
    // one second being applied to a waiting connection; the upper one leaves room for a slow
    // machine.
    EXPECT_GT(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(4));
  }
  // A body that comes in time is taken whole, in pieces or not.
  RawClient c(quick.port());
  c.send("POST / HTTP/1.1\r\nhost: x\r\ncontent-length: 6\r\n\r\nabc");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(c.request("def").body, "6");
  quick.stop();
}

TEST_F(HttpServer, LargeFilesStreamWhileOtherClientsAreServed) {
  // Clients that ask for the large file and never read hold no answer of anyone else.
  std::vector<std::unique_ptr<RawClient>> stalled;
  // The answers are several megabytes and nobody reads them, so the server's writes must stall.
  // Sixteen of them outnumber the workers by far.
  for (int i = 0; i < 16; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    stalled.back()->send("GET /huge.js HTTP/1.1\r\nhost: x\r\naccept-encoding: gzip\r\n\r\n");
  }
  EXPECT_EQ(get("/").status, 200);
  EXPECT_EQ(get("/small.txt").body, "twenty bytes of text");
  // A stalled client that starts reading gets the whole file.
  auto late = stalled.front()->read();
  EXPECT_EQ(late.status, 200);
  // Either form is right here, as the file may be asked for before its compressed copy exists.
  EXPECT_EQ(late.get("content-encoding") == "gzip" ? gunzip(late.body) : late.body, huge_js_);
  stalled.clear();

  auto head = RawClient(server_->port()).request("HEAD /huge.js HTTP/1.1\r\nhost: x\r\n\r\n", true);
  EXPECT_EQ(head.get("content-length"), std::to_string(huge_js_.size()));
  // Its compressed form is made aside and kept once the file has stood still for a moment;
  // until then the file goes out as it is.
  RawResponse packed;
  // Asks up to a hundred times with a tenth of a second between, about ten seconds in all, and
  // stops at the first compressed answer. Until then each answer must be the complete plain file.
  for (int i = 0; i < 100 && packed.get("content-encoding") != "gzip"; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    packed = get("/huge.js", "accept-encoding: gzip\r\n");
    EXPECT_EQ(packed.status, 200);
    if (packed.get("content-encoding") != "gzip") {
      EXPECT_EQ(packed.body, huge_js_);
    }
  }
  ASSERT_EQ(packed.get("content-encoding"), "gzip");
  EXPECT_LT(packed.body.size(), huge_js_.size());
  EXPECT_EQ(gunzip(packed.body), huge_js_);
  // Several answers on one connection stay in step after a streamed body.
  RawClient c(server_->port());
  EXPECT_EQ(c.request("GET /huge.js HTTP/1.1\r\nhost: x\r\n\r\n").body, huge_js_);
  EXPECT_EQ(c.request("GET /small.txt HTTP/1.1\r\nhost: x\r\n\r\n").body, "twenty bytes of text");
}

TEST_F(HttpServer, AtTheConnectionLimitTheLongestIdleConnectionMakesRoom) {
  Server limited(App([](Request&) { return Response::text(200, "ok"); }),
                 ServerOptions{.max_connections = 2});
  ASSERT_TRUE(limited.bind("127.0.0.1", 0).has_value());
  limited.start();
  const std::string get = "GET / HTTP/1.1\r\nhost: x\r\n\r\n";
  RawClient oldest(limited.port()), newer(limited.port());
  EXPECT_EQ(oldest.request(get).body, "ok");
  // The pause makes the order of idling certain: oldest was answered clearly before newer.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(newer.request(get).body, "ok");
  // Both wait for their next request; a new client is served at once all the same, and the
  // connection that waited longest is the one closed for it.
  RawClient fresh(limited.port());
  fresh.set_receive_timeout(std::chrono::seconds(1));
  EXPECT_EQ(fresh.request(get).body, "ok");
  EXPECT_TRUE(oldest.closed_by_server());
  newer.set_receive_timeout(std::chrono::seconds(1));
  EXPECT_EQ(newer.request(get).body, "ok");

  // Connections in the middle of a request are never closed for room: a new one waits in the
  // listen backlog until a place comes free.
  Server busy(App([](Request&) { return Response::text(200, "ok"); }),
              ServerOptions{.max_connections = 2});
  ASSERT_TRUE(busy.bind("127.0.0.1", 0).has_value());
  busy.start();
  // Held by pointer so that the connection can be dropped in the middle of the test, which is what
  // frees a place.
  auto first = std::make_unique<RawClient>(busy.port());
  RawClient second(busy.port());
  // A head without its closing blank line keeps both connections in the middle of a request, so
  // neither counts as idle.
  first->send("GET / HTTP/1.1\r\n");
  second.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A plain socket, because the test has to see that nothing has arrived yet, which a read for a
  // whole answer could not show.
  int third = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(busy.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connecting works even though the server is full: the system completes the handshake for
  // connections in the listen backlog before the server accepts them.
  ASSERT_EQ(::connect(third, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = "GET / HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n";
  ASSERT_EQ(::send(third, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  pollfd p{third, POLLIN, 0};
  // 300 ms of silence show that the third client is waiting and has been neither served nor
  // refused.
  EXPECT_EQ(::poll(&p, 1, 300), 0);
  first.reset();  // a place comes free
  std::string answer;
  char buf[4096];
  // Collects until the server closes, which "connection: close" asks for. The ten seconds only
  // bound a wait that would otherwise never end.
  for (ssize_t n; ::poll(&p, 1, 10000) > 0 && (n = ::recv(third, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<std::size_t>(n));
  ::close(third);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nok")) << answer;
  limited.stop();
  busy.stop();
}

TEST_F(HttpServer, SecondListenerOnTheSamePortFailsToBind) {
  Server other([](Request&) { return Response(200); });
  // Failure must come back as a value from bind and leave the running server undisturbed.
  EXPECT_FALSE(other.bind("127.0.0.1", server_->port()).has_value());
}

// A program the server starts inherits none of its sockets: the listener and each accepted
// connection are close-on-exec from the start.
TEST_F(HttpServer, ListenerAndConnectionsAreCloseOnExec) {
  RawClient client(server_->port());
  client.send("GET /api/v1/things HTTP/1.1\r\nHost: x\r\nx-session-id: s\r\n\r\n");
  // Waiting for the answer makes sure the server has accepted the connection, so its socket is
  // open when the descriptors are listed. The client stays alive for the same reason.
  ASSERT_EQ(client.read().status, 200);
  int server_side = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Keeps only sockets whose own port is the server's. Files and the directory being listed are
    // no sockets and fail the call; the client's end has a different local port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET ||
        ntohs(a.sin_port) != server_->port())
      continue;
    ++server_side;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  // At least two, since connections of earlier tests may still be open.
  EXPECT_GE(server_side, 2);  // the listener and the connection
}

// A port still held (by a process that is ending) is tried again until it is free, within the
// wait given.
TEST_F(HttpServer, AHeldPortIsWaitedForWithinTheWaitGiven) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening, not just bound, so that the port counts as taken even for a server that allows its
  // address to be reused.
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  Server waiting([](Request&) { return Response::text(200, "late"); });
  // Frees the port after 600 ms, when bind has already met it taken, and well inside the ten
  // seconds it is given.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ::close(holder);
  });
  const auto bound = waiting.bind("127.0.0.1", port, std::chrono::seconds(10));
  // Joined before the assertion, because a failed assertion returns at once and destroying a
  // thread that was not joined ends the program.
  release.join();
  ASSERT_TRUE(bound.has_value()) << bound.error().text();
  EXPECT_EQ(waiting.port(), port);
  waiting.start();
  RawClient client(port);
  client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read().body, "late");
  waiting.stop();
}

}  // namespace
}  // namespace korvanta::http
