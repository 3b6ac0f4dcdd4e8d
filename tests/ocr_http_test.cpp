// Receipt OCR over real HTTP behind the product's layers on a real database file: the supplier
// rule routes, the status of the OCR program, extraction through the real tesseract program on
// a rendered receipt, programs that fail, are missing or hang or would read files of the
// server's, uploads that are no receipt, and the OCR service protocol against a stand-in on a
// loopback port. PDFs are in ocr_pdf_http_test.cpp.
#include <thread>

#include "app/web_app.h"
#include "http/server.h"
#include "mailbox/poll_guard.h"
#include "ocr/fixture.h"
#include "ocr/work_share.h"
#include "testing/outside_json.h"

namespace korvanta {
namespace {

using namespace ocr_http;
using nlohmann::json;

TEST_F(Ocr, SupplierRulesAreLearnedListedDismissedAndDeleted) {
  auto learn = [&](const std::string& body) {
    return server_.post("/api/v1/ocr/learn", body, user_);
  };
  auto first = learn(R"({"supplier":"BAKKERIJ HET ZONNETJE  1234","account_id":"4000","vat_rate":9})");
  EXPECT_EQ(first.body, R"({"status":"learned","supplier_pattern":"bakkerij het zonnetje 1234"})");
  ASSERT_EQ(learn(R"({"supplier":"Bakkerij het Zonnetje 1234.","account_id":"4010"})").status, 200);
  ASSERT_EQ(learn(R"({"supplier":"Garage Jansen","account_id":"4500","relation_id":"R7"})").status,
            200);
  for (const char* refused : {R"({"supplier":"-- .","account_id":"4000"})",
                              R"({"supplier":"Garage","account_id":"   "})"}) {
    auto r = learn(refused);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error"], "supplier + account_id required");
  }
  auto ghost = learn(R"({"supplier":"X","account_id":"1","company_id":"ghost"})");
  EXPECT_EQ(ghost.status, 403);  // the guard refuses a company the caller may not use

  auto all = json::parse(server_.get("/api/v1/ocr/rules", user_).body)["items"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["supplier_pattern"], "bakkerij het zonnetje 1234");
  EXPECT_EQ(all[0]["account_id"], "4010");
  EXPECT_TRUE(all[0]["vat_rate"].is_null());  // the second learn cleared it
  EXPECT_EQ(all[0]["times_used"], 2);
  EXPECT_EQ(all[0]["last_used_at"].get<std::string>().size(), 19u);
  EXPECT_EQ(all[1]["relation_id"], "R7");
  struct Filter {
    const char* supplier;
    std::size_t count;
  } filters[] = {{"Zonnetje", 1}, {"Bakkerij%20Het%20Zonnetje%20Utrecht", 0}, {"---", 2}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.supplier);
    auto r = server_.get(std::string("/api/v1/ocr/rules?supplier=") + f.supplier, user_);
    EXPECT_EQ(json::parse(r.body)["items"].size(), f.count);
  }

  auto missing = server_.post("/api/v1/ocr/rules/dismiss",
                              R"({"supplier_pattern":" garage jansen"})", user_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_of(missing)["error"], "OCR rule ' garage jansen' not found");
  auto dismissed =
      server_.post("/api/v1/ocr/rules/dismiss", R"({"supplier_pattern":"garage jansen"})", user_);
  ASSERT_EQ(dismissed.status, 200);
  const std::string at = json::parse(dismissed.body)["dismissed_at"];
  EXPECT_TRUE(at.ends_with("+00:00")) << at;
  EXPECT_EQ(at[10], 'T');
  EXPECT_EQ(json::parse(server_.get("/api/v1/ocr/rules", user_).body)["items"].size(), 2u);

  auto del = [&](const std::string& q) {
    return server_.request("DELETE", "/api/v1/ocr/rules" + q, user_);
  };
  EXPECT_EQ(del("").status, 400);
  EXPECT_EQ(del("?supplier_pattern=").status, 400);
  EXPECT_EQ(del("?supplier_pattern=%20").status, 404);
  auto gone = del("?supplier_pattern=garage%20jansen");
  EXPECT_EQ(gone.body, R"({"status":"deleted"})");
  EXPECT_EQ(del("?supplier_pattern=garage%20jansen").status, 404);
}

TEST_F(Ocr, StatusReportsTheProgram) {
  struct Case {
    std::string path;
    bool enabled_setting;
    std::string answer;
  } cases[] = {
      {script("banner", "echo 'tesseract 9.9.9 ' >&2; echo 'leptonica' >&2").string(), true,
       R"(,"installed":true,"version":"tesseract 9.9.9"})"},
      {script("silent", "exit 0").string(), false, R"(,"installed":false,"version":null})"},
      {(files_.path() / "absent").string(), false, R"(,"installed":false,"version":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    set("ocr_binary_path", "  " + c.path + " ");
    set("ocr_enabled", c.enabled_setting ? "true" : "TRUE");
    auto r = server_.get("/api/v1/ocr/status", user_);
    EXPECT_EQ(r.body, std::string(R"({"enabled":)") + (c.enabled_setting ? "true" : "false") +
                          R"(,"binary":")" + c.path + R"(","languages":"nld+eng")" + c.answer);
  }
  set("ocr_binary_path", "   ");
  auto real = json::parse(server_.get("/api/v1/ocr/status", user_).body);
  EXPECT_EQ(real["binary"], "tesseract");
  EXPECT_TRUE(real["version"].get<std::string>().starts_with("tesseract 5")) << real.dump();
}

TEST_F(Ocr, ARenderedReceiptIsReadByTheProgramWithItsRuleAndRelation) {
  const fs::path pdf = files_.path() / "receipt.pdf";
  std::ofstream(pdf, std::ios::binary) << text_pdf({"Bakkerij De Molen", "Datum 12-03-2024",
                                                    "Brood 10,00", "BTW 21% 2,10",
                                                    "Totaal 12,10"}, 16, 150);
  run("pdftoppm -r 150 -png -singlefile " + pdf.string() + " " +
      (files_.path() / "receipt").string());
  const std::string png = read_file(files_.path() / "receipt.png");
  ASSERT_GT(png.size(), 100u);
  set("ocr_engine", "tesseract");
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Garage Jansen'), "
               "('A', 'R2', 'Bakkerij De Molen')");
  ASSERT_EQ(server_.post("/api/v1/ocr/learn",
                         R"({"supplier":"Bakkerij De Molen","account_id":"4000","vat_rate":21,)"
                         R"("company_id":"A"})",
                         server_.login(server_.add_user("boss", "default", "Admin")))
                .status,
            200);
  auto admin = server_.login(server_.add_user("boss2", "default", "Admin"));
  auto r = server_.request("POST", "/api/v1/ocr/extract?company_id=A", admin,
                           form({{"bon.png", png}}), kFormType);
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = json::parse(r.body);
  EXPECT_EQ(a["filename"], "bon.png");
  EXPECT_EQ(a["source"], "tesseract");
  EXPECT_EQ(a["date"], "2024-03-12");
  EXPECT_EQ(a["total"], "12.10");
  EXPECT_EQ(a["vat_lines"], json::parse(R"([{"rate":21,"amount":"2.10"}])"));
  EXPECT_EQ(a["subtotal"], "10.00");
  EXPECT_EQ(a["supplier_guess"], "Bakkerij De Molen");
  EXPECT_EQ(a["validation"], json::parse(R"({"vat_consistent":true,"warnings":[]})"));
  EXPECT_EQ(a["supplier_match"]["relation_id"], "R2");
  EXPECT_EQ(a["suggested_account_id"], "4000");
  EXPECT_EQ(a["suggested_vat_rate"], 21);
  EXPECT_EQ(a["match_kind"], "exact");
  EXPECT_EQ(a["confidence"], "medium");
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(Ocr, ProgramsThatFailAreMissingOrHang) {
  set("ocr_engine", "tesseract");
  const auto saved = ocr::engine::limits();
  ocr::engine::limits().run = std::chrono::milliseconds(1500);
  struct Case {
    std::string program;
    std::string key, error;
  } cases[] = {
      // What the program says (it names files) stays in the log.
      {script("fails", "echo 'Image file /etc/shadow cannot be read!' >&2; exit 1").string(),
       "error.import", "OCR failed: tesseract exited with exit status: 1"},
      {script("hangs", "case \"$1\" in --version) echo tesseract 1;; *) sleep 30;; esac").string(),
       "error.import", "OCR failed: tesseract exited with signal: 9: timed out after 1 s"},
      {(files_.path() / "absent").string(), "error.ocr.binary_missing",
       "error.ocr.binary_missing|reason=cannot run tesseract at " +
           (files_.path() / "absent").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    set("ocr_binary_path", c.program);
    auto r = extract(form({{"scan.JPG", kJpeg}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error_key"], c.key);
    if (c.key == "error.import") {
      EXPECT_EQ(error_of(r)["error"], c.error);
    } else {
      EXPECT_EQ(error_of(r)["error_params"]["reason"],
                c.error.substr(c.error.find('=') + 1));
    }
  }
  // The arguments: input with the upload's extension, output base, -l, the languages.
  set("ocr_binary_path",
      script("echoes", "case \"$1\" in --version) echo t;; *) printf '%s|' \"$@\" > \"$2.txt\";; esac")
          .string());
  set("ocr_languages", " nld");
  auto seen = extract_ok(form({{"scan.JPG", kJpeg}}));
  const std::string args = seen["raw_text"];
  EXPECT_TRUE(args.find(".jpg|") != std::string::npos) << args;
  EXPECT_TRUE(args.find("-out|-l| nld|") != std::string::npos) << args;
  ocr::engine::limits() = saved;
}

TEST_F(Ocr, TheServiceProtocol) {
  standin_.answer(200, R"({"text":"Garage Jansen\nTotaal 5,00","lines":[
      {"text":"Garage Jansen","bbox":{"x":1,"y":2,"width":3,"height":4}},
      {"text":"","bbox":{"x":1}},{"text":"Totaal 5,00"},
      {"text":"x","bbox":{"x":1.5,"y":-2,"width":"w","height":4294967297}}]})");
  auto a = extract_ok(form({{std::nullopt, kPng}}));
  EXPECT_EQ(a["source"], "pelvo");
  EXPECT_EQ(a["filename"], "upload.png");
  EXPECT_EQ(a["total"], "5.00");
  auto sent = standin_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/v1/ocr?profile=mobile");
  EXPECT_EQ(sent[0]["parts"], json::parse(R"([{"name":"image","filename":"upload.png",
      "content_type":"application/octet-stream","size":33,"head":"89504e47"}])"));

  struct Case {
    int status;
    std::string body, error;
    json headers = json::array();
  } cases[] = {
      {500, "down", "pelvo failed: pelvo returned 500 Internal Server Error: down"},
      {302, "", "pelvo failed: pelvo returned 302 Found: ",
       json::parse(R"([["Location","http://127.0.0.1:1/v1/ocr"]])")},
      {200, "not json", "pelvo failed: pelvo json: invalid JSON answer"},
      {200, R"({"lines":[]})", "pelvo failed: pelvo response missing 'text' field"},
      // Nested 129, 100 000 and 1 000 000 levels (past the request bodies' bound), or 10 001
      // lines: refused whole before a line's box is copied, and the next request answers.
      {200, R"({"text":"t","lines":[{"text":"a","bbox":)" + outside_json::nested(126) + "}]}",
       "pelvo failed: pelvo json: " + outside_json::kTooDeep},
      {200, R"({"text":"t","lines":[{"text":"a","bbox":)" + outside_json::nested(99'997, true) +
                "}]}",
       "pelvo failed: pelvo json: " + outside_json::kTooDeep},
      {200, outside_json::nested(1'000'000), "pelvo failed: pelvo json: " + outside_json::kTooDeep},
      {200, R"({"text":"t","lines":[)" + outside_json::entries(10'001, R"({"text":"a"})") + "]}",
       "pelvo failed: pelvo json: a list holds more than 10000 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    standin_.answer(c.status, c.body, "{}", 200, c.headers);
    auto r = extract(form({{"a.png", kPng}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error"], c.error);
  }
  // At the bounds the answer reads: 128 levels, 10 000 lines.
  standin_.answer(200, R"({"text":"t","lines":[{"text":"a","bbox":)" + outside_json::nested(125) +
                           "}," + outside_json::entries(9'999, R"({"text":"b"})") + "]}");
  EXPECT_EQ(extract(form({{"a.png", kPng}})).status, 200);

  // Auto: the service down and no program gives both reasons.
  set("ocr_engine", "Auto");
  set("pelvo_service_url", "http://127.0.0.1:1");
  set("ocr_binary_path", (files_.path() / "absent").string());
  auto none = extract(form({{"a.png", kPng}}));
  EXPECT_EQ(error_of(none)["error_key"], "error.ocr.no_engine_available");
  EXPECT_TRUE(error_of(none)["error_params"]["pelvo"].get<std::string>().starts_with(
      "pelvo call failed: "));
  EXPECT_EQ(error_of(none)["error_params"]["tesseract"],
            "cannot run tesseract at " + (files_.path() / "absent").string() +
                ": No such file or directory");
  set("pelvo_service_url", "file:///etc/passwd");
  set("ocr_engine", "pelvo");
  auto scheme = extract(form({{"a.png", kPng}}));
  EXPECT_TRUE(error_of(scheme)["error"].get<std::string>().starts_with(
      "pelvo failed: pelvo call failed: unsupported service address"));
}

TEST_F(Ocr, UploadsSettingsAndTheLimiter) {
  standin_.answer(200, R"({"text":"Drukkerij Het Anker B.V.\nTotaal 3,00"})");
  // An empty first part names the upload when the part with content names none.
  auto named = extract_ok(form({{"eerste.jpg", ""}, {std::nullopt, kJpeg}}));
  EXPECT_EQ(named["filename"], "eerste.jpg");
  auto empty = extract(form({{"a", ""}}));
  EXPECT_EQ(empty.status, 400) << empty.body;
  EXPECT_EQ(error_of(empty)["error"], "No file uploaded") << empty.body;

  // Rules: a pattern inside the guess is a substring match with low confidence.
  server_.exec("INSERT INTO ocr_supplier_rules (company_id, supplier_pattern, account_id, "
               "times_used, last_used_at, dismissed_at) VALUES "
               "('default', 'drukkerij het anker', '4100', 9, '2024-01-01 00:00:00', NULL), "
               "('default', 'drukkerij het anker b v', '4200', 12, '2024-01-01 00:00:00', 'x')");
  auto a = extract_ok(form({{"a.png", kPng}}));
  EXPECT_EQ(a["suggested_account_id"], "4100");  // the dismissed exact rule is never proposed
  EXPECT_EQ(a["match_kind"], "substring");
  EXPECT_EQ(a["confidence"], "low");
  EXPECT_EQ(a["match_times_used"], 9);
  EXPECT_TRUE(a["supplier_match"].is_null());
  set("account_suggestions_enabled", "false");
  EXPECT_TRUE(extract_ok(form({{"a.png", kPng}}))["suggested_account_id"].is_null());

  // Exactly "true" for company default, whatever the company asked for.
  set("ocr_enabled", "True");
  set("ocr_enabled", "true", "A");
  auto admin = server_.login(server_.add_user("boss", "default", "Admin"));
  auto off = server_.request("POST", "/api/v1/ocr/extract?company_id=A", admin,
                             form({{"a.png", kPng}}), kFormType);
  EXPECT_EQ(error_of(off)["error_key"], "error.ocr.disabled");
  set("ocr_enabled", "true");
  // Four passed the limiter above (the refusal of an empty form too); the disabled one did not.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(extract(form({{"a.png", kPng}})).status, 200) << i;
  auto limited = extract(form({{"a.png", kPng}}));
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error_of(limited)["error"], "error.ocr.rate_limited");
}

// A receipt reaches an engine only as what its bytes are. A text naming a file of this machine
// (the program reads a text file as a list of image paths) is refused with one answer whether
// the file exists or not, before the program or the service sees a byte.
TEST_F(Ocr, AnUploadReachesTheEnginesOnlyAsWhatItIs) {
  const fs::path pdf = files_.path() / "receipt.pdf";
  std::ofstream(pdf, std::ios::binary) << text_pdf({"Garage Jansen", "Totaal 12,10"}, 16, 100);
  run("pdftoppm -r 150 -png -singlefile " + pdf.string() + " " +
      (files_.path() / "scan").string());
  const std::string present = (files_.path() / "scan.png").string();
  const std::string missing = (files_.path() / "none.png").string();
  ASSERT_TRUE(fs::exists(present));
  struct Case {
    std::string engine, name, bytes;
  } cases[] = {
      {"tesseract", "bon.png", present + "\n"},
      {"tesseract", "bon.png", missing + "\n"},
      {"auto", "bon.png", present + "\n"},  // the service down: the program's turn
      {"pelvo", "bon.png", present + "\n"},
      {"tesseract", "bon.png", "\x89PNG\n" + present + "\n"},  // half a PNG signature
      {"tesseract", "bon.pdf", "%PDF\n" + present + "\n"},
      {"tesseract", "bon.tif", "II*\n" + present + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + " " + c.bytes);
    set("ocr_engine", c.engine);
    set("pelvo_service_url", c.engine == "pelvo" ? standin_.url() : "http://127.0.0.1:1");
    auto r = extract(form({{c.name, c.bytes}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"error.upload.unsupported_format",)"
                      R"("error_key":"error.upload.unsupported_format","error_params":{}})");
  }
  EXPECT_TRUE(standin_.requests().empty());

  // Bytes that begin as a PNG and are none: the program fails, and says nothing of it.
  set("ocr_engine", "tesseract");
  auto broken = extract(form({{"bon.png", kPng + present + "\n"}}));
  EXPECT_EQ(broken.status, 400);
  EXPECT_TRUE(error_of(broken)["error"].get<std::string>().starts_with(
      "OCR failed: tesseract exited with "))
      << broken.body;
  EXPECT_EQ(broken.body.find(files_.path().string()), std::string::npos) << broken.body;
  EXPECT_EQ(broken.body.find("Image"), std::string::npos) << broken.body;
  // A real image under another format's name is read as what it is.
  auto read = extract_ok(form({{"bon.jpg", read_file(present)}}));
  EXPECT_EQ(read["source"], "tesseract");
  EXPECT_EQ(read["total"], "12.10");
}

// An input the program takes for a list of file names names them relative to its working
// directory, which is the run's own: an image of that name in the server's directory is not
// read. The TIFF below has a first directory that holds, but lacks the fields the TIFF library
// needs, so the program reads the bytes up to the first NUL, "II*", as a file name.
// Reading receipts holds a fixed share of the request workers: past it an extraction is refused
// at once (503, to try again later) and costs the caller none of its extractions, while other
// requests are answered; the share is free again once the work is done. With the share of
// mailbox polls it leaves at least half the workers to everything else.
TEST_F(Ocr, ReadingReceiptsHoldsAFixedShareOfTheWorkers) {
  for (std::size_t workers : {4, 5, 8, 16, 31, 64}) {
    SCOPED_TRACE(workers);
    EXPECT_GE(ocr::ocr_worker_share(workers), 1u);
    EXPECT_LE(ocr::ocr_worker_share(workers) + mailbox::poll_worker_share(workers), workers / 2);
  }
  // The in-process server has four workers: one may read receipts. A run that is not refused
  // would wait for its stop past the time limit.
  const auto saved = ocr::engine::limits();
  ocr::engine::limits().run = std::chrono::seconds(15);
  const fs::path started = files_.path() / "started", go = files_.path() / "go";
  set("ocr_engine", "tesseract");
  set("ocr_binary_path",
      script("waits", "case \"$1\" in --version) echo 'tesseract 9' >&2; exit 0;; esac\n"
                      "touch " + started.string() + "\n"
                      "while [ ! -e " + go.string() + " ]; do sleep 0.05; done\n"
                      "echo 'Totaal 12,10' > \"$2.txt\"")
          .string());
  RawResponse first;
  std::thread slow([&] { first = extract(form({{"bon.jpg", kJpeg}})); });
  for (int i = 0; i < 2000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  // Another caller's extraction, and this caller's own, are refused at once.
  const auto other = server_.login(server_.add_user("second", "default", "Boekhouder"));
  for (const Caller& who : {user_, other}) {
    auto busy = server_.request("POST", "/api/v1/ocr/extract", who, form({{"bon.jpg", kJpeg}}),
                                kFormType);
    EXPECT_EQ(busy.status, 503) << busy.body;
    EXPECT_EQ(busy.get("retry-after"), "10");
    EXPECT_EQ(error_of(busy)["error_key"], "error.ocr.busy");
  }
  EXPECT_EQ(server_.get("/api/v1/auth/me", other).status, 200);
  std::ofstream(go).close();
  slow.join();
  EXPECT_EQ(first.status, 200) << first.body;
  // The share is given back, and the refusals counted for no one's limit: 19 more of the 20
  // extractions in five minutes remain for the first caller.
  fs::remove(started);
  for (int i = 0; i < 19; ++i) ASSERT_EQ(extract(form({{"bon.jpg", kJpeg}})).status, 200) << i;
  EXPECT_EQ(extract(form({{"bon.jpg", kJpeg}})).status, 429);
  ocr::engine::limits() = saved;
}

// One caller holds at most half of the share, however many receipts it sends: on a server of 16
// workers (a share of four) a caller whose two slow receipts are being read is refused its third
// at once, through its API key too (a key counts as its user), while another user's receipt is
// read and answered 200. The stand-in program holds every JPEG until told; a PNG it reads at once.
TEST_F(Ocr, OneCallerHoldsAtMostHalfOfTheShare) {
  const auto saved = ocr::engine::limits();
  ocr::engine::limits().run = std::chrono::seconds(20);
  const fs::path go = files_.path() / "go";
  set("ocr_engine", "tesseract");
  set("ocr_binary_path",
      script("slow", "case \"$1\" in --version) echo 'tesseract 9' >&2; exit 0;; esac\n"
                     "case \"$1\" in *.jpg) touch " + files_.path().string() + "/started.$$\n"
                     "  while [ ! -e " + go.string() + " ]; do sleep 0.05; done;; esac\n"
                     "echo 'Totaal 12,10' > \"$2.txt\"")
          .string());
  auto server = testing::start_api_server(server_.state(), app::build_api_router(server_.state()), 16);
  auto send = [&](const Caller& who, const std::string& image, const std::string& query = "") {
    const std::string body = form({{"bon", image}});
    std::string head = "POST /api/v1/ocr/extract" + query + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
    head += who.api_key.empty() ? "x-session-id: " + who.session_id
                                : "authorization: Bearer " + who.api_key;
    head += "\r\ncontent-type: " + kFormType + "\r\ncontent-length: " +
            std::to_string(body.size()) + "\r\n\r\n";
    testing::RawClient client(server->port());
    client.set_receive_timeout(std::chrono::seconds(30));
    return client.request(head + body);
  };
  auto started = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(files_.path()))
      n += e.path().filename().string().starts_with("started.");
    return n;
  };
  const std::string flooder = server_.add_user("flooder", "default", "Boekhouder");
  const Caller session = server_.login(flooder);
  std::vector<RawResponse> flood(2);
  std::vector<std::thread> senders;
  for (auto& answer : flood) senders.emplace_back([&] { answer = send(session, kJpeg); });
  for (int i = 0; i < 2000 && started() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(started(), 2u);

  for (const auto& [who, query] : {std::pair{session, std::string()},
                                   {server_.api_key(flooder, "default"), "?company_id=default"}}) {
    auto refused = send(who, kJpeg, query);
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_EQ(refused.get("retry-after"), "10");
    EXPECT_EQ(error_of(refused)["error_key"], "error.ocr.busy");
  }
  // The status route's version probe runs the program too: past the caller's part it waits for
  // none.
  auto probed = server_.get("/api/v1/ocr/status", session);
  EXPECT_EQ(probed.status, 503) << probed.body;
  EXPECT_EQ(probed.get("retry-after"), "10");
  auto theirs = send(user_, kPng);
  EXPECT_EQ(theirs.status, 200) << theirs.body;
  EXPECT_EQ(started(), 2u);

  std::ofstream(go).close();
  for (auto& t : senders) t.join();
  for (const auto& answer : flood) EXPECT_EQ(answer.status, 200) << answer.body;
  testing::stop_api_server(*server);
  ocr::engine::limits() = saved;
}

TEST_F(Ocr, TheProgramReadsNoFileOfTheServersDirectory) {
  const fs::path pdf = files_.path() / "receipt.pdf";
  std::ofstream(pdf, std::ios::binary) << text_pdf({"Garage Jansen", "Totaal 12,10"}, 16, 100);
  run("pdftoppm -r 150 -png -singlefile " + pdf.string() + " " + (files_.path() / "scan").string());
  const fs::path planted = fs::current_path() / "II*";
  fs::copy_file(files_.path() / "scan.png", planted, fs::copy_options::overwrite_existing);
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove(p); }
  } remove{planted};
  set("ocr_engine", "tesseract");
  const std::string tiff = "II*\0\x08\0\0\0\x01\0\xFE\0\x04\0\x01\0\0\0\0\0\0\0\0\0\0\0"s;
  auto r = extract(form({{"bon.tif", tiff}}));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(error_of(r)["error"], "OCR failed: tesseract exited with exit status: 1") << r.body;
  // Junk after the signature never reaches the program.
  auto junk = extract(form({{"bon.tif", "II*\0\x08\0\0\0junk and more junk"s}}));
  EXPECT_EQ(junk.status, 400);
  EXPECT_EQ(error_of(junk)["error_key"], "error.upload.unsupported_format");
}

}  // namespace
}  // namespace korvanta
