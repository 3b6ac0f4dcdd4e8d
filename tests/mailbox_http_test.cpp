// The mailbox intake over real HTTP on a real database file, against a real IMAP server
// (dovecot on a loopback port with a test CA) and a scripted IMAP server for what dovecot will
// not do: poll-now, the filters, the connection test, and what the server's failures leave.
#include "mailbox_fixture.h"

#include "mailbox/mail_loop.h"
#include "mailbox/poll.h"

namespace korvanta::mailbox_testing {
namespace {

// Polls the same folder three times and follows one mail through it: queued on the first poll, not
// fetched while it is seen, and fetched but not queued again once its flag is cleared. The value
// append returns is the mail's UID, which is how the later checks tie the queued row and the \Seen
// flag to the same mail.
TEST_F(Mailbox, PollNowQueuesEncodedMailOnceAndMarksOnlyItSeen) {
  const int accepted = append({{"from", "Jürgen Jansen <jurgen@shop.nl>"},
                               {"subject", "Factuur été 2025"},
                               {"date", "Tue, 01 Jul 2025 10:15:00 +0200"},
                               {"attachments",
                                {{{"name", "bon-été.pdf"}, {"type", "application/pdf"}, {"text", "%PDF-1.4 bon"}},
                                 {{"name", "notes.txt"}, {"type", "text/plain"}, {"text", "x"}}}}});
  const int plain = append({{"from", "nieuws@shop.nl"}, {"subject", "Nieuwsbrief"}});

  // The newsletter appears in none of the three counters: a mail that is not taken is not reported
  // as skipped. Skipped is for a mail that was fetched but is already queued, as the third poll
  // shows.
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 1}, {"skipped", 0}}));
  EXPECT_TRUE(seen(accepted));
  EXPECT_FALSE(seen(plain));  // no readable attachment: left for the next poll

  auto list = json::parse(server_.get("/api/v1/mailbox/messages?company_id=A", keeper_).body);
  ASSERT_EQ(list["items"].size(), 1u);
  const json& m = list["items"][0];
  EXPECT_EQ(m["imap_uid"], accepted);
  EXPECT_EQ(m["folder"], folder_);
  // Only the bare address is kept; the display name from the From header is dropped.
  EXPECT_EQ(m["sender"], "jurgen@shop.nl");
  EXPECT_EQ(m["subject"], "Factuur été 2025");
  // The time keeps the sender's own offset: 10:15 +0200 stays 10:15+02:00 and is not converted to
  // 08:15 UTC.
  EXPECT_EQ(m["received_at"], "2025-07-01T10:15:00+02:00");
  // The mail has two attachments, but notes.txt is not counted, so only readable ones reach the
  // queue.
  EXPECT_EQ(m["attachment_count"], 1);
  EXPECT_EQ(m["status"], "pending");
  EXPECT_TRUE(m["error_message"].is_null());
  EXPECT_EQ(list["status_filter"], "pending");

  // The list names the attachment the download reaches.
  ASSERT_EQ(m["attachments"].size(), 1u);
  const json& listed = m["attachments"][0];
  EXPECT_EQ(listed["filename"], "bon-été.pdf");
  EXPECT_EQ(listed["content_type"], "application/pdf");
  // The size is that of the decoded content: "%PDF-1.4" is 8 bytes, the space 1 and "bon" 3, which
  // makes 12.
  EXPECT_EQ(listed["size"], 12);
  auto file = server_.get("/api/v1/mailbox/attachments/" + listed["id"].dump() + "?company_id=A",
                          keeper_);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "%PDF-1.4 bon");
  EXPECT_EQ(file.get("content-type"), "application/pdf");
  // Only the start of the header is checked, so the test does not depend on how the non-ASCII é of
  // the file name is written there.
  EXPECT_NE(file.get("content-disposition").find("attachment; filename=\""), std::string::npos);
  // The sandbox policy makes a browser treat the mailed file as sandboxed content if it renders
  // it, since the file comes from outside.
  EXPECT_EQ(file.get("content-security-policy"), "sandbox");

  // Seen now: the next poll finds nothing. Unseen again: fetched, but queued only once.
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 0}, {"saved", 0}, {"skipped", 0}}));
  // Dismissing keeps the row and changes its status. The next poll needs that row to recognise the
  // UID; if it were deleted, the mail would be queued a second time.
  post("/messages/" + m["id"].dump() + "/dismiss", {{"company_id", "A"}});
  imap({{{"unseen", folder_}, {"uid", accepted}}});
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 0}, {"skipped", 1}}));
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_attachments"), 1);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM mailbox_messages WHERE status = 'dismissed'"),
            1);
  // A skipped duplicate is flagged as well. Without that it would be fetched again on each later
  // poll.
  EXPECT_TRUE(seen(accepted));
}

TEST_F(Mailbox, FilterModesAndTheFilterRoutes) {
  const int factuur = append({{"from", "boekhouding@leverancier.nl"}, {"subject", "Uw FACTUUR 12"}});
  const int bon = append(pdf_mail("Bon"));

  // Whitelist without filters: nothing is taken, and nothing is flagged.
  set("A", "mailbox_filter_mode", "whitelist");
  // The receipt has a PDF and would be taken in the permissive mode, so a zero here shows that an
  // empty whitelist does not fall back to the attachment rule.
  EXPECT_EQ(poll_now()["fetched"], 0);
  EXPECT_FALSE(seen(factuur));
  EXPECT_FALSE(seen(bon));

  auto refused = post("/filters", {{"company_id", "A"}, {"name", "f"}, {"require_attachment", "Yes"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body)["error_key"], "error.invalid_attachment_req");
  // The pattern carries spaces, a trailing comma and lower case on purpose. It must match "Uw
  // FACTUUR 12", so terms are trimmed and compared without case, and the empty term after the
  // comma must not count, or it would match "Bon" too.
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
  // The whole object is compared, so an extra or missing member fails as well. The pattern comes
  // back exactly as it was sent; the trimming happens when matching, not when storing.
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
  // Name and company were the only members sent, so the pattern, "no" and 5 from the creation must
  // all be gone. With both filters now at sort_order 0, the replaced one is listed first.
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
  // The status alone cannot show that nothing was deleted, because a delete that matches no row
  // also answers 200. The count after it is the real check: both of A's filters are still there.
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
  // The DELETE has no body, so it can name the company only in the query; the two writes name it
  // in both places. Filter 1 does not exist either, but an unknown filter id is no error for a
  // delete, so the 400 must come from the company.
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

// The folder name is non-ASCII, so it has to be encoded for the server but kept readable in the
// database. The mail is found and flagged only if SELECT names the right folder, and the row is
// found only if the name was stored as configured.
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
    // Only the beginning of the reason is compared, because what follows comes from the mail
    // server, the TLS library or the system and can vary.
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
  // The same company works again with good settings, so none of the six failures leaves its poll
  // slot or the worker share taken.
  configure("A", folder_);
  EXPECT_EQ(post("/test-connection", {{"company_id", "A"}}).body, R"({"status":"ok"})");
  set("A", "mailbox_imap_username", "");
  // An empty user name counts as not configured. The connection test reports that as an error to
  // the caller, while a poll treats it as nothing to do and answers with status "skipped".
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
  // The trigger fails the attachment insert only. That no message row is left afterwards shows
  // that message and attachments are stored together or not at all.
  server_.exec("CREATE TRIGGER no_files BEFORE INSERT ON mailbox_attachments "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto r = post("/poll-now", {{"company_id", "A"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(json::parse(r.body)["error_key"], "error.storage");
  EXPECT_FALSE(seen(uid));
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 0);

  server_.exec("DROP TRIGGER no_files");
  // Saved must be 1, not skipped: a message row left by the failed attempt would make this poll
  // take the mail for a duplicate and lose its attachment.
  EXPECT_EQ(poll_now()["saved"], 1);
  EXPECT_TRUE(seen(uid));
}

TEST_F(Mailbox, NoFallbackToTheDefaultMailbox) {
  const int uid = append(pdf_mail("Bon"));
  // All five connection settings of A are removed, while default gets a working mailbox on the
  // folder that holds the mail. If A borrowed even default's settings, the poll would find and
  // flag it.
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
  // turn only starts the polls; finish waits for them, so the counts below are read after the last
  // write.
  loop.finish();
  // One row for default and one in total together prove that A, which is not enabled, was not
  // polled.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'default'"),
            1);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), 1);
}

TEST_F(Mailbox, ScriptedServerErrors) {
  // The scripted server appends its log in a shared directory, so a file left from another test
  // would break the check that no STORE was sent.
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
    // Flagging comes after the whole fetch, so a fetch that breaks off sends no STORE, not even
    // for mail 11, which is already stored.
    EXPECT_FALSE(std::filesystem::exists(dir_->path() / "store.log"));
  }
  // Clears the row of UID 11. Otherwise the next poll would report it as skipped instead of saved.
  server_.exec("DELETE FROM mailbox_messages");
  {
    testing::LogCapture log("korvanta::mailbox::imap", spdlog::level::warn);
    Helper s({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
              dir_->path().string(), "store_refused"});
    configure("A", "INBOX", "localhost", s.port());
    // A refused STORE costs only a warning: the mails are already queued, and at worst they are
    // fetched again and skipped as duplicates.
    EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 2}, {"saved", 2}, {"skipped", 0}}));
    bool warned = false;
    for (const auto& e : log.events())
      warned |= e.text.starts_with("Failed to mark IMAP messages as Seen: NO");
    EXPECT_TRUE(warned);
  }
  std::ifstream store(dir_->path() / "store.log");
  std::string line;
  std::getline(store, line);
  // Both UIDs go out in one command, not one STORE for each mail.
  EXPECT_EQ(line, "STORE 11,12 +FLAGS (\\Seen)");
}

// A mail server that greets, logs in and never answers SELECT holds the company's one poll and
// no more than the share of the request workers (one of the fixture's four): what comes beyond
// that is refused at once, and everyone else is answered while the poll hangs.
TEST_F(Mailbox, ASilentMailServerHoldsOnlyItsShareOfTheWorkers) {
  Helper hang({"/usr/bin/python3", script("mailbox/imap_server.py"), "scripted",
               dir_->path().string(), "select_hangs"});
  // imap_limits() hands out shared settings by reference, so the change below would carry over
  // into later tests if it were not restored at the end of this one.
  ImapLimitsRestore restore;
  // Eight seconds must outlast the wait of up to six seconds (300 times 20 ms) for SELECT below
  // plus the requests after it, yet still let the hanging poll end by itself.
  mailbox::imap_limits().command = std::chrono::milliseconds(8000);
  configure("A", "INBOX", "localhost", hang.port());
  // B points at the hanging server too, so a request of B's that was let through would hang
  // instead of being answered at once.
  configure("B", "INBOX", "localhost", hang.port());
  const Caller other = server_.login(server_.add_user("other", "B", "Boekhouder"));
  const fs::path selects = dir_->path() / "select.log";
  fs::remove(selects);

  // done is read while the thread still runs and is therefore atomic; hung is a plain value and
  // may be read only after the join. Both are declared before the jthread, so they outlive it if
  // the assertion below leaves the test early.
  std::atomic<bool> done = false;
  RawResponse hung;
  std::jthread first([&] {
    hung = post("/poll-now", {{"company_id", "A"}});
    done = true;
  });
  // The log file appears once the server has received SELECT. Sending the other requests earlier
  // could let one of them take the slot before the first poll does.
  for (int i = 0; i < 300 && !fs::exists(selects); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(selects)) << "the poll never reached SELECT";

  // A poll and a connection test draw on the same limits. A gets 409 because its own poll is
  // running; B has none running and gets 503 with a retry time, because the one worker of the
  // share is in use.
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
  // Guards the checks above: they say something about a hanging poll only if it was still hanging
  // when they were made.
  EXPECT_FALSE(done) << "the poll ended before the others were answered";

  first.join();
  EXPECT_EQ(hung.status, 500) << hung.body;
  // Both are free again once the poll has ended.
  configure("A", folder_);
  configure("B", folder_);
  EXPECT_EQ(post("/test-connection", {{"company_id", "A"}}).body, R"({"status":"ok"})");
  EXPECT_EQ(post("/poll-now", {{"company_id", "B"}}, &other).status, 200);
}

// UIDs identify a mail only as long as the folder's UIDVALIDITY stays the same. Once it differs
// from the stored value, a UID found in the queue may belong to a new mail, and flagging it would
// hide that mail from later polls.
TEST_F(Mailbox, RenumberedFolderLeavesQueuedUidsUnseen) {
  const int uid = append(pdf_mail("Bon"));
  EXPECT_EQ(poll_now()["saved"], 1);
  // As if the folder had been renumbered since: the same UID is now another mail.
  server_.exec("UPDATE settings SET value = '1' WHERE company_id = 'A' AND key = ?1",
               {"mailbox_uidvalidity:" + folder_});
  imap({{{"unseen", folder_}, {"uid", uid}}});
  // The capture starts after the first poll, so a warning found in it comes from the poll that met
  // the changed value.
  testing::LogCapture log("korvanta::mailbox::poll", spdlog::level::warn);
  EXPECT_EQ(poll_now(), json({{"status", "ok"}, {"fetched", 1}, {"saved", 0}, {"skipped", 1}}));
  // The difference from an ordinary duplicate, which is flagged as seen: here the mail is skipped
  // but stays unseen, so it is still visible as unhandled in the mailbox.
  EXPECT_FALSE(seen(uid));
  ASSERT_FALSE(log.events().empty());
}

}  // namespace
}  // namespace korvanta::mailbox_testing
