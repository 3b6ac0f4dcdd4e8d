// The background mail loop against real IMAP servers: each company on its own interval, silent
// and trickling servers passed over for a doubling wait without holding the others, a thread
// that cannot be made, and the loop under the loops' test seam.
#include "mailbox_fixture.h"

#include "app/loops.h"
#include "mailbox/mail_loop.h"

namespace korvanta::mailbox_testing {
namespace {

// The lines a stand-in has logged so far (one per SELECT it was sent).
std::size_t lines_in(const fs::path& log) {
  std::ifstream in(log);
  std::size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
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
  ImapLimitsRestore restore;
  mailbox::imap_limits().command = std::chrono::milliseconds(500);
  const fs::path selects = dir_->path() / "select.log";
  fs::remove(selects);
  auto selects_seen = [&] { return lines_in(selects); };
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

  // Under the loop's speed-up the wait is shorter, and the log still names the normal one.
  const std::size_t before = waits(log, "S2").size();
  mailbox::MailLoop sped(clock.options());
  sped.turn(server_.pool(), master_key::Key{}, 60);
  sped.finish();
  const auto w = waits(log, "S2");
  ASSERT_EQ(w.size(), before + 1);
  EXPECT_GE(w.back(), 108);
  EXPECT_LE(w.back(), 120);
}

// Twelve companies whose mail servers stay silent, six that accept and never speak and six that
// log in and never answer SELECT, come before the live one in the loop's list, three times as
// many as the loop's working threads. The live company's mail is queued on its interval while
// every silent poll still hangs, and each silent company holds one connection, however often the
// loop turns meanwhile.
TEST_F(Mailbox, MailLoopKeepsALiveCompanyOnTimeBehindManySilentServers) {
  auto mute = std::make_unique<Helper>(std::vector<std::string>{
      "/usr/bin/python3", script("mailbox/imap_server.py"), "scripted", dir_->path().string(),
      "silent"});
  auto hang = std::make_unique<Helper>(std::vector<std::string>{
      "/usr/bin/python3", script("mailbox/imap_server.py"), "scripted", dir_->path().string(),
      "select_hangs"});
  ImapLimitsRestore restore;
  // Longer than the whole test: no silent poll ends before the live mail has to be in.
  mailbox::imap_limits().connect = std::chrono::milliseconds(20'000);
  mailbox::imap_limits().command = std::chrono::milliseconds(20'000);
  const fs::path selects = dir_->path() / "select.log";
  fs::remove(selects);
  auto selects_seen = [&] { return lines_in(selects); };
  for (int i = 1; i <= 12; ++i) {
    const std::string id = (i < 10 ? "S0" : "S") + std::to_string(i);
    server_.add_company(id, "Stil " + id);
    configure(id, "INBOX", "localhost", (i % 2 ? mute : hang)->port());
    set(id, "mailbox_enabled", "true");
    set(id, "mailbox_poll_interval_minutes", "1");
  }
  server_.add_company("Z", "Zon BV");
  configure("Z", folder_);
  set("Z", "mailbox_enabled", "true");
  set("Z", "mailbox_poll_interval_minutes", "1");
  auto queued = [&] {
    return testing::count(server_.pool(),
                          "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'Z'");
  };
  auto wait_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };

  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  append(pdf_mail("Bon 1"));
  // Every wait divided by 600: the first turn after 100 ms, the minute's interval as long.
  app::LoopInputs inputs{server_.pool(), "", nullptr, 600};
  app::LoopSpec spec;
  for (auto& s : app::loop_schedule())
    if (s.name == "mailbox_loop") spec = s;
  std::jthread loop([&](std::stop_token stop) { app::run_loop(spec, inputs, stop); });
  wait_until([&] { return queued() == 1; });
  EXPECT_EQ(queued(), 1);
  // A mail that arrives after its poll comes in with the next one, a loop's minute later.
  append(pdf_mail("Bon 2"));
  wait_until([&] { return queued() == 2 && selects_seen() >= 6; });
  EXPECT_EQ(queued(), 2);
  // The silent polls hang all the while: none has ended or been passed over, and none of the
  // companies that reach SELECT has opened a second connection.
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=S"), 0u);
  EXPECT_EQ(selects_seen(), 6u);

  // Their servers go: the hanging polls end at once, the loop with them.
  mute.reset();
  hang.reset();
}

// Of the companies due at one turn, one whose last poll was slow waits behind those whose server
// answered: on a loop of one working thread that never counts a poll as silent, the live
// company's mail is queued before the slow company's poll has ended, though that company comes
// first in the list.
TEST_F(Mailbox, MailLoopStartsTheCompaniesThatAnsweredBeforeTheSlowOnes) {
  Helper hang({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
               dir_->path().string(), "select_hangs"});
  ImapLimitsRestore restore;
  mailbox::imap_limits().command = std::chrono::milliseconds(1000);
  loop_companies({{"S1", hang.port()}, {"Z", 0}});
  HandClock clock;
  mailbox::MailLoop loop(
      clock.options({.threads = 1, .quiet_after = std::chrono::milliseconds(600'000),
                     .slow_command = std::chrono::milliseconds(600'000)}));
  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  // Nothing known yet: S1 goes first, and Z waits for its time limit.
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  ASSERT_EQ(lines_starting(log, "mailbox_loop: company=S1 passed over for "), 1u);

  // Both due again: Z first.
  append(pdf_mail("Bon"));
  clock.at += std::chrono::seconds(121);
  loop.turn(server_.pool(), master_key::Key{});
  for (int i = 0; i < 400 && queued("Z") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(queued("Z"), 1);
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=S1 passed over for "), 1u);
  loop.finish();
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=S1 passed over for "), 2u);
}

// Servers that are never silent for long, one that sends a byte every 400 ms and one that answers
// each command after three seconds, come before the live company on a loop of one working thread.
// The first stops counting once its opening has run past the loop's limit for a command, the
// second once it has said nothing for half a second, and neither counts again when it answers:
// the live company's mail is queued while both polls still run.
TEST_F(Mailbox, MailLoopKeepsALiveCompanyOnTimeBehindTricklingServers) {
  auto trickle = std::make_unique<Helper>(std::vector<std::string>{
      "/usr/bin/python3", script("mailbox/imap_server.py"), "scripted", dir_->path().string(),
      "trickle"});
  auto slow = std::make_unique<Helper>(std::vector<std::string>{
      "/usr/bin/python3", script("mailbox/imap_server.py"), "scripted", dir_->path().string(),
      "slow_answers", "3"});
  ImapLimitsRestore restore;
  mailbox::imap_limits().connect = std::chrono::milliseconds(20'000);
  mailbox::imap_limits().command = std::chrono::milliseconds(20'000);
  loop_companies({{"T1", trickle->port()}, {"T2", slow->port()}, {"Z", 0}});
  HandClock clock;
  mailbox::MailLoop loop(clock.options({.threads = 1, .slow_command = std::chrono::milliseconds(1000)}));
  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  append(pdf_mail("Bon"));
  const auto start = std::chrono::steady_clock::now();
  loop.turn(server_.pool(), master_key::Key{});
  for (int i = 0; i < 400 && queued("Z") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queued("Z"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=T"), 0u);

  // Their servers go: the polls end, and the counts are right for the next turn.
  trickle.reset();
  slow.reset();
  loop.finish();
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=T1 poll failed"), 1u);
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=T2 poll failed"), 1u);
  clock.at += std::chrono::seconds(61);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=Z fetched="), 2u);
}

// A thread that cannot be made is logged, never thrown through a poll: the polls wait in the
// queue for the next turn, which makes their thread; one that cannot be made while a server is
// silent leaves the silent poll to its limit and the next poll to the thread that is free; the
// counts stay right, and the loop finishes and polls again.
TEST_F(Mailbox, MailLoopSurvivesAThreadThatCannotBeMade) {
  Helper hang({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
               dir_->path().string(), "select_hangs"});
  ImapLimitsRestore restore;
  mailbox::imap_limits().command = std::chrono::milliseconds(1500);
  loop_companies({{"S1", hang.port()}, {"Z", 0}});
  std::atomic<int> allowed{0}, made{0};  // threads that may still be made, and those made
  HandClock clock;
  mailbox::MailLoop loop(clock.options(
      {.threads = 1, .start_thread = [&](std::function<void()> body) {
         if (allowed <= 0)
           throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                   "no thread");
         --allowed;
         ++made;
         return std::thread(std::move(body));
       }}));
  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::info);
  append(pdf_mail("Bon"));
  loop.turn(server_.pool(), master_key::Key{});
  EXPECT_EQ(made, 0);
  const auto refusals = [&] {
    return lines_starting(log, "mailbox_loop: no thread for a poll: no thread");
  };
  const std::size_t first_turn = refusals();
  EXPECT_GE(first_turn, 1u);

  allowed = 1;
  clock.at += std::chrono::seconds(10);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(made, 1);
  EXPECT_GT(refusals(), first_turn);  // while S1 was silent
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=S1 passed over for "), 1u);
  EXPECT_EQ(queued("Z"), 1);

  allowed = 10;
  clock.at += std::chrono::seconds(61);
  loop.turn(server_.pool(), master_key::Key{});
  loop.finish();
  EXPECT_EQ(lines_starting(log, "mailbox_loop: company=Z fetched="), 2u);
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

}  // namespace
}  // namespace korvanta::mailbox_testing
