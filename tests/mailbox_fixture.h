#pragma once
// What the mailbox tests share: helper programs that print "READY <port>", a port on which
// nothing listens, and the fixture with a real IMAP server (dovecot on a loopback port with a
// test CA) and the in-process server on a real database file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "mailbox/imap.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/stand_in.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace korvanta::mailbox_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// A helper program of the tests: started with its arguments, ready once it prints
// "READY <port>", terminated at the end.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
      char buf[128];
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!line.starts_with("READY ")) throw std::runtime_error(argv[1] + " did not start: " + line);
    port_ = std::stoi(line.substr(6));
  }
  ~Helper() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The IMAP client's time limits as a test found them, put back when it ends.
struct ImapLimitsRestore {
  mailbox::ImapLimits saved = mailbox::imap_limits();
  ~ImapLimitsRestore() { mailbox::imap_limits() = saved; }
};

inline std::string script(const char* name) {
  return (testing::source_dir() / "tests" / name).string();
}

inline int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // Kept bound and never listening until the test process ends: connecting is refused, and no
  // server of a test running beside this one can take the port in the meantime.
  return ntohs(a.sin_port);
}

class Mailbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    dovecot_ = new Helper({"/usr/bin/python3", script("mailbox/imap_server.py"), "dovecot",
                           dir_->path().string()});
    // The server under test trusts the test CA through OpenSSL's default paths.
    ::setenv("SSL_CERT_FILE", (dir_->path() / "ca.pem").c_str(), 1);
    mailbox::imap_limits().connect = std::chrono::milliseconds(1500);
    mailbox::imap_limits().command = std::chrono::milliseconds(5000);
  }
  static void TearDownTestSuite() {
    delete dovecot_;
    ::unsetenv("SSL_CERT_FILE");
    delete dir_;
  }

  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Beta BV");
    keeper_ = server_.login(server_.add_user("keeper", "A", "Boekhouder"));
    folder_ = std::string("T") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    imap({{{"create", folder_}}});
    configure("A", folder_);
  }

  void set(const std::string& company, const std::string& key, const std::string& value) {
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                 {company, key, value});
  }
  void configure(const std::string& company, const std::string& folder,
                 const std::string& host = "localhost", int port = 0,
                 const std::string& password = "geheim") {
    set(company, "mailbox_imap_host", host);
    set(company, "mailbox_imap_port", std::to_string(port ? port : dovecot_->port()));
    set(company, "mailbox_imap_username", "jan");
    set(company, "mailbox_imap_password", password);
    set(company, "mailbox_imap_folder", folder);
  }

  // Companies the loop polls every minute, added in the order given, each on the server of the
  // port given (0: dovecot, with the test's folder).
  void loop_companies(const std::vector<std::pair<std::string, int>>& companies) {
    for (const auto& [id, port] : companies) {
      server_.add_company(id, "Bedrijf " + id);
      if (port == 0)
        configure(id, folder_);
      else
        configure(id, "INBOX", "localhost", port);
      set(id, "mailbox_enabled", "true");
      set(id, "mailbox_poll_interval_minutes", "1");
    }
  }
  // The messages queued for the company.
  std::int64_t queued(const std::string& company) {
    return testing::count(server_.pool(),
                          "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1", {company});
  }

  json imap(const json& commands) {
    return json::parse(testing::run_program({"/usr/bin/python3", script("mailbox/imap_tool.py"),
                                   (dir_->path() / "ca.pem").string(),
                                   std::to_string(dovecot_->port()), "jan", "geheim",
                                   commands.dump()}));
  }
  int append(const json& mail, const std::string& folder = "") {
    return imap({{{"append", folder.empty() ? folder_ : folder}, {"mail", mail}}})[0].get<int>();
  }
  bool seen(int uid, const std::string& folder = "") {
    const json flags = imap({{{"flags", folder.empty() ? folder_ : folder}}})[0];
    const auto& f = flags.at(std::to_string(uid));
    return std::find(f.begin(), f.end(), "\\Seen") != f.end();
  }

  // The company goes in the query as well: the authentication layer admits by the query's.
  RawResponse post(const std::string& path, const json& body, const Caller* who = nullptr) {
    std::string target = "/api/v1/mailbox" + path;
    if (body.contains("company_id"))
      target += (path.find('?') == std::string::npos ? "?company_id=" : "&company_id=") +
                body["company_id"].get<std::string>();
    return server_.request("POST", target, who ? *who : keeper_, body.dump());
  }
  json poll_now(const std::string& company = "A") {
    auto r = post("/poll-now", {{"company_id", company}});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }

  static json pdf_mail(const std::string& subject) {
    return {{"from", "Shop <bon@shop.nl>"},
            {"subject", subject},
            {"date", "Tue, 01 Jul 2025 10:15:00 +0200"},
            {"attachments", {{{"name", "bon.pdf"}, {"type", "application/pdf"}, {"text", "%PDF-1"}}}}};
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline Helper* dovecot_ = nullptr;
  TestServer server_;
  Caller keeper_;
  std::string folder_;
};
}  // namespace korvanta::mailbox_testing
