// Documents and phone captures over real HTTP behind the product's layers, on a real database
// file and real files: the formats taken, both upload limits, file storage and its paths, which
// company a caller reaches, and what a capture queues.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

constexpr std::size_t kMiB = 1024 * 1024;
// Must stay above kFormType, which is built from it when the file's constants are initialised in
// order. No part's data may contain this text after a line break and two dashes, or the form would
// end that part early.
const std::string kBoundary = "b0undary-7Qz";
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;
// Starts with the five bytes "%PDF-"; the four bytes "%PDF" alone are refused further down. The
// high bytes of the second line are not valid UTF-8, so comparing a download with this constant
// also shows that the bytes pass through as bytes, not as text.
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n%%EOF\n";

// One part of a multipart form. An unset file_name or type leaves the attribute or header line out
// altogether, which is not the same as sending it empty; the tests use that to see the server's
// defaults.
struct Part {
  std::string name;
  std::optional<std::string> file_name, type;
  std::string data;
};

// Writes the parts in the order given, since the order matters to the upload route. The line break
// after each part's data belongs to the next delimiter, not to the data. Names go in unescaped, so
// a double quote in one would end the attribute early. With no parts, only the closing delimiter
// "--b0undary-7Qz--" is left.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"" + p.name + "\"";
    if (p.file_name) body += "; filename=\"" + *p.file_name + "\"";
    body += "\r\n";
    if (p.type) body += "content-type: " + *p.type + "\r\n";
    body += "\r\n" + p.data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// Pads head with 'x' to exactly size bytes, so a PDF start stays recognisable at any length. A
// head longer than size would be cut; an empty one gives nothing but 'x'.
std::string sized(std::string head, std::size_t size) {
  head.resize(size, 'x');
  return head;
}

class Documents : public ::testing::Test {
 protected:
  // Runs before each test. The callers differ in what they reach: the administrator both
  // companies, the keeper default only, member_a_ and key_a_ only A. The access tests below rest
  // on those differences, so a role or company changed here changes their expected statuses.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    admin_id_ = server_.add_user("boss", "default", "Admin");
    admin_ = server_.login(admin_id_);
    keeper_id_ = server_.add_user("keeper", "default", "Boekhouder");
    keeper_ = server_.login(keeper_id_);
    // A member of A only: no access to default.
    member_a_ = server_.login(server_.add_user("member_a", "A", "Boekhouder"));
    key_a_ = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  }

  // The content type is fixed to the one naming kBoundary, so the body has to come from form().
  // Tests that need a malformed body or another content type call server_.request themselves.
  RawResponse upload(const std::string& target, const std::vector<Part>& parts,
                     const Caller& caller) {
    return server_.request("POST", target, caller, form(parts), kFormType);
  }
  RawResponse upload_pdf(const std::string& target, const std::string& name,
                         const Caller& caller, const std::string& bytes = kPdf) {
    return upload(target, {{"file", name, "application/pdf", bytes}}, caller);
  }
  // Reads the first column of one row as text. In SQLite a single NULL operand makes a whole ||
  // chain NULL, so a joined query answers "<null>" when one of its columns is NULL; queries that
  // expect NULLs wrap them in IS NULL or coalesce.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    if (!row) return "<error>";
    auto t = row->opt_text(0);
    return t && *t ? **t : "<null>";
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(server_.pool(), sql, params);
  }
  // Replaces an earlier value, so a test can switch a setting halfway and see how rows written
  // before the switch behave.
  void set(const std::string& company, const std::string& key, const std::string& value) {
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                 {company, key, value});
  }
  // File storage below a directory of the test, with a trailing separator as the default has.
  std::string use_files() {
    // The slash at the end matters to the tests as well: they build expected paths by plain
    // concatenation, such as base + "default/".
    const std::string base = (files_.path() / "docs").string() + "/";
    set("default", "document_storage", "filesystem");
    set("default", "document_storage_path", base);
    return base;
  }
  static std::string error_key(const RawResponse& r) {
    return json::parse(r.body, nullptr, false).value("error_key", "");
  }

  TestServer server_;
  testing::TempDir files_;
  std::string admin_id_, keeper_id_;
  Caller admin_, keeper_, member_a_, key_a_;
};

TEST_F(Documents, UploadListDownloadAndDeleteInTheRow) {
  auto up = upload_pdf("/api/v1/documents?transaction_id=7", "rapport été.pdf", keeper_);
  ASSERT_EQ(up.status, 200) << up.body;
  auto answer = json::parse(up.body);
  const std::string id = answer["id"];
  // Compared as raw text, which pins the order of the members as well as their values. The size is
  // the length of the data alone, without the form around it.
  EXPECT_EQ(up.body, R"({"status":"uploaded","id":")" + id +
                         R"(","filename":"rapport été.pdf","size":)" +
                         std::to_string(kPdf.size()) + "}");
  // The shape of a random (version 4) UUID: 36 characters with its hyphens, and the version digit
  // at index 14, right after the second hyphen.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // Comparisons yield 1 or 0 in SQLite, so the three ones say: no storage path, the bytes in the
  // row equal those sent, and no uploader recorded although the keeper was logged in.
  EXPECT_EQ(text("SELECT company_id || '|' || transaction_id || '|' || mime_type || '|' || "
                 "(storage_path IS NULL) || '|' || (data = ?2) || '|' || (uploaded_by IS NULL) "
                 "FROM documents WHERE id = ?1",
                 {id, db::Blob{{kPdf.begin(), kPdf.end()}}}),
            "default|7|application/pdf|1|1|1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'default' AND user_id IS "
                  "NULL AND action = 'upload' AND entity_type = 'document' AND entity_id = ?1 "
                  "AND details = 'rapport été.pdf'",
                  {id}),
            1);

  // Newest first; filtered on the booking only when one is asked for.
  server_.exec("UPDATE documents SET uploaded_at = '2020-01-01 00:00:00'");
  // The first row was moved back to 2020 just before this, because two uploads in the same second
  // would leave the newest-first order undecided. This part carries no file name and no type, only
  // the eight-byte PNG signature, so the listing shows the fallbacks "document" and
  // "application/octet-stream".
  auto second = upload(
      "/api/v1/documents", {{"file", std::nullopt, std::nullopt, "\x89PNG\r\n\x1A\n"}}, keeper_);
  ASSERT_EQ(second.status, 200) << second.body;
  const std::string id2 = json::parse(second.body)["id"];
  auto all = json::parse(server_.get("/api/v1/documents", keeper_).body)["items"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], id2);
  EXPECT_TRUE(all[0]["transaction_id"].is_null());
  EXPECT_EQ(all[0]["filename"], "document");
  EXPECT_EQ(all[0]["mime_type"], "application/octet-stream");
  // Both sides print their keys sorted, so this checks the exact set of members and their values
  // but not their order in the answer. An extra member in the listing fails here.
  EXPECT_EQ(all[1].dump(), json({{"id", id}, {"transaction_id", 7},
                                 {"filename", "rapport été.pdf"}, {"mime_type", "application/pdf"},
                                 {"size_bytes", kPdf.size()},
                                 {"uploaded_at", "2020-01-01 00:00:00"}})
                               .dump());
  auto linked = json::parse(server_.get("/api/v1/documents?transaction_id=7", keeper_).body);
  ASSERT_EQ(linked["items"].size(), 1u);
  EXPECT_EQ(linked["items"][0]["id"], id);
  // Zero is a filter value like any other: it finds nothing, not even the second document, whose
  // booking is null. Text that is no number is refused instead of being ignored.
  EXPECT_EQ(json::parse(server_.get("/api/v1/documents?transaction_id=0", keeper_).body)["items"]
                .size(),
            0u);
  EXPECT_EQ(server_.get("/api/v1/documents?transaction_id=x", keeper_).status, 400);

  auto down = server_.get("/api/v1/documents/download?id=" + id, keeper_);
  ASSERT_EQ(down.status, 200);
  EXPECT_EQ(down.body, kPdf);
  EXPECT_EQ(down.get("content-type"), "application/pdf");
  // The name goes into the header as UTF-8, unchanged. Recognised bytes are offered inline, and
  // the sandbox policy goes with them.
  EXPECT_EQ(down.get("content-disposition"), "inline; filename=\"rapport été.pdf\"");
  EXPECT_EQ(down.get("content-security-policy"), "sandbox");

  auto del = server_.request("DELETE", "/api/v1/documents/delete?id=" + id, keeper_);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE id = ?1", {id}), 0);
  auto gone = server_.get("/api/v1/documents/download?id=" + id, keeper_);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(json::parse(gone.body)["error"], "Document '" + id + "' not found");
  // A missing id is handled as an empty one: the answer is the ordinary 404 with an empty id among
  // its parameters, not a 400 about the request.
  auto no_id = server_.request("DELETE", "/api/v1/documents/delete", keeper_);
  EXPECT_EQ(no_id.status, 404);
  EXPECT_EQ(json::parse(no_id.body)["error_params"]["id"], "");
}

TEST_F(Documents, OnlyTheAcceptedFormatsAreTaken) {
  // The body is a finished string instead of a list of parts, so broken forms fit in the same
  // table. The cases show that the data decides: "totaal 12,50" is refused although both its name
  // and its type say PDF. An empty key means that only the status is checked.
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string key;
  } cases[] = {
      {"GIF89a alone", form({{"f", "a.gif", "image/gif", "GIF89a"}}), 200, ""},
      {"TIFF in four bytes", form({{"f", "a.tif", "image/tiff", std::string("II*\0", 4)}}), 200,
       ""},
      {"text named .pdf", form({{"file", "bon.pdf", "application/pdf", "totaal 12,50"}}), 400,
       "error.upload.unsupported_format"},
      {"four bytes %PDF", form({{"file", "a.pdf", "application/pdf", "%PDF"}}), 400,
       "error.upload.unsupported_format"},
      {"SVG", form({{"file", "a.svg", "image/svg+xml", "<svg onload=\"alert(1)\"/>"}}), 400,
       "error.upload.unsupported_format"},
      // Only the first part is read: a form field before the file is what is checked.
      {"a field first",
       form({{"note", std::nullopt, std::nullopt, "x"}, {"file", "a.pdf", std::nullopt, kPdf}}),
       400, "error.upload.unsupported_format"},
      {"no part", "--" + kBoundary + "--\r\n", 400, "error.import"},
      {"cut short", "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"f\"\r\n\r\nab",
       400, "error.import"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = server_.request("POST", "/api/v1/documents", keeper_, c.body, kFormType);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.key.empty()) {
      EXPECT_EQ(error_key(r), c.key);
    }
  }
  // The no-part form once more, now for the message text, which the table does not look at.
  auto none = server_.request("POST", "/api/v1/documents", keeper_, "--" + kBoundary + "--\r\n",
                              kFormType);
  EXPECT_EQ(json::parse(none.body)["error"], "No file uploaded");
  // A request that is no multipart form at all is answered in plain text, not JSON, so the body is
  // compared directly instead of through error_key.
  auto plain = server_.request("POST", "/api/v1/documents", keeper_, kPdf, "application/pdf");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Invalid `boundary` for `multipart/form-data` request");
  // The two rows are the accepted GIF and TIFF; none of the refused requests left one behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 2);
}

TEST_F(Documents, TheUploadLimitIs25MiB) {
  // The limit counts the file's bytes and not the request's: 25 * 1,048,576 = 26,214,400 bytes
  // pass although the form's headers make the body longer, and one byte more is refused.
  auto at = upload_pdf("/api/v1/documents", "big.pdf", keeper_, sized(kPdf, 25 * kMiB));
  EXPECT_EQ(at.status, 200) << at.body;
  auto over = upload_pdf("/api/v1/documents", "big.pdf", keeper_, sized(kPdf, 25 * kMiB + 1));
  EXPECT_EQ(over.status, 400);
  auto answer = json::parse(over.body);
  EXPECT_EQ(answer["error_key"], "error.upload.too_large");
  EXPECT_EQ(answer["error_params"]["max_mb"], "25");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 1);
  // Uses count to read a value instead of a number of rows. It relies on there being just one row,
  // which the line above checks.
  EXPECT_EQ(count("SELECT size_bytes FROM documents"), static_cast<std::int64_t>(25 * kMiB));
}

TEST_F(Documents, FileStorageKeepsEachRowInTheModeItWasStoredIn) {
  const std::string base = use_files();
  auto up = upload_pdf("/api/v1/documents", "my file (1).pdf", keeper_);
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string id = json::parse(up.body)["id"];
  // The name on disk is the id, an underscore and the cleaned name. The space and both parentheses
  // each turn into one underscore, so "my file (1).pdf" becomes "my_file__1_.pdf", with two in a
  // row where the space meets the bracket. The row keeps the name as it was sent.
  const std::string path = base + "default/" + id + "_my_file__1_.pdf";
  EXPECT_EQ(text("SELECT storage_path FROM documents WHERE id = ?1", {id}), path);
  // In file mode the data column holds an empty blob, not NULL: typeof gives "blob" and length
  // gives 0, joined to "blob0".
  EXPECT_EQ(text("SELECT filename || '|' || typeof(data) || length(data) FROM documents "
                 "WHERE id = ?1",
                 {id}),
            "my file (1).pdf|blob0");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPdf);
  // Nothing but the document in the company's directory: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(base + "default"), fs::directory_iterator{}), 1);
  // Masks out the bits for other users; not one of read, write or execute may be set for them.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_all, fs::perms::none);

  // Back to the row: the earlier document is still served from its file, the new one from
  // its row. A setting spelt otherwise than exactly "filesystem" is no file mode.
  set("default", "document_storage", "Filesystem");
  auto in_row = upload_pdf("/api/v1/documents", "b.pdf", keeper_);
  ASSERT_EQ(in_row.status, 200);
  EXPECT_EQ(text("SELECT storage_path FROM documents WHERE id = ?1",
                 {std::string(json::parse(in_row.body)["id"])}),
            "<null>");
  // The setting now says row storage, yet this document has to come from its file. The row's own
  // storage_path decides where the bytes are read, so changing the mode needs no move of older
  // documents.
  auto down = server_.get("/api/v1/documents/download?id=" + id, keeper_);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.body, kPdf);

  // A file removed by hand: the download fails, the delete still removes the row and warns.
  fs::remove(path);
  // The row still exists, so this is a storage error with status 500 and not the 404 of an unknown
  // id.
  auto lost = server_.get("/api/v1/documents/download?id=" + id, keeper_);
  EXPECT_EQ(lost.status, 500);
  EXPECT_EQ(error_key(lost), "error.storage");
  // Set up after the failed download, so that the single warning counted below is the one from the
  // delete.
  testing::LogCapture log("korvanta::documents", spdlog::level::warn);
  auto del = server_.request("DELETE", "/api/v1/documents/delete?id=" + id, keeper_);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE id = ?1", {id}), 0);
  auto warnings = log.at(spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "Failed to delete document file " + path + ": No such file or directory");
}

// A name from outside is made valid UTF-8 (each broken byte a U+FFFD) before it is stored or
// answered, on each of the three upload routes, so the lists that show it answer afterwards; a
// stored file's own name keeps a prefix of the name after the id, the row the whole name.
TEST_F(Documents, NamesFromOutsideAreStoredValidAndBounded) {
  const std::string base = use_files();
  const std::string fffd = "\xEF\xBF\xBD";
  // 200 letters of two bytes each, 400 bytes in all: a name that is long in bytes and has a
  // character boundary at every second byte only.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "é";
  // Each broken byte is replaced on its own: FF FE becomes two replacement characters. In C3
  // followed by "(", C3 announces a second byte that does not come, so only C3 is replaced and the
  // bracket stays. Valid names, even one of 10,004 bytes, are answered unchanged.
  struct Case {
    std::string name, answered;
  } cases[] = {
      {"bon\xFF\xFE.pdf", "bon" + fffd + fffd + ".pdf"},
      {"bon\xC3(.pdf", "bon" + fffd + "(.pdf"},  // a cut sequence
      {std::string(255, 'x'), std::string(255, 'x')},
      {wide, wide},
      {std::string(10'000, 'n') + ".pdf", std::string(10'000, 'n') + ".pdf"},
  };
  // The form field differs by route: the capture takes its file as "photo" here, the other two as
  // "file". Five names over three routes make fifteen uploads, all by the same administrator.
  struct Route {
    std::string target, field;
  } routes[] = {{"/api/v1/documents", "file"},
                {"/api/v1/mobile-capture", "photo"},
                {"/api/v1/client/upload", "file"}};
  for (const auto& c : cases) {
    for (const auto& route : routes) {
      SCOPED_TRACE(route.target + " " + c.answered.substr(0, 12));
      auto r = upload(route.target, {{route.field, c.name, "application/pdf", kPdf}}, admin_);
      ASSERT_EQ(r.status, 200) << r.body;
      const json answer = json::parse(r.body);
      // The client upload answers with a list of files, the other two routes with a single
      // filename at the top level.
      EXPECT_EQ(answer.contains("files") ? answer["files"][0]["filename"] : answer["filename"],
                c.answered);
      // What follows looks up a row in documents by the answer's id. A capture's answer has no
      // such id; it names a mailbox message.
      if (route.target != "/api/v1/documents") continue;
      const std::string id = answer["id"];
      EXPECT_EQ(text("SELECT filename FROM documents WHERE id = ?1", {id}), c.answered);
      const fs::path stored = text("SELECT storage_path FROM documents WHERE id = ?1", {id});
      EXPECT_TRUE(fs::exists(stored)) << stored;
      // 36 characters of id, one underscore and 100 bytes of name make 137. Without a bound the
      // 10,004-byte name could not be created, as common file systems stop at 255 bytes per name.
      EXPECT_LE(stored.filename().string().size(), 137u);  // the id, '_' and 100 bytes at most
      // Three bytes are enough to tell the names apart and are compared as bytes: for the "é" name
      // they end in the middle of the second letter. Letters like "é" thus stay in the file's
      // name, unlike spaces and brackets.
      EXPECT_TRUE(stored.filename().string().starts_with(id + "_" + c.answered.substr(0, 3)));
    }
  }
  // A client's content type is a name from outside too.
  auto typed = upload("/api/v1/documents", {{"file", "t.pdf", "application/pdf\xFF", kPdf}}, admin_);
  ASSERT_EQ(typed.status, 200) << typed.body;

  auto list = server_.get("/api/v1/documents", admin_);
  ASSERT_EQ(list.status, 200) << list.body;
  std::set<std::string> names;
  // Kept in a variable because the loop below walks a reference into it; a parsed temporary would
  // be gone before the first item was read. Parsing is a check in itself, since the library
  // rejects invalid UTF-8.
  const json listed = json::parse(list.body);
  for (const auto& item : listed["items"]) names.insert(item["filename"].get<std::string>());
  for (const auto& c : cases) EXPECT_TRUE(names.count(c.answered)) << c.answered.substr(0, 12);
  EXPECT_NE(list.body.find("application/pdf" + fffd), std::string::npos);
  auto queue = server_.get("/api/v1/mailbox/messages?status=all", admin_);
  ASSERT_EQ(queue.status, 200) << queue.body;
  EXPECT_NE(queue.body.find("Klant-upload: bon" + fffd + fffd + ".pdf"), std::string::npos);
  // Two of the three routes queue a mailbox message, the capture and the client upload, so five
  // names give ten items. Plain document uploads add none.
  EXPECT_EQ(json::parse(queue.body)["items"].size(), 2 * std::size(cases));

  // Rows stored before names were mended (or by another writer) are listed with U+FFFD.
  server_.exec("INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) "
               "VALUES ('old', 'default', CAST(X'6F6C64FF2E706466' AS TEXT), "
               "CAST(X'696D6167652FFE' AS TEXT), 0, X'')");
  auto old = server_.get("/api/v1/documents", admin_);
  ASSERT_EQ(old.status, 200) << old.body;
  EXPECT_NE(old.body.find(R"("filename":"old)" + fffd + R"(.pdf","mime_type":"image/)" + fffd),
            std::string::npos);
}

TEST_F(Documents, FileStorageStaysInsideItsDirectory) {
  const std::string base = use_files();
  // Four ways out of the company's own directory. "../../escape" climbs two levels, an absolute
  // path like "/tmp" replaces the base when joined to it, ".." is the parent, and "." is the base
  // itself, which is no company's directory.
  for (const std::string company : {"../../escape", "/tmp", "..", "."}) {
    SCOPED_TRACE(company);
    server_.add_company(company, "odd");
    set(company, "document_storage", "filesystem");
    auto r = upload_pdf("/api/v1/documents?company_id=" + company, "a.pdf", admin_);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(error_key(r), "error.storage");
  }
  // The base is "docs" below the temporary directory, so "docs/../../escape" would land beside
  // that directory. This is the place where a stray write would show. No row may be left either,
  // as it would name a file that was not written.
  EXPECT_FALSE(fs::exists(files_.path().parent_path() / "escape"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);

  // A company that does not exist is refused before any directory is made.
  auto ghost = upload_pdf("/api/v1/documents?company_id=ghost", "a.pdf", admin_);
  EXPECT_EQ(ghost.status, 400);
  EXPECT_EQ(error_key(ghost), "error.invalid_company_id");
  EXPECT_FALSE(fs::exists(base + "ghost"));

  // A path below the base is a directory below it.
  server_.add_company("x/y", "nested");
  // This company has no storage settings of its own; those of default apply to it, which is why
  // its directory appears below the same base.
  auto nested = upload_pdf("/api/v1/documents?company_id=x/y", "a.pdf", admin_);
  EXPECT_EQ(nested.status, 200) << nested.body;
  EXPECT_TRUE(fs::is_directory(base + "x/y"));
}

TEST_F(Documents, DownloadAndDeleteWorkInTheCompanyTheCallerMayUse) {
  auto up = upload_pdf("/api/v1/documents?company_id=A", "a.pdf", admin_);
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string id = json::parse(up.body)["id"];
  EXPECT_EQ(text("SELECT company_id FROM documents WHERE id = ?1", {id}), "A");
  // One document of A, asked for by the same id each time; only the caller and the company named
  // change. A caller who may not use the company gets 403. One who may, but whose company does not
  // hold the document, gets 404: the administrator without a company is looking in default.
  struct Case {
    const char* who;
    Caller caller;
    std::string query;
    int status;
  } cases[] = {
      {"administrator, company named", admin_, "&company_id=A", 200},
      {"administrator, no company: default", admin_, "", 404},
      {"member of A", member_a_, "&company_id=A", 200},
      {"member of A, no company: default", member_a_, "", 403},
      {"member of default only", keeper_, "&company_id=A", 403},
      // The authentication layer checks the query's company, default when none is named.
      {"API key of A, no company", key_a_, "", 403},
      {"API key of A, company A", key_a_, "&company_id=A", 200},
      {"API key of A, company default", key_a_, "&company_id=default", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    auto r = server_.get("/api/v1/documents/download?id=" + id + c.query, c.caller);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, kPdf);
    }
  }
  // The keeper may use default, where this id does not exist, hence 404. The document has to
  // survive this, because the delete after it expects to find it in A.
  auto refused = server_.request("DELETE", "/api/v1/documents/delete?id=" + id, keeper_);
  EXPECT_EQ(refused.status, 404);
  auto del =
      server_.request("DELETE", "/api/v1/documents/delete?id=" + id + "&company_id=A", key_a_);
  EXPECT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
}

TEST_F(Documents, AnApiKeyNamingNoCompanyIsAnsweredAsOnEveryRoute) {
  // A second machine user with a key of default, to set against key_a_: the two make the same kind
  // of request without a company and differ only in the company of their key.
  const Caller key_default =
      server_.api_key(server_.add_user("machine_d", "default", "Api"), "default");
  auto up = upload_pdf("/api/v1/documents", "d.pdf", keeper_);
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string id = json::parse(up.body)["id"];

  // A key of A: the gate takes the absent company as default, for these routes as for every
  // other, and refuses bare before any handler runs.
  for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/v1/documents/download?id=" + id},
           {"DELETE", "/api/v1/documents/delete?id=" + id},
           {"GET", "/api/v1/documents"},
           {"GET", "/api/v1/ledger"},
       }) {
    auto r = server_.request(method, target, key_a_);
    EXPECT_EQ(r.status, 403) << target;
    // The refusal has no body, unlike the JSON errors the handlers write. The ledger route is in
    // the list to show that this is not particular to documents.
    EXPECT_EQ(r.body, "") << target;
  }

  // A key whose company the gate lets through works on it without naming it.
  auto got = server_.get("/api/v1/documents/download?id=" + id, key_default);
  EXPECT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, kPdf);
  auto del = server_.request("DELETE", "/api/v1/documents/delete?id=" + id, key_default);
  EXPECT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.body, R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
}

TEST_F(Documents, BytesOfNoKnownFormatAreOfferedForSavingOnly) {
  // A row of another writer: HTML stored under a PDF type is not served as a page.
  server_.exec(
      "INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) VALUES "
      "('d1', 'default', 'x\".html', 'text/html', 5, CAST('<b>x' AS BLOB))");
  auto r = server_.get("/api/v1/documents/download?id=d1", keeper_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<b>x");
  // The type is taken from the bytes and not from the row: "<b>x" matches no accepted format, so
  // the stored "text/html" is not passed on.
  EXPECT_EQ(r.get("content-type"), "application/octet-stream");
  // The quote in the stored name x".html becomes an underscore, as it would otherwise end the
  // quoted file name in the header early.
  EXPECT_EQ(r.get("content-disposition"), "attachment; filename=\"x_.html\"");
  EXPECT_EQ(r.get("content-security-policy"), "sandbox");
}

// ---- phone captures ----------------------------------------------------------------------

class Captures : public Documents {
 protected:
  // The query is appended as it stands and must bring its own question mark. Without one the
  // capture goes to default.
  RawResponse capture(const std::vector<Part>& parts, const Caller& caller,
                      const std::string& query = "") {
    return upload("/api/v1/mobile-capture" + query, parts, caller);
  }
  // None of these columns is wrapped in coalesce, so one NULL turns the whole result into "<null>"
  // and a match also shows that every column is filled.
  std::string message_row(std::int64_t id) {
    return text("SELECT company_id || '|' || folder || '|' || sender || '|' || subject || '|' || "
                "attachment_count || '|' || status || '|' || source FROM mailbox_messages "
                "WHERE id = ?1",
                {id});
  }
  // Optional hints show as '-' when they are NULL. The company and the currency are left bare on
  // purpose of the check: if either were NULL, the whole line would read "<null>".
  std::string hints_row(std::int64_t id) {
    return text("SELECT company_id || '|' || coalesce(amount, '-') || '|' || currency || '|' || "
                "coalesce(category, '-') || '|' || coalesce(receipt_date, '-') || '|' || "
                "coalesce(notes, '-') || '|' || coalesce(captured_by, '-') FROM mobile_captures "
                "WHERE mailbox_message_id = ?1",
                {id});
  }
};

TEST_F(Captures, APhotoAloneIsQueuedWithTheDefaults) {
  // Three JPEG bytes and the word "jpeg", seven bytes in all, which is the "bytes" value expected
  // below and the hex text read back from the attachment. The part names neither a file nor a
  // type, and is accepted with "bon.jpg" and the general binary type.
  auto r = capture({{"photo", std::nullopt, std::nullopt, "\xFF\xD8\xFFjpeg"}}, key_a_,
                   "?company_id=A");
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = json::parse(r.body);
  const std::int64_t id = answer["mailbox_message_id"];
  EXPECT_EQ(r.body, R"({"status":"saved","mailbox_message_id":)" + std::to_string(id) +
                        R"(,"amount":null,"currency":"EUR","category":null,"filename":"bon.jpg",)"
                        R"("bytes":7})");
  // An API-key caller has no session: sender "mobile", in its key's company.
  EXPECT_EQ(message_row(id), "A|MOBILE|mobile|Mobile capture|1|pending|imap");
  EXPECT_EQ(hints_row(id), "A|-|EUR|-|-|-|-");
  EXPECT_EQ(text("SELECT filename || '|' || content_type || '|' || hex(bytes) FROM "
                 "mailbox_attachments WHERE message_id = ?1",
                 {id}),
            "bon.jpg|application/octet-stream|FFD8FF6A706567");
  const std::string received = text("SELECT received_at FROM mailbox_messages WHERE id = ?1", {id});
  // "YYYY-MM-DD HH:MM:SS" is 19 characters, with a space and not a 'T' at index 10.
  EXPECT_EQ(received.size(), 19u);
  EXPECT_EQ(received[10], ' ');
}

TEST_F(Captures, HintsMakeTheSubjectAndAreKeptTrimmed) {
  // Amount " 12,50 " and no currency give "12,50 EUR" in the subject; " usd " is trimmed and put
  // in capitals. A blank currency falls back to EUR and a blank amount to NULL, and then the
  // subject names no currency. The date stays as typed, "3-4-2024". Field names are
  // case-sensitive: "File" is ignored instead of counting as a second file.
  struct Case {
    std::vector<Part> hints;
    std::string subject, stored;
  } cases[] = {
      {{{"amount", {}, {}, " 12,50 "}, {"category", {}, {}, "brandstof"}},
       "Mobile capture 12,50 EUR (brandstof)", "default|12,50|EUR|brandstof|-|-|"},
      {{{"amount", {}, {}, "9"}, {"currency", {}, {}, " usd "}},
       "Mobile capture 9 USD", "default|9|USD|-|-|-|"},
      {{{"category", {}, {}, "lunch"}, {"currency", {}, {}, "  "}, {"amount", {}, {}, " "}},
       "Mobile capture (lunch)", "default|-|EUR|lunch|-|-|"},
      {{{"receipt_date", {}, {}, " 3-4-2024 "}, {"notes", {}, {}, "met klant\n"},
        {"File", "x.jpg", "image/jpeg", "ignored"}, {"other", {}, {}, "x"}},
       "Mobile capture", "default|-|EUR|-|3-4-2024|met klant|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    auto parts = c.hints;
    // Added after the hints, so the form ends with the photo. The type in capitals shows that it
    // is compared without regard to case.
    parts.push_back({"image", "r.heic", "IMAGE/HEIC", "photo"});
    auto r = capture(parts, keeper_);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t id = json::parse(r.body)["mailbox_message_id"];
    EXPECT_EQ(message_row(id),
              "default|MOBILE|" + keeper_id_ + "|" + c.subject + "|1|pending|imap");
    // The stored text of each case ends in a bar, because the keeper's id is only known once the
    // test runs.
    EXPECT_EQ(hints_row(id), c.stored + keeper_id_);
  }
}

TEST_F(Captures, RefusalsStoreNothing) {
  // An empty file counts as no file, and a type with a parameter is refused although the bare
  // "application/pdf" is accepted below. Here the code is read from the answer's "error" member,
  // not from "error_key" as for documents.
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::string error;
  } cases[] = {
      {"a part named File", {{"File", "a.jpg", "image/jpeg", "x"}}, "error.mobile_capture.no_file"},
      {"an empty file", {{"file", "a.jpg", "image/jpeg", ""}}, "error.mobile_capture.no_file"},
      {"text/plain", {{"file", "a.txt", "text/plain", "x"}},
       "error.mobile_capture.bad_content_type"},
      {"a PDF with a parameter", {{"file", "a.pdf", "application/pdf; name=a", "%PDF-"}},
       "error.mobile_capture.bad_content_type"},
      {"two files", {{"file", "a.jpg", "image/jpeg", "x"}, {"photo", "b.jpg", "image/jpeg", "y"}},
       "error.mobile_capture.multiple_files"},
      {"ten MiB and one byte", {{"file", "a.pdf", "application/pdf", sized("", 10 * kMiB + 1)}},
       "error.mobile_capture.too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = capture(c.parts, keeper_);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("error", ""), c.error);
  }
  // Counted before the accepted captures that follow. All three tables are looked at because a
  // capture writes a message, its attachment and its hints.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_captures"), 0);

  // Ten MiB of nothing but 'x' under a PDF type is accepted: a capture is judged by its declared
  // type and its size, where a document upload looks at the first bytes.
  auto at = capture({{"file", "a.pdf", "application/pdf", sized("", 10 * kMiB)}}, keeper_);
  EXPECT_EQ(at.status, 200) << at.body;
  auto bad = capture({{"file", "a.jpg", "image/jpeg", "x"}}, member_a_);
  EXPECT_EQ(bad.status, 403);
  auto other = capture({{"file", "a.jpg", "image/jpeg", "x"}}, member_a_, "?company_id=A");
  EXPECT_EQ(other.status, 200) << other.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_captures WHERE company_id = 'A'"), 1);
}

TEST_F(Captures, TheAuditEntryNamesTheHints) {
  auto r = capture({{"amount", {}, {}, "4\"2\\"}, {"file", "a.png", "image/png", sized("", 2048)}},
                   keeper_);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::int64_t id = json::parse(r.body)["mailbox_message_id"];
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'mobile_capture' AND "
                 "entity_type = 'mailbox_message' AND entity_id = ?1 AND user_id IS NULL",
                 {std::to_string(id)}),
            R"(amount="4\"2\\" category=none bytes=2048)");
}

TEST_F(Captures, CapturesInTheSameMillisecondAllLand) {
  const core::FixedClock frozen(core::from_utc(*core::DateTime::parse("2024-05-01 23:00:00")));
  // The clock is handed over by address, so it has to be reset before frozen goes out of scope.
  // The checks up to the reset are EXPECTs, which do not leave the test early; an ASSERT there
  // could return with the address still set.
  core::set_clock(&frozen);
  std::vector<std::future<RawResponse>> sent;
  for (int i = 0; i < 8; ++i)
    sent.push_back(std::async(std::launch::async, [&, i] {
      return capture({{"photo", "p" + std::to_string(i) + ".jpg", "image/jpeg", "x"}}, keeper_);
    }));
  std::set<std::int64_t> ids;
  // Waits for every request before the clock is reset, so that all eight see the frozen time.
  for (auto& f : sent) {
    auto r = f.get();
    EXPECT_EQ(r.status, 200) << r.body;
    ids.insert(json::parse(r.body, nullptr, false).value("mailbox_message_id", 0));
  }
  core::set_clock(nullptr);
  EXPECT_EQ(ids.size(), 8u);
  // 2024-05-01 23:00:00 UTC in milliseconds. With all eight captures at this instant, eight
  // distinct numbers between this value and this value plus 7 fill the range without a gap: a
  // number already taken moves a capture on to a free one.
  const std::int64_t millis = 1714604400000;
  EXPECT_EQ(count("SELECT COUNT(DISTINCT imap_uid) FROM mailbox_messages WHERE imap_uid "
                  "BETWEEN ?1 AND ?1 + 7 AND received_at = '2024-05-01 23:00:00'",
                  {millis}),
            8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments"), 8);
}

TEST_F(Captures, TheTwentyFirstRequestIsLimited) {
  // Refused requests count as well: the limiter is asked before the form is read.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(capture({}, keeper_).status, 400) << i;
  // A valid photo, so the 429 can only come from the twenty refused requests before it, which were
  // forms without a single part.
  auto limited = capture({{"photo", "p.jpg", "image/jpeg", "x"}}, keeper_);
  EXPECT_EQ(limited.status, 429);
  // Two members carry codes: error_key the general one for rate limits, error the one particular
  // to captures.
  auto answer = json::parse(limited.body);
  EXPECT_EQ(answer["error_key"], "error.rate_limited");
  EXPECT_EQ(answer["error"], "error.mobile_capture.rate_limited");
  // Another caller has its own allowance.
  EXPECT_EQ(capture({{"photo", "p.jpg", "image/jpeg", "x"}}, admin_).status, 200);
}

}  // namespace
}  // namespace korvanta
