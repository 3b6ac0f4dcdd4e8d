// Throughput and latency of the HTTP server, driven by wrk over loopback: a minimal API route at
// 1, 8 and 64 keep-alive connections, and a static file against nginx serving the same file in
// the same run. Then the latency of GET / while 16 clients fetch a 4 MB file with gzip, and the
// resident memory with 300 clients that ask for that file and never read, each against nginx
// serving the same directory. Prints the figures and the ratio to nginx.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "http/http.h"

namespace fs = std::filesystem;
using namespace korvanta::http;

namespace {

struct Figures {
  double rps = 0;
  std::map<std::string, std::string> latency;  // "50%" -> "1.23ms"
};

// Runs argv (no shell) and returns its standard output.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::optional<Figures> wrk(const std::string& url, int connections) {
  int threads = std::min(connections, 4);
  auto out = run({"wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                  "-d3s", "--latency", url});
  if (!out) return std::nullopt;
  Figures f;
  // "Requests/sec:  1234.56" and, under "Latency Distribution", lines like "     50%  1.23ms".
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "Requests/sec:") f.rps = std::stod(second);
    if (first == "50%" || first == "75%" || first == "90%" || first == "99%")
      f.latency[first] = second;
  }
  return f;
}

std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// wrk's "1.23ms", "850.00us", "1.30s" in milliseconds.
double to_ms(const std::string& t) {
  double v = std::stod(t);
  if (t.ends_with("us")) return v / 1000;
  if (t.ends_with("ms")) return v;
  if (t.ends_with("s")) return v * 1000;
  return v;
}

// Starts argv (no shell) with its output discarded; the caller waits for it.
pid_t start(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// "VmRSS" or "VmHWM" of a process, in MiB.
double memory_mib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// GET / latency on one connection while 16 others fetch the large file with gzip.
std::optional<Figures> latency_under_load(const std::string& base) {
  pid_t load = start({"wrk", "-t4", "-c16", "-d5s", "-H", "Accept-Encoding: gzip", base + "/big.js"});
  usleep(500 * 1000);  // let the load settle
  auto probe = run({"wrk", "-t1", "-c1", "-d3s", "--latency", base + "/"});
  waitpid(load, nullptr, 0);
  if (!probe) return std::nullopt;
  Figures f;
  std::istringstream lines(*probe);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "Requests/sec:") f.rps = std::stod(second);
    if (first == "50%" || first == "90%" || first == "99%") f.latency[first] = second;
  }
  return f;
}

// Opens n connections that each ask for the large file with gzip and never read; answers the
// peak resident memory of pid (MiB) while they are open, then closes them.
double memory_with_stalled_clients(std::uint16_t port, pid_t pid, int n, std::size_t& opened) {
  std::vector<int> fds;
  const std::string req = "GET /big.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n";
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      continue;
    }
    (void)!write(fd, req.data(), req.size());
    fds.push_back(fd);
  }
  double peak = 0;
  for (int i = 0; i < 30; ++i) {  // three seconds, sampled
    usleep(100 * 1000);
    peak = std::max(peak, memory_mib(pid, "VmRSS"));
  }
  opened = fds.size();
  for (int fd : fds) close(fd);
  usleep(300 * 1000);
  return peak;
}

void print(const std::string& what, int c, const Figures& f) {
  std::printf("%-28s c=%-3d %10.0f req/s   p50 %-9s p90 %-9s p99 %-9s\n", what.c_str(), c, f.rps,
              f.latency.count("50%") ? f.latency.at("50%").c_str() : "-",
              f.latency.count("90%") ? f.latency.at("90%").c_str() : "-",
              f.latency.count("99%") ? f.latency.at("99%").c_str() : "-");
}

}  // namespace

int main() {
  spdlog::set_level(spdlog::level::warn);
  auto on_path = [](const char* prog) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string d; std::getline(path, d, ':');)
      if (access((fs::path(d) / prog).c_str(), X_OK) == 0) return true;
    return false;
  };
  if (!on_path("wrk") || !on_path("nginx")) {
    std::cerr << "wrk and nginx are needed (scripts/install-deps.sh bench)\n";
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("korvanta-http-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "static");
  fs::create_directories(dir / "docs");
  std::string file;
  for (int i = 0; i < 100; ++i) file += "function f" + std::to_string(i) + "() { return 1; }\n";
  std::ofstream(dir / "static/app.js") << file;
  std::ofstream(dir / "static/index.html") << "<!doctype html><title>Korvanta</title><p>hello</p>";
  {
    // A 4 MB script, compressible as real bundles are.
    std::ofstream big(dir / "static/big.js");
    std::size_t written = 0;
    for (int i = 0; written < 4'000'000; ++i) {
      std::string line = "function f" + std::to_string(i) + "(a) { return a * " +
                         std::to_string(i * 7919 % 10007) + "; }\n";
      big << line;
      written += line.size();
    }
  }

  Router routes;
  routes.get("/api/v1/ping", [](Request&) { return Response::json(200, R"({"ok":true})"); });
  ApiLayers layers;
  layers.cors = *CorsConfig::from_value(std::nullopt);
  WebApp web(std::make_shared<Api>(std::move(routes), std::move(layers)),
             WebDirs{dir / "static", dir / "docs"});
  Server server(App([&web](Request& r) { return web.handle(r); },
                    [&web](const Request& r) { return web.answers_inline(r); }));
  if (!server.bind("127.0.0.1", 0)) return 1;
  server.start();
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  // nginx with its own configuration and temp paths, serving the same directory.
  std::uint16_t nginx_port = free_port();
  std::ofstream(dir / "nginx.conf")
      << "daemon off; master_process off; worker_processes 1; pid " << (dir / "nginx.pid").string()
      << "; error_log " << (dir / "nginx-error.log").string() << ";\n"
      << "events { worker_connections 1024; }\n"
      << "http { access_log off; gzip on; gzip_types text/javascript application/javascript; "
      << "types { text/html html; text/javascript js; } client_body_temp_path " << dir.string() << "/cb; proxy_temp_path "
      << dir.string() << "/px; fastcgi_temp_path " << dir.string() << "/fc; uwsgi_temp_path "
      << dir.string() << "/uw; scgi_temp_path " << dir.string() << "/sc;\n"
      << "  server { listen 127.0.0.1:" << nginx_port << "; root " << (dir / "static").string()
      << "; } }\n";
  pid_t nginx = fork();
  if (nginx == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("nginx", "nginx", "-p", dir.c_str(), "-c", (dir / "nginx.conf").c_str(), nullptr);
    _exit(127);
  }
  usleep(300 * 1000);

  std::printf("HTTP server benchmark (wrk, 3 s per run, loopback)\n");
  std::optional<Figures> api_64;
  for (int c : {1, 8, 64})
    if (auto f = wrk(base + "/api/v1/ping", c)) {
      print("API GET /api/v1/ping", c, *f);
      if (c == 64) api_64 = f;
    }
  for (int c : {1, 8, 64}) {
    auto ours = wrk(base + "/app.js", c);
    auto theirs = wrk("http://127.0.0.1:" + std::to_string(nginx_port) + "/app.js", c);
    // The minimal API route against nginx serving a static file, both at 64 connections.
    if (c == 64 && api_64 && theirs && theirs->rps > 0)
      std::printf("%-28s c=%-3d ratio ours/nginx static %.2f\n", "API GET", c,
                  api_64->rps / theirs->rps);
    if (ours) print("static /app.js (ours)", c, *ours);
    if (theirs) print("static /app.js (nginx)", c, *theirs);
    if (ours && theirs && theirs->rps > 0)
      std::printf("%-28s c=%-3d ratio ours/nginx %.2f\n", "static", c, ours->rps / theirs->rps);
    else if (!theirs)
      std::printf("nginx did not answer; see %s\n", (dir / "nginx-error.log").c_str());
  }
  // A small answer while large files are being fetched with gzip, and memory held by clients
  // that ask for a large file and never read.
  std::string nginx_base = "http://127.0.0.1:" + std::to_string(nginx_port);
  sleep(2);  // files changed within the last moments are not kept compressed
  auto ours_loaded = latency_under_load(base);
  auto theirs_loaded = latency_under_load(nginx_base);
  if (ours_loaded) print("GET / under 16x big.js gzip (ours)", 1, *ours_loaded);
  if (theirs_loaded) print("GET / under 16x big.js gzip (nginx)", 1, *theirs_loaded);
  if (ours_loaded && theirs_loaded)
    for (const char* q : {"50%", "99%"})
      if (ours_loaded->latency.count(q) && theirs_loaded->latency.count(q))
        std::printf("GET / under load p%.2s ratio ours/nginx %.3f\n", q,
                    to_ms(ours_loaded->latency.at(q)) / to_ms(theirs_loaded->latency.at(q)));
  std::size_t ours_open = 0, theirs_open = 0;
  const double ours_before = memory_mib(getpid(), "VmRSS");
  const double ours_peak = memory_with_stalled_clients(server.port(), getpid(), 300, ours_open);
  const double theirs_before = memory_mib(nginx, "VmRSS");
  const double theirs_peak = memory_with_stalled_clients(nginx_port, nginx, 300, theirs_open);
  std::printf("RSS with %zu stalled big.js clients (ours)   before %.1f MiB, peak %.1f MiB\n",
              ours_open, ours_before, ours_peak);
  std::printf("RSS with %zu stalled big.js clients (nginx)  before %.1f MiB, peak %.1f MiB\n",
              theirs_open, theirs_before, theirs_peak);
  if (nginx > 0) {
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
  }
  server.stop();
  fs::remove_all(dir);
  return 0;
}
