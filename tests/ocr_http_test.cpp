// Receipt OCR over real HTTP behind the product's layers on a real database file: the supplier
// rule routes, the status of the OCR program, extraction through the real tesseract program on
// a rendered receipt, programs that fail, are missing or hang, and the OCR service protocol
// against a stand-in on a loopback port.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "ocr/engine.h"
#include "testing/paths.h"
#include "testing/pdf_file.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

const std::string kBoundary = "ocr-b0undary";
using namespace std::string_literals;
// The headers of a PNG (a 1 × 1 RGB image's IHDR) and a JPEG (SOI and a JFIF segment): what the
// format check looks at, and no image the program could read.
const std::string kPng =
    "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE"s;
const std::string kJpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

std::string form(const std::vector<std::pair<std::optional<std::string>, std::string>>& parts) {
  std::string body;
  for (const auto& [file_name, data] : parts) {
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"file\"";
    if (file_name) body += "; filename=\"" + *file_name + "\"";
    body += "\r\n\r\n" + data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using testing::deflated;
using testing::pdf_of;
using testing::repeated;

std::string stream(const std::string& dict, const std::string& data) {
  return testing::pdf_stream(dict, data);
}

// `pages` pages that all show one content stream (given deflated), with font F1 (its Unicode
// map given, or none) and the form XObject Fm0 (given, or none) as resources.
std::string shared_content_pdf(int pages, const std::string& content, const std::string& form = "",
                               const std::string& to_unicode = "") {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(7 + i) + " 0 R ";
  std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) +
          "/Resources<</Font<</F1 4 0 R>>" + (form.empty() ? "" : "/XObject<</Fm0 5 0 R>>") +
          ">>/MediaBox[0 0 600 800]>>",
      stream("/Filter/FlateDecode", deflated(content)),
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica" +
          std::string(to_unicode.empty() ? "" : "/ToUnicode 6 0 R") + ">>",
      stream("/Type/XObject/Subtype/Form/BBox[0 0 600 800]/Filter/FlateDecode"
             "/Resources<</Font<</F1 4 0 R>>/XObject<</Fm0 5 0 R>>>>",
             deflated(form.empty() ? " " : form)),
      stream("", to_unicode.empty() ? " " : to_unicode)};
  for (int i = 0; i < pages; ++i) objects.push_back("<</Type/Page/Parent 2 0 R/Contents 3 0 R>>");
  return pdf_of(objects);
}

// One page of text lines in Helvetica.
std::string text_pdf(const std::vector<std::string>& lines, int size = 14, int height = 600) {
  std::string content = "BT /F1 " + std::to_string(size) + " Tf 20 " + std::to_string(height - 20) + " Td " +
                        std::to_string(size + 8) + " TL";
  for (const auto& l : lines) content += " (" + l + ") '";
  content += " ET";
  return pdf_of({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 " + std::to_string(height) +
                     "]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>",
                 "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", stream("", content)});
}

// A scanned page: images only, with the filter given.
std::string image_pdf(const std::vector<std::string>& images, const std::string& filter) {
  std::string xobjects, content;
  std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>",
                                   "<</Type/Pages/Kids[3 0 R]/Count 1>>", ""};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string id = std::to_string(objects.size() + 2);  // after the page and contents
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    content += "q 400 0 0 600 0 0 cm /Im" + std::to_string(i) + " Do Q ";
  }
  objects[2] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 600]/Resources<</XObject<<" +
               xobjects + ">>>>/Contents 4 0 R>>";
  objects.push_back(stream("", content));
  for (const auto& img : images)
    objects.push_back(stream("/Type/XObject/Subtype/Image/Width 10/Height 10/ColorSpace"
                             "/DeviceRGB/BitsPerComponent 8/Filter" + filter,
                             img));
  return pdf_of(objects);
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// The stand-in OCR service: its first line is "READY <port>".
class Standin {
 public:
  explicit Standin(const fs::path& dir) : scenario_(dir / "scenario.json"), record_(dir / "record.jsonl") {
    answer(200, R"({"text":""})");
    const std::string script = (testing::source_dir() / "tests/ocr/standin.py").string();
    std::vector<std::string> argv{"/usr/bin/python3", script, scenario_.string(), record_.string()};
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, "/usr/bin/python3", &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start the stand-in");
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20'000) > 0) {
      char buf[128];
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    out_ = fds[0];
    if (!line.starts_with("READY ")) throw std::runtime_error("stand-in did not start: " + line);
    port_ = std::stoi(line.substr(6));
  }
  ~Standin() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The answer to single calls and to batch calls.
  void answer(int status, const std::string& body, const std::string& batch_body = "{}",
              int batch_status = 200, json headers = json::array()) {
    json s{{"single", {{"status", status}, {"body", body}, {"headers", headers}}},
           {"batch", {{"status", batch_status}, {"body", batch_body}}}};
    std::ofstream(scenario_) << s.dump();
  }
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

 private:
  fs::path scenario_, record_;
  pid_t pid_ = -1;
  int out_ = -1, port_ = 0;
};

class Ocr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program runs' files go below a directory of this test (read when each run starts).
    tmp_ = new testing::TempDir();
    ::setenv("TMPDIR", tmp_->path().c_str(), 1);
    // The program inherits the environment: one thread, or its workers spin for seconds on a
    // busy test machine.
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    // The server runs inside the test binary: its PDF text reader is the one the build made.
    ocr::engine::pdf_reader_program() = testing::binary_dir() / ocr::engine::kPdfReaderName;
  }
  static void TearDownTestSuite() {
    ::unsetenv("TMPDIR");
    ::unsetenv("OMP_THREAD_LIMIT");
    delete tmp_;
  }
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    user_ = server_.login(server_.add_user("keeper", "default", "Boekhouder"));
    set("ocr_enabled", "true");
    set("pelvo_service_url", standin_.url() + "//");
    set("ocr_engine", "pelvo");
  }
  void TearDown() override {
    // No run leaves a file behind, whatever its outcome (the test's own directories aside).
    for (const auto& e : fs::directory_iterator(tmp_->path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("korvanta-ocr-")) << e.path();
  }

  void set(const std::string& key, const std::string& value, const std::string& company = "default") {
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                 {company, key, value});
  }
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = files_.path() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  RawResponse extract(const std::string& body, const std::string& query = "") {
    return server_.request("POST", "/api/v1/ocr/extract" + query, user_, body, kFormType);
  }
  json extract_ok(const std::string& body, const std::string& query = "") {
    auto r = extract(body, query);
    EXPECT_EQ(r.status, 200) << r.body;
    auto j = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.body;
    return j.is_object() ? j : json::object();
  }
  static json error_of(const RawResponse& r) {
    auto j = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.status << " " << r.body;
    return j.is_object() ? j : json::object();
  }

  static testing::TempDir* tmp_;
  testing::TempDir files_;
  Standin standin_{files_.path()};
  TestServer server_;
  Caller user_;
};
testing::TempDir* Ocr::tmp_ = nullptr;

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    standin_.answer(c.status, c.body, "{}", 200, c.headers);
    auto r = extract(form({{"a.png", kPng}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error"], c.error);
  }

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

TEST_F(Ocr, PdfsAreReadFromTheirTextOrTheirImages) {
  const std::string forty(40, 'W'), thirty_nine(39, 'W');
  standin_.answer(200, R"({"text":"from the service"})",
                  R"({"results":[{"text":"page one"},{"text":"  "},{"x":1},{"text":"page three"}]})");
  auto text = extract_ok(form({{"f.pdf", text_pdf({forty}, 6)}}));
  EXPECT_EQ(text["source"], "pdf");
  EXPECT_TRUE(standin_.requests().empty());

  // 39 bytes are no text layer; with no JPEG image the service reads the PDF as it is.
  auto short_text = extract_ok(form({{"f.pdf", text_pdf({thirty_nine}, 6)}}));
  EXPECT_EQ(text["raw_text"].get<std::string>().find(forty) != std::string::npos, true);
  EXPECT_EQ(short_text["source"], "pelvo");
  EXPECT_EQ(standin_.requests().back()["path"], "/v1/ocr?profile=mobile");

  const std::string jpeg = kJpeg + " jpeg ";
  auto scanned = extract_ok(form({{"scan.pdf", image_pdf({jpeg + "1", jpeg + "2", jpeg + "3"},
                                                         "/DCTDecode")}}));
  EXPECT_EQ(scanned["source"], "pdf-images");
  EXPECT_EQ(scanned["raw_text"],
            "page one\n\n--- page break ---\n\n  \n\n--- page break ---\n\npage three");
  auto batch = standin_.requests().back();
  EXPECT_EQ(batch["path"], "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(batch["parts"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch["parts"][i]["name"], "image");
    EXPECT_EQ(batch["parts"][i]["filename"], "page-" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(batch["parts"][i]["head"], "ffd8ffe0");
  }

  // Blank texts only, or images of another filter: the single call reads the PDF instead.
  standin_.answer(200, R"({"text":"single"})", R"({"items":[{"text":" "}]})");
  const std::size_t before = standin_.requests().size();
  EXPECT_EQ(extract_ok(form({{"s.pdf", image_pdf({jpeg + "1"}, "[/DCTDecode]")}}))["source"],
            "pelvo");
  EXPECT_EQ(standin_.requests().size(), before + 2);
  EXPECT_EQ(extract_ok(form({{"s.pdf", image_pdf({"xx"}, "/FlateDecode")}}))["source"], "pelvo");
  EXPECT_EQ(standin_.requests().size(), before + 3);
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

// The program reads no PDF: a scanned PDF the service cannot read is refused with a text that
// says so, whichever of the program's engines is chosen.
TEST_F(Ocr, AScannedPdfNeedsTheService) {
  set("pelvo_service_url", "http://127.0.0.1:1");
  const std::string scanned = image_pdf({"xx"}, "/FlateDecode");
  for (const char* engine : {"tesseract", "auto"}) {
    SCOPED_TRACE(engine);
    set("ocr_engine", engine);
    auto r = extract(form({{"scan.pdf", scanned}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"error.ocr.pdf_needs_service",)"
                      R"("error_key":"error.ocr.pdf_needs_service","error_params":{}})");
  }
}

// The text layer is read within a budget of decoded content, text and time; each form below
// would cost seconds to minutes and hundreds of MiB without it.
TEST_F(Ocr, APdfIsReadWithinItsBudget) {
  const std::string lines = repeated("(Totaal 12,10 Brood 10,00 BTW 2,10) ' ", 1 << 20);
  std::string paths;
  for (int i = 0; i < 20'000; ++i)
    paths += std::to_string(i % 600) + " " + std::to_string(i % 800) + " m " +
             std::to_string(i * 7 % 600) + " " + std::to_string(i * 3 % 800) + " l S\n";
  const std::string long_map =
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <20> <" +
      repeated("0041", 32 * 4) + "> endbfchar";  // 32 UTF-16 units, as many as are read
  const std::string page_text = "BT /F1 6 Tf 10 790 Td 7 TL " +
                                repeated("(Totaal 12,10 Brood 10,00 BTW 2,10 Kassa 4) ' ", 110 * 47) +
                                " ET";
  struct Case {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"content inflating to 64 MiB", shared_content_pdf(1, "BT /F1 8 Tf 10 10 Td 9 TL " +
                                                               repeated(lines, 64 << 20) + " ET")},
      {"one content shown by 2000 pages",
       shared_content_pdf(2000, "BT /F1 8 Tf 10 10 Td 9 TL " + lines.substr(0, 16 << 10) + " ET")},
      {"pages of 20 000 path operators", shared_content_pdf(60, paths)},
      {"a form painted 200 000 times",
       shared_content_pdf(1, repeated("/Fm0 Do ", 200'000 * 8),
                          "BT /F1 8 Tf 10 10 Td " + lines.substr(0, 1024) + " ET")},
      {"a form that paints itself", shared_content_pdf(1, "/Fm0 Do", "/Fm0 Do")},
      // Half a MiB of content, and seconds and hundreds of MiB of work for the extractor.
      {"a map giving one code 32 characters",
       shared_content_pdf(1, "BT /F1 8 Tf 10 790 Td 0 TL " + repeated("(     ) ' ", 520'000) +
                                 " ET",
                          "", long_map)},
      {"more than 2 MiB of text", shared_content_pdf(1000, page_text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.pdf.size(), std::size_t{25} << 20);
    auto r = extract(form({{"bon.pdf", c.pdf}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r)["error_key"], "error.ocr.pdf_too_large") << r.body;
    EXPECT_EQ(error_of(r)["error_params"],
              json::parse(R"({"max_text_mb":"2","max_content_mb":"8","max_seconds":"5"})"));
  }
  EXPECT_TRUE(standin_.requests().empty());

  // Each page's content counts once: five pages of about 1.3 MiB are within the 8 MiB. They
  // show no text, so the service reads the PDF.
  auto within = extract(form({{"bon.pdf", shared_content_pdf(5, paths + paths + paths)}}));
  EXPECT_EQ(within.status, 200) << within.body;
  EXPECT_EQ(error_of(within)["source"], "pelvo") << within.body;

  // Within the budget a PDF of many pages reads as any other.
  auto fine = extract_ok(form({{"bon.pdf", shared_content_pdf(20, page_text)}}));
  EXPECT_EQ(fine["source"], "pdf");
  EXPECT_TRUE(fine["raw_text"].get<std::string>().find("Totaal 12,10") != std::string::npos);
  // The clock counts too.
  const auto saved = ocr::engine::pdf_budget();
  ocr::engine::pdf_budget().time = std::chrono::milliseconds(0);
  auto late = extract(form({{"bon.pdf", text_pdf({std::string(40, 'W')})}}));
  ocr::engine::pdf_budget() = saved;
  EXPECT_EQ(error_of(late)["error_key"], "error.ocr.pdf_too_large");
}

// Run-length data: the literal text, then `runs` runs of 128 copies of the byte.
std::string run_length(const std::string& text, char c, std::size_t runs) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 128) {
    const std::string piece = text.substr(at, 128);
    out += static_cast<char>(piece.size() - 1) + piece;
  }
  for (std::size_t i = 0; i < runs; ++i) out += std::string("\x81") + c;
  return out + "\x80";
}

// One page whose content stream has the dictionary entries given, and what else follows it.
std::string one_page_pdf(const std::string& page_extra, const std::string& content_dict,
                         const std::string& content, const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>>>"
      "/Contents 5 0 R" + page_extra + ">>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", stream(content_dict, content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf_of(objects);
}

// What the counter cannot see it refuses before the text reader runs: content left encoded,
// appearances drawn with the page, files it cannot load. The text reader runs within the time
// and memory of the budget inside one page too. Each form would hold a worker for seconds.
TEST_F(Ocr, APdfTheCounterCannotMeasureIsRefused) {
  const std::string lines = repeated("(Totaal 12,10 Brood 10,00 BTW 2,10) ' ", 64 << 20);
  const std::string text_ops = "BT /F1 8 Tf 10 10 Td 9 TL " + lines + " ET";
  // 12 MiB of blanks: past the content budget, and quickly read by the extractor, so only the
  // counter refuses it.
  const std::string appearance =
      stream("/Type/XObject/Subtype/Form/BBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>>>"
             "/Filter/FlateDecode",
             deflated("BT /F1 8 Tf 10 10 Td (Totaal 12,10) Tj ET" + std::string(12 << 20, ' ')));
  std::string no_root = shared_content_pdf(1, text_ops);
  no_root.replace(no_root.find("/Root 1 0 R"), 11, "");
  const std::string too_large = "error.ocr.pdf_too_large", unreadable = "error.ocr.pdf_unreadable";
  struct Case {
    const char* what;
    std::string pdf, key;
  } cases[] = {
      // 128 spaces per two bytes, deflated: 100 MiB of content.
      {"run-length content inside deflate",
       one_page_pdf("", "/Filter[/FlateDecode/RunLengthDecode]",
                    deflated(run_length("BT /F1 8 Tf 10 10 Td (Totaal 12,10) Tj", ' ', 800'000))),
       too_large},
      {"run-length content alone",
       one_page_pdf("", "/Filter/RunLengthDecode", run_length("BT (Totaal) Tj", ' ', 100'000)),
       too_large},
      {"an annotation's appearance of 12 MiB",
       one_page_pdf("/Annots[6 0 R]", "", " ",
                    {"<</Type/Annot/Subtype/Stamp/Rect[0 0 600 800]/AP<</N 7 0 R>>>>", appearance}),
       too_large},
      {"an appearance state of 12 MiB",
       one_page_pdf("/Annots[6 0 R]", "", " ",
                    {"<</Type/Annot/Subtype/Widget/Rect[0 0 600 800]/AS/On/AP<</N<</On 7 0 R>>>>>>",
                     appearance}),
       too_large},
      {"content under an image filter", one_page_pdf("", "/Filter/DCTDecode", "\xFF\xD8\xFF\xE0"),
       unreadable},
      {"content under a fax filter after deflate",
       one_page_pdf("", "/Filter[/FlateDecode/CCITTFaxDecode]", deflated(text_ops.substr(0, 4096))),
       unreadable},
      {"deflated content that does not inflate",
       one_page_pdf("", "/Filter/FlateDecode", "\x78\x9C not deflate data at all"), unreadable},
      {"no catalogue in the trailer", no_root, unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.pdf.size(), std::size_t{25} << 20);
    auto r = extract(form({{"bon.pdf", c.pdf}}));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_of(r)["error_key"], c.key) << r.body;
  }
  EXPECT_TRUE(standin_.requests().empty());

  // One page of 16 000 words spread over it: little content and text, but seconds of work for
  // the extractor, which is stopped at the budget's second.
  std::string words = "BT /F1 6 Tf ";
  for (int i = 0; i < 16'000; ++i)
    words += "1 0 0 1 " + std::to_string(i * 37 % 600) + " " + std::to_string(i * 53 % 800) +
             " Tm (W" + std::to_string(i) + ") Tj ";
  const auto saved = ocr::engine::pdf_budget();
  ocr::engine::pdf_budget().time = std::chrono::seconds(1);
  auto slow = extract(form({{"bon.pdf", one_page_pdf("", "/Filter/FlateDecode",
                                                     deflated(words + "ET"))}}));
  ocr::engine::pdf_budget() = saved;
  EXPECT_EQ(slow.status, 400) << slow.body;
  EXPECT_EQ(error_of(slow)["error_key"], too_large) << slow.body;
  EXPECT_EQ(error_of(slow)["error_params"]["max_seconds"], "1");

  // A normal receipt, deflated or run-length encoded, still reads.
  const std::string receipt = "BT /F1 12 Tf 20 700 Td 16 TL (Bakkerij De Molen) ' (Brood 10,00) ' "
                              "(BTW 9% 0,90) ' (Totaal 10,90) ' ET";
  for (const auto& [dict, data] : std::vector<std::pair<std::string, std::string>>{
           {"/Filter/FlateDecode", deflated(receipt)},
           {"/Filter[/FlateDecode/RunLengthDecode]", deflated(run_length(receipt, ' ', 1))}}) {
    SCOPED_TRACE(dict);
    auto read = extract_ok(form({{"bon.pdf", one_page_pdf("", dict, data)}}));
    EXPECT_EQ(read["source"], "pdf");
    EXPECT_EQ(read["total"], "10.90");
  }
}

// An input the program takes for a list of file names names them relative to its working
// directory, which is the run's own: an image of that name in the server's directory is not
// read. The TIFF below has a first directory that holds, but lacks the fields the TIFF library
// needs, so the program reads the bytes up to the first NUL, "II*", as a file name.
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
