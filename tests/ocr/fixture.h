#pragma once
// The fixture of the receipt OCR tests over real HTTP: the in-process server on a real database
// file with OCR on, a caller, the stand-in OCR service on a loopback port, and the forms, images
// and PDFs the tests upload.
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

namespace korvanta::ocr_http {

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

inline std::string form(const std::vector<std::pair<std::optional<std::string>, std::string>>& parts) {
  std::string body;
  for (const auto& [file_name, data] : parts) {
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"file\"";
    if (file_name) body += "; filename=\"" + *file_name + "\"";
    body += "\r\n\r\n" + data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using testing::deflated;
using testing::pdf_of;
using testing::repeated;

inline std::string stream(const std::string& dict, const std::string& data) {
  return testing::pdf_stream(dict, data);
}

// `pages` pages that all show one content stream (given deflated), with font F1 (its Unicode
// map given, or none) and the form XObject Fm0 (given, or none) as resources.
inline std::string shared_content_pdf(int pages, const std::string& content, const std::string& form = "",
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
inline std::string text_pdf(const std::vector<std::string>& lines, int size = 14, int height = 600) {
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
inline std::string image_pdf(const std::vector<std::string>& images, const std::string& filter) {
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

inline void run(const std::string& cmd) {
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
    // The program gets the server's thread limit: one thread, or its workers spin for seconds on
    // a busy test machine.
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

  inline static testing::TempDir* tmp_ = nullptr;
  testing::TempDir files_;
  Standin standin_{files_.path()};
  TestServer server_;
  Caller user_;
};

}  // namespace korvanta::ocr_http
