// The mailbox intake over real HTTP on a real database file, against a real IMAP server
// (dovecot on a loopback port with a test CA), a scripted IMAP server for what dovecot will not
// do, and the OCR service stand-in for processing.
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

#include "app/loops.h"
#include "app/testing/server.h"
#include "mailbox/imap.h"
#include "mailbox/mail_loop.h"
#include "mailbox/poll.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/stand_in.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace korvanta {
namespace {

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

std::string script(const char* name) {
  return (testing::source_dir() / "tests" / name).string();
}

int closed_port() {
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

  static testing::TempDir* dir_;
  static Helper* dovecot_;
  TestServer server_;
  Caller keeper_;
  std::string folder_;
};
testing::TempDir* Mailbox::dir_ = nullptr;
Helper* Mailbox::dovecot_ = nullptr;

TEST_F(Mailbox, PollNowQueuesEncodedMailOnceAndMarksOnlyItSeen) {
  const int accepted = append({{"from", "Jürgen Jansen <jurgen@shop.nl>"},
                               {"subject", "Factuur été 2025"},
                               {"date", "Tue, 01 Jul 2025 10:15:00 +0200"},
                               {"attachments",
                                {{{"name", "bon-été.pdf"}, {"type", "application/pdf"}, {"text", "%PDF-1.4 bon"}},
                                 {{"name", "notes.txt"}, {"type", "text/plain"}, {"text", "x"}}}}});
  const int plain = append({{"from", "nieuws@shop.nl"}, {"subject", "Nieuwsbrief"}});

  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 1}, {"skipped", 0}}));
  EXPECT_TRUE(seen(accepted));
  EXPECT_FALSE(seen(plain));  // no readable attachment: left for the next poll

  auto list = json::parse(server_.get("/api/v1/mailbox/messages?company_id=A", keeper_).body);
  ASSERT_EQ(list["items"].size(), 1u);
  const json& m = list["items"][0];
  EXPECT_EQ(m["imap_uid"], accepted);
  EXPECT_EQ(m["folder"], folder_);
  EXPECT_EQ(m["sender"], "jurgen@shop.nl");
  EXPECT_EQ(m["subject"], "Factuur été 2025");
  EXPECT_EQ(m["received_at"], "2025-07-01T10:15:00+02:00");
  EXPECT_EQ(m["attachment_count"], 1);
  EXPECT_EQ(m["status"], "pending");
  EXPECT_TRUE(m["error_message"].is_null());
  EXPECT_EQ(list["status_filter"], "pending");

  // The list names the attachment the download reaches.
  ASSERT_EQ(m["attachments"].size(), 1u);
  const json& listed = m["attachments"][0];
  EXPECT_EQ(listed["filename"], "bon-été.pdf");
  EXPECT_EQ(listed["content_type"], "application/pdf");
  EXPECT_EQ(listed["size"], 12);
  auto file = server_.get("/api/v1/mailbox/attachments/" + listed["id"].dump() + "?company_id=A",
                          keeper_);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "%PDF-1.4 bon");
  EXPECT_EQ(file.get("content-type"), "application/pdf");
  EXPECT_NE(file.get("content-disposition").find("attachment; filename=\""), std::string::npos);
  EXPECT_EQ(file.get("content-security-policy"), "sandbox");

  // Seen now: the next poll finds nothing. Unseen again: fetched, but queued only once.
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 0}, {"saved", 0}, {"skipped", 0}}));
  post("/messages/" + m["id"].dump() + "/dismiss", {{"company_id", "A"}});
  imap({{{"unseen", folder_}, {"uid", accepted}}});
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 0}, {"skipped", 1}}));
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_attachments"), 1);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM mailbox_messages WHERE status = 'dismissed'"),
            1);
  EXPECT_TRUE(seen(accepted));
}

TEST_F(Mailbox, FilterModesAndTheFilterRoutes) {
  const int factuur = append({{"from", "boekhouding@leverancier.nl"}, {"subject", "Uw FACTUUR 12"}});
  const int bon = append(pdf_mail("Bon"));

  // Whitelist without filters: nothing is taken, and nothing is flagged.
  set("A", "mailbox_filter_mode", "whitelist");
  EXPECT_EQ(poll_now()["fetched"], 0);
  EXPECT_FALSE(seen(factuur));
  EXPECT_FALSE(seen(bon));

  auto refused = post("/filters", {{"company_id", "A"}, {"name", "f"}, {"require_attachment", "Yes"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body)["error_key"], "error.invalid_attachment_req");
  auto created = post("/filters", {{"company_id", "A"},
                                   {"name", "facturen"},
                                   {"subject_pattern", " factuur ,"},
                                   {"require_attachment", "no"},
                                   {"sort_order", 5}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto id = json::parse(created.body)["id"].get<std::int64_t>();
  post("/filters", {{"company_id", "A"}, {"name", "uit"}, {"enabled", false}});

  auto list = json::parse(server_.get("/api/v1/mailbox/filters?company_id=A", keeper_).body);
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["name"], "uit");  // sort_order 0 first, disabled but listed
  EXPECT_EQ(list["items"][0]["enabled"], false);
  EXPECT_TRUE(list["items"][0]["sender_pattern"].is_null());
  EXPECT_EQ(list["items"][1], json({{"id", id},
                                    {"name", "facturen"},
                                    {"enabled", true},
                                    {"sender_pattern", nullptr},
                                    {"subject_pattern", " factuur ,"},
                                    {"require_attachment", "no"},
                                    {"sort_order", 5}}));

  // Whitelist with the filter: the mail without attachment matches; the receipt does not.
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 1}, {"skipped", 0}}));
  EXPECT_TRUE(seen(factuur));
  EXPECT_FALSE(seen(bon));
  // Permissive (any other spelling): the receipt is taken for its attachment.
  set("A", "mailbox_filter_mode", "Whitelist");
  EXPECT_EQ(poll_now()["saved"], 1);
  EXPECT_TRUE(seen(bon));

  // PUT replaces every member; absent ones take their defaults.
  auto put = server_.request("PUT", "/api/v1/mailbox/filters/" + std::to_string(id) + "?company_id=A", keeper_,
                             json({{"company_id", "A"}, {"name", "nieuw"}}).dump());
  EXPECT_EQ(put.body, R"({"status":"ok"})");
  list = json::parse(server_.get("/api/v1/mailbox/filters?company_id=A", keeper_).body);
  EXPECT_EQ(list["items"][0], json({{"id", id},
                                    {"name", "nieuw"},
                                    {"enabled", true},
                                    {"sender_pattern", nullptr},
                                    {"subject_pattern", nullptr},
                                    {"require_attachment", "any"},
                                    {"sort_order", 0}}));
  // Another company's filter is out of reach, and unknown ids still answer ok.
  auto other = server_.request("DELETE", "/api/v1/mailbox/filters/" + std::to_string(id) +
                                             "?company_id=B", server_.login(server_.add_user("b", "B", "Boekhouder")));
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_filters"), 2);
  EXPECT_EQ(server_.request("DELETE", "/api/v1/mailbox/filters/999999?company_id=A", keeper_).body,
            R"({"status":"ok"})");
  EXPECT_EQ(server_.request("DELETE", "/api/v1/mailbox/filters/x?company_id=A", keeper_).status, 400);
}

// A company without a row is a bad reference of the caller's, for each filter write alike, not
// a failure of the server's.
TEST(MailboxFilters, ACompanyWithoutARowIsAnInvalidReference) {
  TestServer server;
  const Caller root = server.login(server.add_user("root", "default", "Admin"));
  const std::string body = R"({"company_id":"Z","name":"f"})";
  const RawResponse answers[] = {
      server.request("POST", "/api/v1/mailbox/filters?company_id=Z", root, body),
      server.request("PUT", "/api/v1/mailbox/filters/1?company_id=Z", root, body),
      server.request("DELETE", "/api/v1/mailbox/filters/1?company_id=Z", root),
  };
  for (const auto& r : answers) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(json::parse(r.body),
              json({{"error", "Invalid company reference"},
                    {"error_key", "error.invalid_company_id"},
                    {"error_params", json::object()}}));
  }
  EXPECT_EQ(testing::count(server.pool(), "SELECT COUNT(*) FROM mailbox_filters"), 0);
}

TEST_F(Mailbox, NonAsciiFolderIsSentInModifiedUtf7AndStoredAsSet) {
  const std::string folder = "Bonnen-été " + folder_;
  imap({{{"create", folder}}});
  const int uid = append(pdf_mail("Bon"), folder);
  configure("A", folder);
  EXPECT_EQ(post("/test-connection", {{"company_id", "A"}}).body, R"({"status":"ok"})");
  EXPECT_EQ(poll_now()["saved"], 1);
  EXPECT_TRUE(seen(uid, folder));
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages WHERE folder = ?1",
                           {folder}),
            1);
}

TEST_F(Mailbox, ConnectionTestFailures) {
  Helper untrusted({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
                    dir_->path().string(), "untrusted"});
  Helper silent({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
                 dir_->path().string(), "silent"});
  struct Case {
    const char* name;
    std::string host, folder, password;
    int port;
    std::string reason_starts;
  };
  const std::vector<Case> cases = {
      {"wrong password", "localhost", folder_, "fout", 0, "IMAP login failed: NO"},
      {"missing folder", "localhost", "Bestaat-niet-été", "geheim", 0,
       "IMAP folder select failed: NO"},
      {"host name mismatch", "127.0.0.1", folder_, "geheim", 0,
       "IMAP connection failed: TLS: certificate verify failed"},
      {"untrusted CA", "localhost", folder_, "geheim", untrusted.port(),
       "IMAP connection failed: TLS: certificate verify failed"},
      {"closed port", "localhost", folder_, "geheim", closed_port(),
       "IMAP connection failed: TCP: "},
      {"silent server", "localhost", folder_, "geheim", silent.port(),
       "IMAP connection failed: TLS: handshake timed out"},
  };
  for (const auto& c : cases) {
    configure("A", c.folder, c.host, c.port, c.password);
    auto r = post("/test-connection", {{"company_id", "A"}});
    EXPECT_EQ(r.status, 400) << c.name;
    const json body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], "error.mailbox.connection_failed") << c.name;
    EXPECT_TRUE(body["error_params"]["reason"].get<std::string>().starts_with(c.reason_starts))
        << c.name << ": " << body["error_params"]["reason"];
    EXPECT_EQ(body["error_params"].size(), 1u) << c.name << ": " << body["error_params"];
  }
  configure("A", folder_);
  EXPECT_EQ(post("/test-connection", {{"company_id", "A"}}).body, R"({"status":"ok"})");
  set("A", "mailbox_imap_username", "");
  auto unconfigured = post("/test-connection", {{"company_id", "A"}});
  EXPECT_EQ(unconfigured.status, 400);
  EXPECT_EQ(json::parse(unconfigured.body)["error_key"], "error.mailbox.not_configured");
  EXPECT_EQ(poll_now(), json({{"status", "skipped"}, {"reason", "mailbox_not_configured"}}));
  // The permission key: a client of the company may not poll.
  auto klant = server_.login(server_.add_user("klant", "A", "Klant"));
  EXPECT_EQ(post("/poll-now", {{"company_id", "A"}}, &klant).status, 400);
}

TEST_F(Mailbox, FailingStoreLeavesTheMailUnseen) {
  const int uid = append(pdf_mail("Bon"));
  server_.exec("CREATE TRIGGER no_files BEFORE INSERT ON mailbox_attachments "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto r = post("/poll-now", {{"company_id", "A"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(json::parse(r.body)["error_key"], "error.storage");
  EXPECT_FALSE(seen(uid));
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 0);

  server_.exec("DROP TRIGGER no_files");
  EXPECT_EQ(poll_now()["saved"], 1);
  EXPECT_TRUE(seen(uid));
}

TEST_F(Mailbox, NoFallbackToTheDefaultMailbox) {
  const int uid = append(pdf_mail("Bon"));
  for (const char* key : {"mailbox_imap_host", "mailbox_imap_port", "mailbox_imap_username",
                          "mailbox_imap_password", "mailbox_imap_folder"})
    server_.exec("DELETE FROM settings WHERE company_id = 'A' AND key = ?1", {key});
  configure("default", folder_);
  EXPECT_EQ(poll_now("A"), json({{"status", "skipped"}, {"reason", "mailbox_not_configured"}}));
  EXPECT_FALSE(seen(uid));
  // The run polls only companies enabled themselves: default's switch is not borrowed either.
  set("default", "mailbox_enabled", "true");
  mailbox::MailLoop loop;
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'default'"),
            1);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 1);
}

// The loop's time, moved by hand: each turn starts what is due and answers the wait until the
// next company is due.
struct HandClock {
  mailbox::MailLoop::Clock::time_point at = mailbox::MailLoop::Clock::now();
  mailbox::MailLoop::Options options(mailbox::MailLoop::Options o = {}) {
    o.now = [this] { return at; };
    return o;
  }
};

// How many of the captured lines begin with the text.
std::size_t lines_starting(testing::LogCapture& log, const std::string& text) {
  std::size_t n = 0;
  for (const auto& e : log.events()) n += e.text.starts_with(text);
  return n;
}

TEST_F(Mailbox, MailLoopKeepsEachCompanysOwnInterval) {
  // Enabled but unconfigured companies are polled without a connection.
  for (const char* c : {"A", "B"})
    for (const char* key : {"mailbox_imap_host", "mailbox_imap_username"})
      server_.exec("DELETE FROM settings WHERE company_id = ?1 AND key = ?2", {c, key});
  struct Case {
    std::vector<std::pair<std::string, std::string>> enabled_interval;  // company, minutes
    std::int64_t first_wait_minutes;  // after the first turn, which polls every enabled one
  };
  // Below 1 counts as 1, above 15 or unreadable as 15; nothing enabled looks again in 15.
  const std::vector<Case> cases = {
      {{{"A", "5"}, {"B", "30"}}, 5}, {{{"A", "60"}}, 15}, {{{"A", "0"}}, 1},
      {{{"A", "-3"}}, 1},             {{{"A", "abc"}}, 15}, {{{"A", ""}}, 15},
      {{}, 15},
  };
  for (const auto& c : cases) {
    server_.exec("DELETE FROM settings WHERE key IN ('mailbox_enabled', "
                 "'mailbox_poll_interval_minutes') AND company_id <> 'default'");
    for (const auto& [company, minutes] : c.enabled_interval) {
      set(company, "mailbox_enabled", "true");
      set(company, "mailbox_poll_interval_minutes", minutes);
    }
    // Not exactly "true": passed over, whatever its interval.
    set("B", "mailbox_enabled", c.enabled_interval.size() > 1 ? "true" : "TRUE");
    if (c.enabled_interval.size() <= 1) set("B", "mailbox_poll_interval_minutes", "1");
    HandClock clock;
    mailbox::MailLoop loop(clock.options());
    testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
    EXPECT_EQ(loop.turn(server_.pool(), master_key::Key{}),
              std::chrono::minutes(c.first_wait_minutes));
    loop.finish();
    EXPECT_EQ(lines_starting(log, "mailbox_loop: company="), c.enabled_interval.size());
  }

  // Every minute for A, every five for B: a company keeps its own time, not the shortest.
  set("A", "mailbox_enabled", "true");
  set("A", "mailbox_poll_interval_minutes", "1");
  set("B", "mailbox_enabled", "true");
  set("B", "mailbox_poll_interval_minutes", "5");
  HandClock clock;
  mailbox::MailLoop loop(clock.options());
  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  for (int minute = 0; minute <= 5; ++minute) {
    clock.at += std::chrono::minutes(minute == 0 ? 0 : 1);
    EXPECT_EQ(loop.turn(server_.pool(), master_key::Key{}), std::chrono::minutes(1)) << minute;
    loop.finish();
  }
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=A fetched=0"), 6u);
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=B fetched=0"), 2u);
}

// Two companies whose mail server logs in and then never answers do not hold the third: it is
// polled on its interval, while they are passed over for a doubling wait that a successful poll
// ends. A poll that succeeds but runs past the loop's limit is passed over as well.
TEST_F(Mailbox, MailLoopPassesOverSilentServersAndKeepsTheOthersOnTime) {
  Helper hang({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
               dir_->path().string(), "select_hangs"});
  struct Restore {
    mailbox::ImapLimits saved = mailbox::imap_limits();
    ~Restore() { mailbox::imap_limits() = saved; }
  } restore;
  mailbox::imap_limits().command = std::chrono::milliseconds(500);
  const fs::path selects = dir_->path() / "select.log";
  fs::remove(selects);
  auto selects_seen = [&] {
    std::ifstream in(selects);
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  };
  server_.add_company("S1", "Stil 1");
  server_.add_company("S2", "Stil 2");
  for (const char* c : {"A", "S1", "S2"}) {
    set(c, "mailbox_enabled", "true");
    set(c, "mailbox_poll_interval_minutes", "1");
  }
  configure("S1", "INBOX", "localhost", hang.port());
  configure("S2", "INBOX", "localhost", hang.port());
  auto queued = [&] {
    return testing::count(server_.pool(),
                          "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'A'");
  };
  // The wait named in each "passed over" line of a company, in seconds.
  auto waits = [](testing::LogCapture& log, const std::string& company) {
    std::vector<int> out;
    const std::string head = "mailbox_loop: company=" + company + " passed over for ";
    for (const auto& e : log.at(spdlog::level::warn))
      if (e.text.starts_with(head)) {
        out.push_back(std::stoi(e.text.substr(head.size())));
        EXPECT_NE(e.text.find(": its mail server let a time limit run out"), std::string::npos)
            << e.text;
      }
    return out;
  };

  HandClock clock;
  mailbox::MailLoop loop(clock.options());
  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  append(pdf_mail("Bon 1"));
  // The turn waits for no poll: A's mail is queued while both silent polls still hang.
  mailbox::imap_limits().command = std::chrono::milliseconds(4000);
  loop.turn(server_.pool(), master_key::Key{});
  for (int i = 0; i < 150 && queued() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queued(), 1);
  EXPECT_TRUE(waits(log, "S1").empty() && waits(log, "S2").empty());
  loop.finish();
  mailbox::imap_limits().command = std::chrono::milliseconds(500);
  EXPECT_EQ(selects_seen(), 2u);
  for (const char* c : {"S1", "S2"}) {
    const auto w = waits(log, c);
    ASSERT_EQ(w.size(), 1u) << c;
    EXPECT_GE(w[0], 108) << c;  // twice the interval, less up to a tenth
    EXPECT_LE(w[0], 120) << c;
  }

  // A minute on: A again, the silent ones not.
  append(pdf_mail("Bon 2"));
  clock.at += std::chrono::seconds(60);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(queued(), 2);
  EXPECT_EQ(selects_seen(), 2u);

  // Past their wait they are tried again, and wait twice as long after another silence.
  clock.at += std::chrono::seconds(61);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(selects_seen(), 4u);
  for (const char* c : {"S1", "S2"}) {
    const auto w = waits(log, c);
    ASSERT_EQ(w.size(), 2u) << c;
    EXPECT_GE(w[1], 216) << c;
    EXPECT_LE(w[1], 240) << c;
  }

  // S1's mailbox answers again and a poll-now of it succeeds: back on its interval; S2 still
  // waits.
  configure("S1", folder_);
  const Caller s1 = server_.login(server_.add_user("stil", "S1", "Boekhouder"));
  EXPECT_EQ(post("/poll-now", {{"company_id", "S1"}}, &s1).status, 200);
  clock.at += std::chrono::seconds(61);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=S1 fetched=0"), 1u);
  EXPECT_EQ(selects_seen(), 4u);

  // A poll that succeeds after more than the loop's limit holds the loop all the same.
  mailbox::MailLoop strict(clock.options({.slow_limit = std::chrono::milliseconds(0)}));
  strict.turn(server_.pool(), master_key::Key{});
  strict.finish();
  bool slow = false;
  for (const auto& e : log.at(spdlog::level::warn))
    slow |= e.text.starts_with("mailbox_loop: company=A passed over for 1") &&
            e.text.ends_with(", more than the loop's 0 s");
  EXPECT_TRUE(slow);
}

TEST_F(Mailbox, MailboxLoopPollsUnderTheLoopSeam) {
  const int uid = append(pdf_mail("Bon"));
  set("A", "mailbox_enabled", "true");
  app::LoopInputs inputs{server_.pool(), "", nullptr, 600};  // first delay 60 s -> 100 ms
  app::LoopSpec spec;
  for (auto& s : app::loop_schedule())
    if (s.name == "mailbox_loop") spec = s;
  ASSERT_EQ(spec.first_delay, std::chrono::seconds(60));
  {
    std::jthread loop([&](std::stop_token stop) { app::run_loop(spec, inputs, stop); });
    for (int i = 0; i < 100 && testing::count(server_.pool(),
                                              "SELECT COUNT(*) FROM mailbox_messages") == 0;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 1);
  EXPECT_TRUE(seen(uid));
}

TEST_F(Mailbox, ScriptedServerErrors) {
  std::filesystem::remove(dir_->path() / "store.log");
  {
    // Each mail is stored as it arrives: the one before the error item stays, unflagged until
    // a later poll finds it queued.
    Helper s({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
              dir_->path().string(), "fetch_error"});
    configure("A", "INBOX", "localhost", s.port());
    auto r = post("/poll-now", {{"company_id", "A"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(testing::count(server_.pool(),
                             "SELECT COUNT(*) FROM mailbox_messages WHERE imap_uid = 11"),
              1);
    EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_->path() / "store.log"));
  }
  server_.exec("DELETE FROM mailbox_messages");
  {
    testing::LogCapture log("korvanta::mailbox::imap", spdlog::level::warn);
    Helper s({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
              dir_->path().string(), "store_refused"});
    configure("A", "INBOX", "localhost", s.port());
    EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 2}, {"saved", 2}, {"skipped", 0}}));
    bool warned = false;
    for (const auto& e : log.events())
      warned |= e.text.starts_with("Failed to mark IMAP messages as Seen: NO");
    EXPECT_TRUE(warned);
  }
  std::ifstream store(dir_->path() / "store.log");
  std::string line;
  std::getline(store, line);
  EXPECT_EQ(line, "STORE 11,12 +FLAGS (\\Seen)");
}

// A mail server that greets, logs in and never answers SELECT holds the company's one poll and
// no more than the share of the request workers (one of the fixture's four): what comes beyond
// that is refused at once, and everyone else is answered while the poll hangs.
TEST_F(Mailbox, ASilentMailServerHoldsOnlyItsShareOfTheWorkers) {
  Helper hang({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
               dir_->path().string(), "select_hangs"});
  struct Restore {
    mailbox::ImapLimits saved = mailbox::imap_limits();
    ~Restore() { mailbox::imap_limits() = saved; }
  } restore;
  mailbox::imap_limits().command = std::chrono::milliseconds(8000);
  configure("A", "INBOX", "localhost", hang.port());
  configure("B", "INBOX", "localhost", hang.port());
  const Caller other = server_.login(server_.add_user("other", "B", "Boekhouder"));
  const fs::path selects = dir_->path() / "select.log";
  fs::remove(selects);

  std::atomic<bool> done = false;
  RawResponse hung;
  std::jthread first([&] {
    hung = post("/poll-now", {{"company_id", "A"}});
    done = true;
  });
  for (int i = 0; i < 300 && !fs::exists(selects); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(selects)) << "the poll never reached SELECT";

  for (const char* path : {"/poll-now", "/test-connection"}) {
    auto again = post(path, {{"company_id", "A"}});
    EXPECT_EQ(again.status, 409) << path;
    EXPECT_EQ(json::parse(again.body),
              json({{"error", "a poll is already running"},
                    {"error_key", "error.mailbox.poll_running"},
                    {"error_params", json::object()}}))
        << path;
    auto beyond = post(path, {{"company_id", "B"}}, &other);
    EXPECT_EQ(beyond.status, 503) << path;
    EXPECT_EQ(json::parse(beyond.body)["error_key"], "error.mailbox.busy") << path;
    EXPECT_EQ(beyond.get("retry-after"), "30") << path;
  }
  auto me = server_.get("/api/v1/auth/me?company_id=B", other);
  EXPECT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(json::parse(me.body)["username"], "other");
  // The background loop keeps to the company's one poll: it passes A over instead of waiting.
  set("A", "mailbox_enabled", "true");
  {
    testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
    mailbox::MailLoop loop;
    loop.turn(server_.pool(), master_key::Key{});
    loop.finish();
    bool passed_over = false;
    for (const auto& e : log.events())
      passed_over |= e.text == "mailbox_loop: company=A skipped: a poll is already running";
    EXPECT_TRUE(passed_over);
  }
  EXPECT_FALSE(done) << "the poll ended before the others were answered";

  first.join();
  EXPECT_EQ(hung.status, 500) << hung.body;
  // Both are free again once the poll has ended.
  configure("A", folder_);
  configure("B", folder_);
  EXPECT_EQ(post("/test-connection", {{"company_id", "A"}}).body, R"({"status":"ok"})");
  EXPECT_EQ(post("/poll-now", {{"company_id", "B"}}, &other).status, 200);
}

TEST_F(Mailbox, RenumberedFolderLeavesQueuedUidsUnseen) {
  const int uid = append(pdf_mail("Bon"));
  EXPECT_EQ(poll_now()["saved"], 1);
  // As if the folder had been renumbered since: the same UID is now another mail.
  server_.exec("UPDATE settings SET value = '1' WHERE company_id = 'A' AND key = ?1",
               {"mailbox_uidvalidity:" + folder_});
  imap({{{"unseen", folder_}, {"uid", uid}}});
  testing::LogCapture log("korvanta::mailbox::poll", spdlog::level::warn);
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 0}, {"skipped", 1}}));
  EXPECT_FALSE(seen(uid));
  ASSERT_FALSE(log.events().empty());
}


// Queue rows as the writers leave them, for the message routes.
class MailboxMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Beta BV");
    keeper_ = server_.login(server_.add_user("keeper", "A", "Boekhouder"));
    other_ = server_.login(server_.add_user("other", "B", "Boekhouder"));
  }
  std::int64_t message(const std::string& company, const std::string& received_at,
                       const std::string& status = "pending",
                       std::vector<std::pair<std::string, std::string>> files = {}) {
    server_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at, "
                 "status, attachment_count) VALUES (?1, ?2, 'INBOX', ?3, ?4, ?5)",
                 {company, ++uid_, received_at, status, static_cast<std::int64_t>(files.size())});
    const auto id = testing::count(server_.pool(), "SELECT MAX(id) FROM mailbox_messages");
    for (const auto& [name, type] : files)
      server_.exec("INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) "
                   "VALUES (?1, ?2, ?3, CAST('%PDF-bytes' AS BLOB))",
                   {id, name, type});
    return id;
  }
  json get(const std::string& target, const Caller& who) {
    auto r = server_.get(target, who);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return json::parse(r.body);
  }
  RawResponse post(const std::string& target, const Caller& who) {
    return server_.request("POST", target, who, "");
  }

  TestServer server_;
  Caller keeper_, other_;
  std::int64_t uid_ = 0;
};

TEST_F(MailboxMessages, ListFiltersByStatusNewestFirstAndAtMost200) {
  for (int i = 0; i < 205; ++i)
    message("A", "2024-05-" + std::string(i < 100 ? "01" : "02") + "T08:00:00Z");
  message("A", "2024-05-01 23:00:00", "processed");  // an upload's form sorts before the mail's
  message("A", "2024-05-01T09:00:00Z", "processed");
  message("B", "2024-05-03T08:00:00Z");
  struct Case {
    std::string query;
    std::size_t count;
    std::string filter;
  };
  const std::vector<Case> cases = {{"", 200, "pending"},
                                   {"&status=all", 200, "all"},
                                   {"&status=processed", 2, "processed"},
                                   {"&status=Pending", 0, "Pending"},
                                   {"&status=", 0, ""}};
  for (const auto& c : cases) {
    json list = get("/api/v1/mailbox/messages?company_id=A" + c.query, keeper_);
    EXPECT_EQ(list["items"].size(), c.count) << c.query;
    EXPECT_EQ(list["status_filter"], c.filter) << c.query;
  }
  json processed = get("/api/v1/mailbox/messages?company_id=A&status=processed", keeper_);
  EXPECT_EQ(processed["items"][0]["received_at"], "2024-05-01T09:00:00Z");
  EXPECT_EQ(processed["items"][1]["received_at"], "2024-05-01 23:00:00");
  json pending = get("/api/v1/mailbox/messages?company_id=A", keeper_);
  EXPECT_EQ(pending["items"][0]["received_at"], "2024-05-02T08:00:00Z");
  EXPECT_EQ(pending["items"][0].size(), 11u);
  EXPECT_EQ(pending["items"][0]["attachments"], json::array());
  EXPECT_EQ(server_.get("/api/v1/mailbox/messages?company_id=B", keeper_).status, 403);
}

TEST_F(MailboxMessages, DismissAndDownloadStayWithinTheCompany) {
  const auto mine = message("A", "2024-05-01T08:00:00Z", "processed",
                            {{"bon\".pdf", "application/pdf\nX-Injected: 1"}});
  const auto theirs = message("B", "2024-05-01T08:00:00Z", "pending", {{"b.pdf", "application/pdf"}});
  for (int i = 0; i < 2; ++i) {
    auto r = post("/api/v1/mailbox/messages/" + std::to_string(mine) + "/dismiss?company_id=A", keeper_);
    EXPECT_EQ(r.body, R"({"status":"dismissed","id":)" + std::to_string(mine) + "}");
  }
  auto foreign = post("/api/v1/mailbox/messages/" + std::to_string(theirs) + "/dismiss?company_id=A", keeper_);
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(json::parse(foreign.body)["error_params"]["entity"], "MailboxMessage");
  EXPECT_EQ(post("/api/v1/mailbox/messages/abc/dismiss?company_id=A", keeper_).status, 400);

  const auto file_of = [&](std::int64_t message_id) {
    return testing::count(server_.pool(), "SELECT id FROM mailbox_attachments WHERE message_id = ?1",
                          {message_id});
  };
  auto file = server_.get("/api/v1/mailbox/attachments/" + std::to_string(file_of(mine)) +
                              "?company_id=A", keeper_);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "%PDF-bytes");
  EXPECT_EQ(file.get("content-type"), "application/octet-stream");
  EXPECT_FALSE(file.has("x-injected"));
  auto other = server_.get("/api/v1/mailbox/attachments/" + std::to_string(file_of(theirs)) +
                               "?company_id=A", keeper_);
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(json::parse(other.body)["error_params"]["entity"], "MailboxAttachment");
}

// Each message lists its attachments with the ids the download takes; texts that an earlier
// upload stored as broken UTF-8 are answered with U+FFFD instead of failing the whole list.
TEST_F(MailboxMessages, ListNamesEachAttachmentForItsDownload) {
  const auto two = message("A", "2024-05-02T08:00:00Z", "pending",
                           {{"a.pdf", "application/pdf"}, {"b.jpg", "image/jpeg"}});
  const auto broken = message("A", "2024-05-01T08:00:00Z", "pending",
                              {{"bon\xff\xfe.pdf", "application/pdf"}});
  server_.exec("UPDATE mailbox_messages SET subject = 'Klant-upload: bon' || "
               "CAST(x'fffe' AS TEXT) || '.pdf' WHERE id = ?1",
               {broken});
  auto r = server_.get("/api/v1/mailbox/messages?company_id=A", keeper_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = json::parse(r.body)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], two);
  ASSERT_EQ(items[0]["attachments"].size(), 2u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a.pdf", "application/pdf"}, {"b.jpg", "image/jpeg"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& a = items[0]["attachments"][i];
    EXPECT_EQ(a["filename"], expected[i].first);
    EXPECT_EQ(a["content_type"], expected[i].second);
    EXPECT_EQ(a["size"], 10);  // "%PDF-bytes"
    auto file = server_.get("/api/v1/mailbox/attachments/" + a["id"].dump() + "?company_id=A",
                            keeper_);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "%PDF-bytes");
  }
  EXPECT_EQ(items[1]["subject"], "Klant-upload: bon\uFFFD\uFFFD.pdf");
  EXPECT_EQ(items[1]["attachments"][0]["filename"], "bon\uFFFD\uFFFD.pdf");
  // Another company's list names none of them.
  const json theirs = get("/api/v1/mailbox/messages?company_id=B&status=all", other_);
  EXPECT_EQ(theirs["items"], json::array());
}

TEST_F(MailboxMessages, ProcessingThroughTheOcrService) {
  testing::TempDir dir;
  const fs::path scenario = dir / "scenario.json", record = dir / "record.jsonl";
  auto answer = [&](int status, const std::string& body) {
    std::ofstream(scenario) << json({{"single", {{"status", 200}, {"body", "{}"}}},
                                     {"batch", {{"status", status}, {"body", body}}}})
                                   .dump();
  };
  auto calls = [&] {
    std::ifstream in(record);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  answer(200, "{}");
  Helper ocr({"/usr/bin/python3", script("ocr/standin.py"), scenario.string(), record.string()});

  // Without attachments: processed without a call.
  const auto empty = message("A", "2024-05-01T08:00:00Z", "dismissed");
  EXPECT_EQ(post("/api/v1/mailbox/messages/" + std::to_string(empty) + "/process?company_id=A", keeper_).body,
            R"({"status":"processed","id":)" + std::to_string(empty) + R"(,"items":[],"draft":null})");
  EXPECT_EQ(calls(), 0);

  // The service cannot be reached: answered as an extraction answers it, by the engine setting
  // and the program beside it, and the message stays as it was for another try.
  const auto id = message("A", "2024-05-01T08:00:00Z", "pending",
                          {{"a.pdf", "application/pdf"}, {"b.jpg", "image/jpeg"}});
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('A', "
               "'pelvo_service_url', ?1)", {"http://127.0.0.1:" + std::to_string(closed_port())});
  const std::string target = "/api/v1/mailbox/messages/" + std::to_string(id) + "/process?company_id=A";
  auto row = [&] {
    const json list = get("/api/v1/mailbox/messages?company_id=A&status=all", keeper_);
    for (const auto& m : list["items"])
      if (m["id"] == id) return m;
    return json();
  };
  struct Away {
    const char* engine;
    const char* program;
    const char* key;
    const char* error_start;
  };
  const Away away[] = {
      {"pelvo", "", "error.import", "pelvo failed: pelvo batch call failed: "},
      {"auto", "", "error.import", "pelvo failed: pelvo batch call failed: "},
      {"auto", "/nonexistent/tesseract", "error.ocr.no_engine_available",
       "error.ocr.no_engine_available|pelvo=pelvo batch call failed: "},
  };
  for (const auto& a : away) {
    for (const auto& [key, value] : {std::pair{"ocr_engine", a.engine}, {"ocr_binary_path", a.program}})
      server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', "
                   "?1, ?2)", {key, value});
    auto r = post(target, keeper_);
    EXPECT_EQ(r.status, 400) << a.engine << " " << a.program << ": " << r.body;
    const json body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], a.key) << r.body;
    EXPECT_TRUE(body["error"].get<std::string>().starts_with(a.error_start)) << r.body;
    EXPECT_EQ(row()["status"], "pending") << a.engine;
    EXPECT_TRUE(row()["error_message"].is_null()) << a.engine;
  }
  EXPECT_EQ(calls(), 0);

  // The service answers, but with a failure: the message keeps the cause.
  server_.exec("UPDATE settings SET value = ?1 WHERE company_id = 'A' AND key = 'pelvo_service_url'",
               {"http://127.0.0.1:" + std::to_string(ocr.port())});
  answer(503, "bezet");
  auto failed = post(target, keeper_);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(json::parse(failed.body)["error_key"], "error.storage");
  const json failed_row = row();
  EXPECT_EQ(failed_row["status"], "error");
  EXPECT_TRUE(failed_row["error_message"].get<std::string>().starts_with("pelvo batch returned 503"))
      << failed_row;

  // Answering: processed, the old error kept, the first "parsed" decides the draft.
  using ojson = nlohmann::ordered_json;  // the answer's member order counts
  struct Case {
    std::string service;
    ojson expected;
  };
  const std::vector<Case> cases = {
      {R"({"items":[{"x":1},{"parsed":null},{"parsed":{"total":"1.00"}}],"succeeded":2})",
       {{"status", "processed"}, {"id", id},
        {"items", ojson::parse(R"([{"x":1},{"parsed":null},{"parsed":{"total":"1.00"}}])")},
        {"succeeded", 2}, {"failed", nullptr}, {"draft", nullptr}}},
      {R"({"items":[{"parsed":{"total":"2.50"}}],"succeeded":1,"failed":0})",
       {{"status", "processed"}, {"id", id}, {"items", ojson::parse(R"([{"parsed":{"total":"2.50"}}])")},
        {"succeeded", 1}, {"failed", 0}, {"draft", {{"total", "2.50"}}}}},
      {R"({"failed":2})",
       {{"status", "processed"}, {"id", id}, {"items", ojson::array()}, {"succeeded", nullptr},
        {"failed", 2}, {"draft", nullptr}}},
  };
  for (const auto& c : cases) {
    answer(200, c.service);
    auto r = post(target, keeper_);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.expected.dump()) << c.service;
  }
  EXPECT_EQ(row()["status"], "processed");
  EXPECT_EQ(row()["error_message"], failed_row["error_message"]);
  std::ifstream in(record);
  std::string first;
  std::getline(in, first);
  const json call = json::parse(first);
  EXPECT_EQ(call["path"], "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(call["parts"].size(), 2u);
  EXPECT_EQ(call["parts"][0]["filename"], "a.pdf");

  // An attachment whose bytes are no receipt format is refused as an upload of it is, and the
  // service is not called for it.
  const auto calls_before = calls();
  const auto text_mail = message("A", "2024-05-02T08:00:00Z", "pending", {{"a.pdf", "text/plain"}});
  server_.exec("UPDATE mailbox_attachments SET bytes = CAST('/etc/passwd' AS BLOB) "
               "WHERE message_id = ?1", {text_mail});
  auto refused = post("/api/v1/mailbox/messages/" + std::to_string(text_mail) +
                          "/process?company_id=A", keeper_);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::parse(refused.body)["error_key"], "error.upload.unsupported_format");
  EXPECT_EQ(calls(), calls_before);

  EXPECT_EQ(post("/api/v1/mailbox/messages/" + std::to_string(id + 100) + "/process?company_id=A",
                 keeper_).status,
            404);
}

}  // namespace
}  // namespace korvanta
