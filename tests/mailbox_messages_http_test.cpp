// The intake queue's message routes over real HTTP on a real database file: the list, dismissing,
// downloading an attachment, and processing through the OCR service stand-in, one call at a time
// per message and inside the share of OCR work.
#include "mailbox_fixture.h"

#include "ocr/engine.h"
#include "testing/outside_json.h"

namespace korvanta::mailbox_testing {
namespace {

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

  // The service answers with something that is no reading: its fault, not the message's. The
  // message stays pending without a cause, answered as a service that is away, and what the
  // service said reaches the answer and the log cut to its first 200 characters.
  server_.exec("UPDATE settings SET value = ?1 WHERE company_id = 'A' AND key = 'pelvo_service_url'",
               {"http://127.0.0.1:" + std::to_string(ocr.port())});
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', "
               "'ocr_engine', 'pelvo')");
  const std::string page(5000, 'x');
  struct NoReading {
    int status;
    std::string body;
    std::string error;
  };
  const NoReading no_readings[] = {
      {503, "bezet", "pelvo failed: pelvo batch returned 503 Service Unavailable: bezet"},
      {500, page, "pelvo failed: pelvo batch returned 500 Internal Server Error: " + page.substr(0, 200)},
      {200, "<html>" + page, "pelvo failed: pelvo batch json: invalid JSON answer: <html>" + page.substr(0, 194)},
      {200, "[1,2]", "pelvo failed: pelvo batch answered no reading: [1,2]"},
      {200, R"({"items":"geen lijst"})", R"(pelvo failed: pelvo batch answered no reading: {"items":"geen lijst"})"},
      // Nested 129, 100 000 and 1 000 000 levels, past the request bodies' bound, or a list of
      // 10 001 items: refused whole before anything copies or writes it out (copying a value
      // recurses a level at a time and would run the stack out), and the next request answers.
      {200, R"({"items":[)" + outside_json::nested(127) + "]}",
       "pelvo failed: pelvo batch json: " + outside_json::kTooDeep},
      {200, R"({"items":[{"parsed":)" + outside_json::nested(99'997, true) + "}]}",
       "pelvo failed: pelvo batch json: " + outside_json::kTooDeep},
      {200, R"({"items":[)" + outside_json::nested(999'998) + "]}",
       "pelvo failed: pelvo batch json: " + outside_json::kTooDeep},
      {200, R"({"items":[)" + outside_json::entries(10'001, R"({"parsed":null})") + "]}",
       "pelvo failed: pelvo batch json: a list holds more than 10000 entries"},
  };
  for (const auto& n : no_readings) {
    testing::LogCapture log("korvanta::mailbox::process", spdlog::level::warn);
    answer(n.status, n.body);
    auto r = post(target, keeper_);
    EXPECT_EQ(r.status, 400) << n.body.substr(0, 40) << ": " << r.body;
    const json body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], "error.import") << r.body;
    EXPECT_EQ(body["error"], n.error);
    EXPECT_EQ(row()["status"], "pending");
    EXPECT_TRUE(row()["error_message"].is_null());
    const auto events = log.at(spdlog::level::warn);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "The OCR service gave no reading for mailbox message " +
                                  std::to_string(id) + ": " + n.error.substr(14));
  }

  // Answering: processed, the first "parsed" decides the draft.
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
  EXPECT_TRUE(row()["error_message"].is_null());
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

// A service that takes the connection and never answers holds one call for the service's limit.
// Meanwhile a second call for the same message is answered 409 at once, and a call for another
// message 503 at once (the server's four workers give OCR work one ticket, which an extraction
// cannot have either); neither message changes. Once the call is over the message can be
// processed again.
TEST_F(MailboxMessages, ProcessingTakesItsMessageAndATicketOfTheOcrShare) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 8), 0);  // never accepted: connected, and never answered
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('A', "
               "'pelvo_service_url', ?1)", {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', "
               "'ocr_enabled', 'true')");
  const auto saved = ocr::engine::limits();
  ocr::engine::limits().batch_call = std::chrono::milliseconds(3000);
  const auto held = message("A", "2024-05-01T08:00:00Z", "pending", {{"a.pdf", "application/pdf"}});
  const auto other = message("A", "2024-05-01T09:00:00Z", "pending", {{"b.pdf", "application/pdf"}});
  auto process = [&](std::int64_t id, const Caller& who, const std::string& company = "A") {
    return post("/api/v1/mailbox/messages/" + std::to_string(id) + "/process?company_id=" + company,
                who);
  };
  auto status_of = [&](std::int64_t id) {
    for (const char* status : {"pending", "processed", "error"})
      if (testing::count(server_.pool(),
                         "SELECT COUNT(*) FROM mailbox_messages WHERE id = ?1 AND status = ?2",
                         {id, status}) == 1)
        return std::string(status);
    return std::string("?");
  };

  RawResponse first;
  std::thread hanging([&] { first = process(held, keeper_); });
  pollfd p{silent, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);  // the call is waiting on the service
  const auto start = std::chrono::steady_clock::now();
  auto again = process(held, keeper_);
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(json::parse(again.body)["error_key"], "error.mailbox.processing");
  auto busy = process(other, keeper_);
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_EQ(busy.get("retry-after"), "10");
  EXPECT_EQ(json::parse(busy.body)["error_key"], "error.ocr.busy");
  auto extract = server_.request("POST", "/api/v1/ocr/extract?company_id=A", keeper_,
                                 "--b\r\ncontent-disposition: form-data; name=\"file\"; "
                                 "filename=\"a.pdf\"\r\n\r\n%PDF-1.4\r\n--b--\r\n",
                                 "multipart/form-data; boundary=b");
  EXPECT_EQ(extract.status, 503) << extract.body;
  // Another company's call on the id finds no message of its own.
  EXPECT_EQ(process(held, other_, "B").status, 404);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  hanging.join();
  EXPECT_EQ(first.status, 400) << first.body;  // the service did not answer in time
  EXPECT_EQ(status_of(held), "pending");
  EXPECT_EQ(status_of(other), "pending");

  // Both free again: the service answers now.
  testing::TempDir dir;
  std::ofstream(dir / "scenario.json")
      << json({{"single", {{"status", 200}, {"body", "{}"}}},
               {"batch", {{"status", 200}, {"body", R"({"items":[]})"}}}})
             .dump();
  Helper ocr({"/usr/bin/python3", script("ocr/standin.py"), (dir / "scenario.json").string(),
              (dir / "record.jsonl").string()});
  server_.exec("UPDATE settings SET value = ?1 WHERE company_id = 'A' AND key = 'pelvo_service_url'",
               {"http://127.0.0.1:" + std::to_string(ocr.port())});
  for (const auto id : {held, other}) {
    EXPECT_EQ(process(id, keeper_).status, 200);
    EXPECT_EQ(status_of(id), "processed");
  }
  ocr::engine::limits() = saved;
  ::close(silent);
}

}  // namespace
}  // namespace korvanta::mailbox_testing
