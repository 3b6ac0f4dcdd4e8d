// The export routes over real HTTP on a real database file, the archives, lists and mails read
// back with Python's zipfile, csv and email packages: the accountant bundle (entries, DOS
// times, deflate, the trial balance, documents inside and outside the documents directory), its
// mail through a real SMTP server, the full export (manifest counts, no secret in any entry),
// the six CSV lists, the permissions and the rate limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/server.h"
#include "db/settings_store.h"
#include "state/archive_share.h"
#include "testing/log_capture.h"
#include "testing/smtp_server.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// What the inspection tool makes of a file the route wrote.
json inspect(const std::string& kind, const std::string& bytes, const fs::path& dir) {
  // Named after the kind, so a later call of the same kind overwrites the input. That is harmless,
  // as the tool's answer has been read before this returns.
  const auto file = dir / ("input-" + kind);
  // The temporary stream closes at the end of the statement, so the tool finds the whole file.
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string cmd = "python3 '" +
                          (testing::source_dir() / "tests/tools/export_inspect.py").string() +
                          "' " + kind + " '" + file.string() + "'";
  std::string out;
  // Only the tool's standard output comes through the pipe; the loop below reads it to its end
  // before pclose waits for the exit status.
  FILE* p = popen(cmd.c_str(), "r");
  char buf[65536];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // EXPECT and not ASSERT, because a function that returns a value cannot use the latter. If the
  // output is not JSON, the parse below throws and fails the test.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return json::parse(out);
}

// Company acme has two posted bookings and one held back, and a documents directory that sits one
// level below the temporary directory. That leaves room for files that exist but lie outside it.
// The user ids are kept beside the callers because the share of archive builds is counted per
// user.
class ExportRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("acme", "Acme BV");
    admin_ = server_.login(admin_id_ = server_.add_user("beheer", "default", "Admin"));
    keeper_ = server_.login(keeper_id_ = server_.add_user("boek", "acme", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "acme", "Klant"));
    // A member of the company who may not export: the client group without its export right.
    server_.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = "
                 "'report.export' AND group_id IN (SELECT id FROM groups WHERE company_id = "
                 "'acme' AND name = 'Klant')");
    docs_ = fs::path(dir_.path()) / "docs";
    fs::create_directories(docs_ / "acme");
    setting("acme", "document_storage_path", docs_.string());
    // The first description holds quotes and a semicolon to try the escaping of the CSV. Account
    // 200 gets no bookings and must stay out of the trial balance.
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('acme', '1000', 'Kas \"klein\"; contant', 'Balance'), "
                 "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '200', 'Leeg', 'Balance')");
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('acme', 'M', 'Memoriaal', 'Memorial')");
    // Together these leave account 1000 at 59.50 debit (100.00 - 40.50) and 8000 at 59.50 credit,
    // the balances the accountant bundle is checked against.
    booking(1, {{"1000", "100.00", "Debit"}, {"8000", "100.00", "Credit"}});
    booking(2, {{"1000", "40.50", "Credit"}, {"8000", "40.50", "Debit"}});
    // Not posted and without lines: it adds nothing to the balances but still counts as a booking,
    // which is why the README and the manifest say 3.
    testing::seed_booking(server_.pool(), {.id = 3, .journal = "M", .date = "2024-01-02",
                                           .description = "held", .posted = false});
  }
  void booking(int id, std::vector<testing::SeedLine> lines) {
    for (auto& l : lines) l.description = "r";
    testing::seed_booking(server_.pool(), {.id = id, .journal = "M", .description = "b",
                                           .lines = std::move(lines)});
  }
  void setting(const std::string& company, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(server_.pool(), company, key, value));
  }
  // With a path the row names a file and its own bytes are an empty blob; without one the bytes
  // are in the row. size_bytes is stored as 0 either way, so a correct byte total in an archive
  // must come from the bytes themselves. order_ moves the upload time on by one second per
  // document, which gives them a fixed order.
  void document(const std::string& id, int tx, const std::string& name,
                std::optional<std::string> path, const std::string& data = "") {
    server_.exec("INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
                 "size_bytes, data, storage_path, uploaded_at) VALUES (?1, 'acme', ?2, ?3, "
                 "'application/pdf', 0, ?4, ?5, datetime('now', ?6))",
                 {id, tx, name, db::Blob{std::vector<std::uint8_t>(data.begin(), data.end())},
                  path, "+" + std::to_string(order_++) + " seconds"});
  }
  json zip_of(const testing::RawResponse& r) { return inspect("zip", r.body, dir_.path()); }
  // Returns a reference into zip, so zip must outlive its use; a temporary lasts to the end of the
  // statement. A name that is not there gives a JSON null, which a test can check with is_null(),
  // while asking that null for "text" throws and fails the test.
  static const json& entry(const json& zip, const std::string& name) {
    for (const auto& e : zip["entries"])
      if (e["name"] == name) return e;
    // Static, so that the returned reference stays valid after the call.
    static const json none;
    return none;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
  fs::path docs_;
  testing::Caller admin_, keeper_, klant_;
  std::string admin_id_, keeper_id_;
  int order_ = 0;
};

TEST_F(ExportRoutes, AccountantBundle) {
  // One file inside the documents directory, one outside it, and a link that lies inside but leads
  // outside.
  std::ofstream(docs_ / "acme" / "bon.pdf") << "inside";
  std::ofstream(fs::path(dir_.path()) / "secret.txt") << "outside";
  fs::create_symlink(fs::path(dir_.path()) / "secret.txt", docs_ / "acme" / "link.pdf");
  // Both kinds of slash in the name must become underscores, or the entry would unpack into
  // folders of its own.
  document("d1", 1, "a/b\\c.pdf", (docs_ / "acme" / "bon.pdf").string());
  // Two documents of one booking with the same file name: the first takes the entry name, the
  // second is left out and reported.
  document("d2", 1, "bon.pdf", std::nullopt, "in the row");
  document("d3", 1, "bon.pdf", std::nullopt, "second of the same name");
  // Three ways to point at the same outside file: by its plain path, by a path that begins with
  // the documents directory and climbs out with "..", and through the link. A comparison of path
  // prefixes alone would let the last two in.
  document("d4", 2, "etc.pdf", (fs::path(dir_.path()) / "secret.txt").string());
  document("d5", 2, "up.pdf", (docs_ / "acme" / ".." / ".." / "secret.txt").string());
  document("d6", 2, "link.pdf", (docs_ / "acme" / "link.pdf").string());
  document("d7", 2, "gone.pdf", (docs_ / "acme" / "gone.pdf").string());
  // Belongs to the booking that is not posted. It is neither packed nor listed among the documents
  // left out, as the checks on names and README below show.
  document("d8", 3, "held.pdf", std::nullopt, "held booking");
  setting("acme", "company_vat", "NL001");

  // Has to exist before the request, as it collects the warnings logged while the archive is
  // built.
  testing::LogCapture log("korvanta::exports", spdlog::level::warn);
  auto r = server_.get("/api/v1/exports/accountant?company_id=acme&year=2024", keeper_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/zip");
  EXPECT_EQ(r.get("content-disposition"),
            "attachment; filename=\"accountant-bundle-acme-2024.zip\"");
  json zip = zip_of(r);
  std::vector<std::string> names;
  for (const auto& e : zip["entries"]) {
    names.push_back(e["name"]);
    // The fixed time is the earliest a ZIP entry can hold, so the entries do not depend on when
    // the archive was made.
    EXPECT_EQ(e["date_time"], json({1980, 1, 1, 0, 0, 0})) << e["name"];
    EXPECT_EQ(e["compress_type"], 8) << e["name"];  // deflate
  }
  // Three fixed entries, then the documents under their booking's number: 1__bon.pdf is bon.pdf of
  // booking 1. Nothing of booking 2 is there, as its four documents cannot be packed.
  EXPECT_EQ(names, (std::vector<std::string>{"xaf-2024.xml", "proefbalans-2024.csv", "README.txt",
                                             "documents/1__a_b_c.pdf", "documents/1__bon.pdf"}));
  // The bytes come from the stored file, since the row's own data is empty for this document.
  EXPECT_EQ(entry(zip, "documents/1__a_b_c.pdf")["text"], "inside");
  EXPECT_EQ(entry(zip, "documents/1__bon.pdf")["text"], "in the row");
  // The XAF is the one the XAF route answers.
  auto xaf = server_.get("/api/v1/xaf/export?company_id=acme&year=2024", keeper_);
  EXPECT_EQ(entry(zip, "xaf-2024.xml")["text"], xaf.body);
  // In the descriptions a double quote becomes two single ones and a semicolon a comma. The
  // balance is debit minus credit: 100,00 - 40,50 = 59,50 for account 1000 and 40,50 - 100,00 =
  // -59,50 for 8000. Both columns add up to 140,50, so the total balance is 0,00.
  EXPECT_EQ(entry(zip, "proefbalans-2024.csv")["text"],
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "1000;\"Kas ''klein'', contant\";Balans;100,00;40,50;59,50\n"
            "8000;\"Omzet\";W&V;40,50;100,00;-59,50\n"
            "TOTAAL;;;140,50;140,50;0,00\n");
  const std::string readme = entry(zip, "README.txt")["text"];
  EXPECT_TRUE(readme.starts_with("Accountants-export 2024\n" + std::string(50, '=') + "\n\n"));
  EXPECT_NE(readme.find("\nBedrijf:        acme\nBTW-nummer:     NL001\nBoekjaar:       2024\n"
                        "Boekingen:      3\n"),
            std::string::npos);
  EXPECT_NE(readme.find("- proefbalans-2024.csv  Proefbalans"), std::string::npos);
  // Every document that could not go in is named, in the order read, and logged.
  EXPECT_TRUE(readme.ends_with(
      "De CSV is bedoeld voor snelle controle in Excel.\n\nNiet opgenomen documenten\n" +
      std::string(25, '-') +
      "\n- boeking 1, bon.pdf: an earlier document has the same entry name in the archive\n"
      "- boeking 2, etc.pdf: the stored file lies outside the documents directory\n"
      "- boeking 2, up.pdf: the stored file lies outside the documents directory\n"
      "- boeking 2, link.pdf: the stored file lies outside the documents directory\n"
      "- boeking 2, gone.pdf: the stored file cannot be read\n"))
      << readme;
  // Other warnings of the same logger are passed over; what remains must match the five documents
  // named in the README.
  std::vector<std::string> logged;
  for (const auto& e : log.at(spdlog::level::warn))
    if (e.text.starts_with("document left out of the archive: ")) logged.push_back(e.text);
  EXPECT_EQ(logged.size(), 5u);
  EXPECT_EQ(logged.back(), "document left out of the archive: 2 gone.pdf: the stored file cannot be read");

  // Without attachments the documents are not looked at: three entries remain, and the README ends
  // where the list of documents left out would otherwise begin.
  auto plain = server_.get(
      "/api/v1/exports/accountant?company_id=acme&year=2024&include_attachments=false", keeper_);
  EXPECT_EQ(zip_of(plain)["entries"].size(), 3u);
  EXPECT_TRUE(std::string(entry(zip_of(plain), "README.txt")["text"])
                  .ends_with("De CSV is bedoeld voor snelle controle in Excel.\n"));
  // A year without bookings: sums that stayed zero are written "0".
  auto empty = server_.get(
      "/api/v1/exports/accountant?company_id=acme&year=2022&include_attachments=false", keeper_);
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(entry(zip_of(empty), "proefbalans-2022.csv")["text"],
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\nTOTAAL;;;0;0;0\n");
  // The year has no default; leaving it out is the client's mistake.
  EXPECT_EQ(server_.get("/api/v1/exports/accountant?company_id=acme", keeper_).status, 400);
  // A member of the company without the export right.
  auto refused = server_.get("/api/v1/exports/accountant?company_id=acme&year=2024", klant_);
  EXPECT_EQ(json::parse(refused.body)["error_key"], "error.permission_denied");
}

// Follows one bundle from the request through the SMTP server and back: the stored mail is taken
// apart, its attachment decoded, and its contents compared with the bundle the download route
// answers. The settings change along the way, so the order of the steps matters.
TEST_F(ExportRoutes, AccountantMail) {
  testing::SmtpServer mail({});
  setting("default", "smtp_host", "127.0.0.1");
  setting("default", "smtp_port", std::to_string(mail.port()));
  setting("default", "smtp_tls", "none");
  // Adds the company to the body, so that it agrees with the one in the query. It works on a copy
  // and leaves the caller's value alone.
  auto send = [&](const json& body) {
    json with_company = body;
    with_company["company_id"] = "acme";
    return server_.post("/api/v1/exports/accountant/email?company_id=acme", with_company.dump(),
                        keeper_);
  };
  // Sent before the accountant's address is saved and without a "to", so there is nobody to send
  // to.
  auto missing = send({{"year", 2024}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(json::parse(missing.body)["error_key"], "error.accountant_email_missing");

  setting("acme", "accountant_email", "accountant@example.nl");
  auto r = send({{"year", 2024}, {"include_attachments", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  json answer = json::parse(r.body);
  EXPECT_EQ(answer["to"], "accountant@example.nl");
  EXPECT_EQ(answer["filename"], "accountant-bundle-acme-2024.zip");
  std::ifstream stored(mail.message_file(1));
  // The tool answers in JSON, which cannot hold raw bytes; the attachment therefore comes back as
  // hex and is decoded below.
  json m = inspect("mail", std::string(std::istreambuf_iterator<char>(stored), {}), dir_.path());
  // The three escaped bytes are a long dash in UTF-8.
  EXPECT_EQ(m["subject"], "Administratie 2024 \xE2\x80\x94 acme");
  EXPECT_EQ(m["content_type"], "multipart/mixed");
  ASSERT_EQ(m["parts"].size(), 2u);
  // The line ends are still CRLF here, as the mail carried them.
  EXPECT_TRUE(std::string(m["parts"][0]["text"]).starts_with(std::string(
      "Beste,\r\n\r\nIn de bijlage vindt u de administratie over 2024 van acme.\r\n")))
      << m["parts"][0]["text"];
  EXPECT_EQ(m["parts"][1]["filename"], "accountant-bundle-acme-2024.zip");
  EXPECT_EQ(m["parts"][1]["content_type"], "application/zip");
  // The attachment is the bundle the download answers (the README's minute aside).
  auto download = server_.get(
      "/api/v1/exports/accountant?company_id=acme&year=2024&include_attachments=false", keeper_);
  const std::string hex = m["parts"][1]["hex"];
  std::string attached;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    attached += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // size_bytes is the size of the archive itself, not of its longer encoded form in the mail.
  EXPECT_EQ(answer["size_bytes"], attached.size());
  json mailed = inspect("zip", attached, dir_.path()), downloaded = zip_of(download);
  ASSERT_EQ(mailed["entries"].size(), 3u);
  // The README is not compared, because the minute it was made is written in it.
  for (const char* name : {"xaf-2024.xml", "proefbalans-2024.csv"})
    EXPECT_EQ(entry(mailed, name)["text"], entry(downloaded, name)["text"]) << name;

  // A named recipient wins; a failing server answers the reason without | and &.
  auto other = send({{"year", 2024}, {"to", "other@example.nl"}, {"message", "  Zie bijlage  "}});
  EXPECT_EQ(json::parse(other.body)["to"], "other@example.nl");
  // An empty host counts as not configured. This route answers that with 400 and the reason, so
  // the user can act on it.
  setting("default", "smtp_host", "");
  auto unset = send({{"year", 2024}});
  EXPECT_EQ(unset.status, 400);
  EXPECT_EQ(json::parse(unset.body)["error_params"]["reason"],
            "Email not configured (smtp_host is empty)");
  // The recipient is in the audit log.
  EXPECT_EQ(server_.state().pool.fetch_one(
                "SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND details LIKE "
                "'%to=other@example.nl%'")->i64(0).value(),
            1);
}

// Takes the full export apart entry by entry and ends by using up the caller's allowance, so
// checks that need another export from admin_ must come before that last loop.
TEST_F(ExportRoutes, FullExport) {
  std::ofstream(docs_ / "acme" / "f.pdf") << "file bytes";
  document("d1", 1, "a/b.pdf", (docs_ / "acme" / "f.pdf").string());
  document("d2", 2, "row.pdf", std::nullopt, "row bytes");
  // A path outside the documents directory: the document must be left out and named in the
  // manifest, whether or not the file exists.
  document("d3", 2, "out.pdf", "/etc/hostname");
  // Three keys with different endings, each with a value that can be searched for. The company
  // name is the counterpart: an ordinary setting that must keep its value.
  setting("acme", "smtp_password", "planted-password-1");
  setting("acme", "integrations_master_key", "planted-key-2");
  setting("acme", "bank_api_token", "planted-token-3");
  setting("acme", "company_name", "Acme Planted");

  // The full export carries the audit log: it needs the audit right in the company.
  EXPECT_EQ(json::parse(server_.get("/api/v1/exports/full?company_id=acme", klant_).body)
                ["error_key"],
            "error.permission_denied");
  auto r = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Only the start of the name is compared; what follows the company is not fixed here.
  EXPECT_TRUE(r.get("content-disposition").starts_with("attachment; filename=\"korvanta-full-acme-"));
  json zip = zip_of(r);
  const auto& entries = zip["entries"];
  // The company, 31 tables, two documents, and the manifest with the README, 36 in all. d3 is left
  // out, otherwise there would be 37. The manifest and the README come last, after the documents
  // whose total and omissions the manifest reports.
  ASSERT_EQ(entries.size(), 1u + 31 + 2 + 2);
  EXPECT_EQ(entries[0]["name"], "company.json");
  EXPECT_EQ(entries[1]["name"], "relations.json");
  EXPECT_EQ(entries[12]["name"], "transaction_lines.json");
  EXPECT_EQ(entries[13]["name"], "closed_years.json");
  EXPECT_EQ(entries[14]["name"], "documents.json");
  EXPECT_EQ(entries[34]["name"], "manifest.json");
  EXPECT_EQ(entries[35]["name"], "README.txt");
  EXPECT_EQ(entry(zip, "documents/d1__a_b.pdf")["text"], "file bytes");
  EXPECT_EQ(entry(zip, "documents/d2__row.pdf")["text"], "row bytes");
  // entry() gives null for a name that is not in the archive.
  EXPECT_TRUE(entry(zip, "documents/d3__out.pdf").is_null());
  // Searches all entries, not just settings.json, since a secret could also leak through the audit
  // log or another table. An entry without text is searched as an empty string.
  for (const auto& e : entries) {
    EXPECT_EQ(e["date_time"], json({1980, 1, 1, 0, 0, 0}));
    const std::string text = e.value("text", "");
    for (const char* planted : {"planted-password-1", "planted-key-2", "planted-token-3"})
      EXPECT_EQ(text.find(planted), std::string::npos) << e["name"] << " " << planted;
  }
  json manifest = json::parse(std::string(entry(zip, "manifest.json")["text"]));
  EXPECT_EQ(manifest["format"], "korvanta-full-export");
  EXPECT_EQ(manifest["format_version"], 3);
  // "file bytes" is 10 bytes and "row bytes" 9. The document left out adds nothing.
  EXPECT_EQ(manifest["attachments_total_bytes"], 19);
  // The document outside the documents directory is named.
  EXPECT_EQ(manifest["documents_left_out"],
            json::parse(R"([{"key":"d3","file_name":"out.pdf","reason":"the stored file lies )"
                        R"(outside the documents directory"}])"));
  // The counts are checked against the rows in the files themselves, so neither can drift from the
  // other.
  for (const auto& [table, count] : manifest["row_counts"].items()) {
    json rows = json::parse(std::string(entry(zip, table + ".json")["text"]));
    EXPECT_EQ(rows.size(), count.get<std::size_t>()) << table;
  }
  // Includes the booking that is not posted. A table without rows is listed as well, with 0.
  EXPECT_EQ(manifest["row_counts"]["transactions"], 3);
  EXPECT_EQ(manifest["row_counts"]["exchange_rates"], 0);
  // Secret settings keep their key with the value null.
  json settings = json::parse(std::string(entry(zip, "settings.json")["text"]));
  // Exactly the three planted secrets may be null. A fourth null would mean that an ordinary
  // setting lost its value.
  int nulls = 0;
  for (const auto& s : settings) {
    if (s["value"].is_null()) ++nulls;
    if (s["key"] == "company_name") {
      EXPECT_EQ(s["value"], "Acme Planted");
    }
  }
  EXPECT_EQ(nulls, 3);
  // The row keeps its other columns; the bytes travel as entries of their own.
  EXPECT_EQ(json::parse(std::string(entry(zip, "documents.json")["text"]))[0].count("data"), 0u);
  const std::string readme = entry(zip, "README.txt")["text"];
  EXPECT_NE(readme.find("\n- budgets.json\n"), std::string::npos);
  EXPECT_NE(readme.find("Gevoelige data"), std::string::npos);

  // Starts at 1 because the export above was this caller's first. With these 19 that makes 20, and
  // the next one is refused. The refused call of klant_ is not part of the count, as it came from
  // another caller.
  for (int i = 1; i < 20; ++i)
    ASSERT_EQ(server_.get("/api/v1/exports/full?company_id=acme", admin_).status, 200) << i;
  auto limited = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(json::parse(limited.body)["error"], "error.export.rate_limited");
}

// A year closed by its close alone (its periods reopened afterwards, so that only the year's
// row keeps it closed) is closed in the archive too: its row is there with the booking it names,
// and the README and the manifest list the table after the booking lines.
TEST_F(ExportRoutes, AYearClosedByItsCloseIsClosedInTheExport) {
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('acme', '99998', 'Resultaat', 'Balance'), ('acme', '99997', 'Eigen vermogen', "
               "'Balance')");
  // The bookings above were stored with their own numbers: the close numbers on after them.
  server_.exec("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', "
               "'transaction_id', 3)");
  auto close = server_.post("/api/v1/yearend/2024/close?company_id=acme", "", admin_);
  ASSERT_EQ(close.status, 200) << close.body;
  // Kept as a JSON value, so that it compares directly with the number in the exported row.
  const auto closing = json::parse(close.body)["result_booking_id"];
  // Takes the closed state off all periods; the count below makes sure none is left. If one were,
  // the test could pass without the year's own row being what keeps it closed.
  server_.exec("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'acme'");
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM fiscal_periods WHERE "
                                           "company_id = 'acme' AND status = 'Closed'"),
            0);

  auto r = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  json zip = zip_of(r);
  json rows = json::parse(std::string(entry(zip, "closed_years.json")["text"]));
  // Exactly one row, checked before it is indexed.
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["company_id"], "acme");
  EXPECT_EQ(rows[0]["fiscal_year"], 2024);
  EXPECT_EQ(rows[0]["closing_transaction_id"], closing);
  // In the file's own order.
  const auto manifest =
      nlohmann::ordered_json::parse(std::string(entry(zip, "manifest.json")["text"]));
  // ordered_json is needed because the plain json type sorts its keys by name and would hide the
  // order written. The manifest does not count company.json, so transaction_lines, entry 12 of the
  // archive, is table 11 here.
  std::vector<std::string> order;
  for (const auto& [table, n] : manifest["row_counts"].items()) order.push_back(table);
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(order.size(), 14u);
  EXPECT_EQ(order[11], "transaction_lines");
  EXPECT_EQ(order[12], "closed_years");
  EXPECT_EQ(manifest["row_counts"]["closed_years"], 1);
  EXPECT_NE(std::string(entry(zip, "README.txt")["text"])
                .find("\n- transaction_lines.json\n- closed_years.json\n- documents.json\n"),
            std::string::npos);
}

// A document row without an id (the schema lets another writer leave it NULL) fails no reader:
// the full export names it among the documents left out and takes the others, the list of the
// booking's documents answers the others and the log says one was left out.
TEST_F(ExportRoutes, ADocumentWithoutAnIdFailsNoReader) {
  document("d1", 2, "kept.pdf", std::nullopt, "kept bytes");
  // The name is stored but the id is NULL, and the upload time lies after that of d1.
  server_.exec("INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
               "size_bytes, data, uploaded_at) VALUES (NULL, 'acme', 2, 'no-id.pdf', "
               "'application/pdf', 5, 'bytes', datetime('now', '+30 seconds'))");

  auto full = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  ASSERT_EQ(full.status, 200) << full.body;
  json zip = zip_of(full);
  EXPECT_EQ(entry(zip, "documents/d1__kept.pdf")["text"], "kept bytes");
  json manifest = json::parse(std::string(entry(zip, "manifest.json")["text"]));
  // The key is null as well, so the file name is what identifies the document to a reader.
  EXPECT_EQ(manifest["documents_left_out"],
            json::parse(R"([{"key":null,"file_name":"no-id.pdf","reason":"the document has no id"}])"));
  // Both rows count: the one without an id is still exported as a row, and only its bytes are left
  // out.
  EXPECT_EQ(manifest["row_counts"]["documents"], 2);

  // Set up after the full export, so the single warning expected below can come only from the
  // list.
  testing::LogCapture log("korvanta::documents", spdlog::level::warn);
  auto list = server_.get("/api/v1/documents?company_id=acme&transaction_id=2", keeper_);
  ASSERT_EQ(list.status, 200) << list.body;
  json items = json::parse(list.body)["items"];
  ASSERT_EQ(items.size(), 1u) << list.body;
  EXPECT_EQ(items[0]["id"], "d1");
  ASSERT_EQ(log.at(spdlog::level::warn).size(), 1u);
  EXPECT_EQ(log.at(spdlog::level::warn)[0].text,
            "1 documents of company acme left out of the list: they have no id");
  // The list of the whole company leaves the row out too, not just the list of one booking.
  EXPECT_EQ(json::parse(server_.get("/api/v1/documents?company_id=acme", keeper_).body)["items"]
                .size(),
            1u);
}

// Each table's file keeps the bytes the export wrote when it built the table's JSON in one
// statement: that statement, run here on the same rows in rowid order, gives the very same text,
// for texts with quotes, escapes and non-ASCII letters, numbers, NULLs and empty tables alike.
TEST_F(ExportRoutes, FullExportTablesKeepTheirBytes) {
  // R1 is stored before R0, so rowid order differs from the order of the ids. The texts hold what
  // JSON must escape (quotes, a backslash, a tab, a newline) beside a letter that stays as UTF-8.
  server_.exec("INSERT INTO relations (company_id, id, name, contact, email) VALUES ('acme', "
               "'R1', 'Caf\xC3\xA9 \"De Hoek\" \\ zn', NULL, 'a@b.nl'), ('acme', 'R0', "
               "'Tab\there\nnext', 'Jan', NULL)");
  server_.exec("INSERT INTO exchange_rates (date, from_currency, to_currency, rate) VALUES "
               "('2024-01-02', 'USD', 'EUR', '0.91')");
  // Thirty more bookings with two lines each, for files of more than a few rows.
  for (int id = 10; id < 40; ++id)
    booking(id, {{"1000", std::to_string(id) + ".05", "Debit"},
                 {"8000", std::to_string(id) + ".05", "Credit"}});
  setting("acme", "smtp_password", "geheim");
  setting("acme", "company_name", "Acme \xE2\x82\xAC");
  // The rows of the first bookings change after later ones are stored, so that the table's
  // rowid order is no longer that of any key.
  server_.exec("DELETE FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = 1");
  server_.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
               "effective_date, description, amount, debit_credit) VALUES ('acme', 1, 2, "
               "'8000', '2024-01-01', 'r', '7.00', 'Credit'), ('acme', 1, 1, '1000', "
               "'2024-01-01', 'r', '7.00', 'Debit')");

  auto r = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json zip = zip_of(r);
  int compared = 0;
  for (const auto& e : zip["entries"]) {
    const std::string name = e["name"];
    // Skips what is not a table: the documents, which have a slash in their name, the README, and
    // the two JSON files put together from other data.
    if (name.find('/') != std::string::npos || !name.ends_with(".json") ||
        name == "company.json" || name == "manifest.json")
      continue;
    // Cuts the five characters of ".json", so relations.json gives relations.
    const std::string table = name.substr(0, name.size() - 5);
    // cid is the column's place in the table, so the keys come in the order of the schema. BLOB
    // columns are left out, as the documents table's bytes must not appear in its JSON.
    const auto columns = server_.state().pool.fetch_all(
        "SELECT name FROM pragma_table_info(?1) WHERE upper(type) <> 'BLOB' ORDER BY cid",
        {table});
    ASSERT_TRUE(columns.has_value());
    std::string args;
    bool per_company = false;
    for (const auto& c : *columns) {
      const std::string column(c.text(0).value_or(""));
      per_company = per_company || column == "company_id";
      if (!args.empty()) args += ", ";
      // json_object takes names and values in turn: a column id adds 'id', "id", the first as a
      // text and the second as the column.
      args += "'" + column + "', ";
      // A negative start makes substr count from the end, so the last nine characters of
      // smtp_password are _password and its value becomes NULL. The lengths 9, 4, 6 and 7 must
      // match the endings they are compared with.
      args += table == "settings" && column == "value"
                  ? "CASE WHEN substr(\"key\", -9) = '_password' OR substr(\"key\", -4) = "
                    "'_key' OR substr(\"key\", -6) = '_token' OR substr(\"key\", -7) = "
                    "'_secret' THEN NULL ELSE \"value\" END"
                  : "\"" + column + "\"";
    }
    // A table without a company_id column has no rows of acme to give; its file is expected to be
    // an empty array whatever the table holds.
    std::string expected = "[]";
    // The rows are sorted in the inner select, before json_group_array collects them. COALESCE
    // gives an empty array should the aggregate give NULL.
    if (per_company)
      expected = std::string(
          server_.state()
              .pool
              .fetch_one("SELECT COALESCE(json_group_array(json_object(" + args +
                             ")), '[]') FROM (SELECT * FROM \"" + table +
                             "\" WHERE company_id = 'acme' ORDER BY rowid)")
              ->text(0)
              .value_or(""));
    // Compares the raw text, not the parsed JSON, so spacing, escapes and the order of keys and
    // rows all count.
    EXPECT_EQ(std::string(e["text"]), expected) << table;
    ++compared;
  }
  // Guards the loop itself: if the names changed and tables were skipped, the comparisons would
  // pass without having looked at anything.
  EXPECT_EQ(compared, 31);
  EXPECT_NE(std::string(entry(zip, "relations.json")["text"]).find("Caf\xC3\xA9 \\\"De Hoek"),
            std::string::npos);
}

// Rows of other writers hold no bytes at all, the bytes as a text, or a number: both archives
// carry the first two as stored (an empty entry, the text's bytes) and name the third as left
// out, rather than failing on the row. Bytes above the archive's in-memory size go in, in
// pieces, as they are.
TEST_F(ExportRoutes, DocumentBytesOfOtherWriters) {
  server_.exec("INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
               "size_bytes, data, uploaded_at) VALUES ('n1', 'acme', 2, 'none.pdf', "
               "'application/pdf', 0, NULL, datetime('now')), ('t1', 'acme', 2, 'text.pdf', "
               "'application/pdf', 7, 'as text', datetime('now', '+1 seconds')), ('i1', 'acme', "
               "2, 'number.pdf', 'application/pdf', 2, 42, datetime('now', '+2 seconds'))");
  // 307207 bytes, an odd size so that the last piece is not a full one. The letters run a, h, o,
  // v, c and so on and repeat after 26, so a piece that is lost or out of place shows up as a
  // difference.
  std::string large(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 7 % 26);
  document("b1", 2, "large.pdf", std::nullopt, large);
  
  auto full = server_.get("/api/v1/exports/full?company_id=acme", admin_);
  ASSERT_EQ(full.status, 200) << full.body;
  json zip = zip_of(full);
  EXPECT_EQ(entry(zip, "documents/n1__none.pdf")["text"], "");
  EXPECT_EQ(entry(zip, "documents/t1__text.pdf")["text"], "as text");
  EXPECT_EQ(entry(zip, "documents/b1__large.pdf")["text"], large);
  EXPECT_TRUE(entry(zip, "documents/i1__number.pdf").is_null());
  json manifest = json::parse(std::string(entry(zip, "manifest.json")["text"]));
  // "as text" gives 7 bytes, the NULL row none, and the number is not counted: 7 + 307207 =
  // 307214.
  EXPECT_EQ(manifest["attachments_total_bytes"], 7 + large.size());
  ASSERT_EQ(manifest["documents_left_out"].size(), 1u) << manifest.dump();
  EXPECT_EQ(manifest["documents_left_out"][0]["key"], "i1");
  EXPECT_EQ(manifest["documents_left_out"][0]["file_name"], "number.pdf");
  // Only the start of the reason is fixed; the detail behind it is left open.
  EXPECT_NE(std::string(manifest["documents_left_out"][0]["reason"]).find("document bytes: "),
            std::string::npos);

  auto bundle = server_.get("/api/v1/exports/accountant?company_id=acme&year=2024", keeper_);
  ASSERT_EQ(bundle.status, 200) << bundle.body;
  zip = zip_of(bundle);
  // The bundle names its entries after the booking, 2__none.pdf, where the full export uses the
  // document's id, n1__none.pdf.
  EXPECT_EQ(entry(zip, "documents/2__none.pdf")["text"], "");
  EXPECT_EQ(entry(zip, "documents/2__text.pdf")["text"], "as text");
  EXPECT_EQ(entry(zip, "documents/2__large.pdf")["text"], large);
  EXPECT_NE(std::string(entry(zip, "README.txt")["text"]).find("\n- boeking 2, number.pdf: document bytes: "),
            std::string::npos);

  // An archive that lacks nothing names nothing.
  server_.exec("DELETE FROM documents WHERE id = 'i1'");
  // The key itself must be gone once the number row is deleted; an empty list would fail too.
  manifest = json::parse(std::string(
      entry(zip_of(server_.get("/api/v1/exports/full?company_id=acme", admin_)), "manifest.json")
          ["text"]));
  EXPECT_FALSE(manifest.contains("documents_left_out"));
}

// Every archive route takes a ticket of the one build share before it reads anything: at most
// two builds at once, one per caller (an API key counting as its user); past it 503 error.busy
// with Retry-After, and the ticket goes with the answer.
TEST_F(ExportRoutes, ArchiveBuildsTakeATicketOfTheShare) {
  // The mail route can only end in a 200 with a server that takes the mail and an address to send
  // to.
  testing::SmtpServer mail({});
  setting("default", "smtp_host", "127.0.0.1");
  setting("default", "smtp_port", std::to_string(mail.port()));
  setting("default", "smtp_tls", "none");
  setting("acme", "accountant_email", "accountant@example.nl");
  const testing::Caller key = server_.api_key(keeper_id_, "acme");
  // user is the id whose place the request takes. For the API key it is the keeper's, since the
  // key has no place of its own. The pointers refer to members and to a local that outlive the
  // loop.
  struct Case {
    const char* method;
    std::string path, body;
    const testing::Caller* caller;
    const std::string* user;
  };
  const json bulk = {{"company_ids", {"acme"}}, {"fiscal_year", 2024}};
  const Case cases[] = {
      {"GET", "/api/v1/exports/accountant?company_id=acme&year=2024", "", &keeper_, &keeper_id_},
      {"GET", "/api/v1/exports/accountant?company_id=acme&year=2024", "", &key, &keeper_id_},
      {"POST", "/api/v1/exports/accountant/email?company_id=acme",
       R"({"company_id":"acme","year":2024,"include_attachments":false})", &keeper_, &keeper_id_},
      {"GET", "/api/v1/exports/full?company_id=acme", "", &admin_, &admin_id_},
      {"GET", "/api/v1/xaf/export?company_id=acme&year=2024", "", &key, &keeper_id_},
      {"POST", "/api/v1/workbench/bulk-jaarrekening?company_id=acme", bulk.dump(), &admin_,
       &admin_id_},
  };
  for (const auto& c : cases) {
    // Sends the same request afresh at each call, three times per case: with the share full, with
    // the caller's own place taken, and with both free.
    const auto ask = [&] { return server_.request(c.method, c.path, *c.caller, c.body); };
    const auto refused = [&](const testing::RawResponse& r, const char* why) {
      EXPECT_EQ(r.status, 503) << c.path << " " << why << " " << r.body;
      EXPECT_EQ(r.get("retry-after"), "10") << c.path;
      EXPECT_EQ(json::parse(r.body)["error_key"], "error.busy") << c.path;
    };
    {
      // Neither name is the caller's, so the refusal can come only from the total of two. The
      // tickets are given back at the closing brace.
      auto one = state::start_archive_build("another caller");
      auto two = state::start_archive_build("a third caller");
      // Without both tickets the request would not be refused for the reason tested, so the test
      // stops here.
      ASSERT_TRUE(one && two);
      refused(ask(), "the share is taken");
    }
    {
      // One of the two places is still free, so this refusal comes from the limit per caller. In
      // the cases with the API key the ticket is held under the user's id, which shows that the
      // two count as one.
      auto own = state::start_archive_build(*c.user);
      ASSERT_TRUE(own);
      refused(ask(), "the caller's part is taken");
      // Another caller still builds beside it.
      auto other = state::start_archive_build("another caller");
      EXPECT_TRUE(other) << c.path;
    }
    // Both tickets from the blocks above are gone by now, and the refused requests must not have
    // kept any.
    auto built = ask();
    EXPECT_EQ(built.status, 200) << c.path << " " << built.body;
    // The route gave its ticket back with its answer: both places are free again.
    auto one = state::start_archive_build(*c.user);
    auto two = state::start_archive_build("another caller");
    // These two are released at the end of the round, so the next case starts with an empty share.
    EXPECT_TRUE(one && two) << c.path;
  }
}

TEST_F(ExportRoutes, CsvLists) {
  // Values that break careless CSV: the separator, quotes, a line break inside a field, and spaces
  // at both ends.
  server_.exec("INSERT INTO relations (company_id, id, name, contact, tax_registration_country, "
               "street_address_street) VALUES ('acme', 'R1', 'Jansen; \"de\" Bakker', NULL, 'NL', "
               "'Straat 1\nachterom'), ('acme', 'R2', ' spatie, komma ', 'Piet', 'BE', '')");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate) VALUES "
               "('acme', 'H', 'Hoog', '21.00')");
  // The lines are JSON text. Three elements with white space behind them must count as 3, while an
  // object instead of an array counts as 0 and does not fail the list.
  server_.exec("INSERT INTO booking_templates (id, company_id, name, journal_id, lines, "
               "is_recurring) VALUES ('t1', 'acme', 'Huur', 'M', '[{}, {}, {}] \n', 1), "
               "('t2', 'acme', 'Leeg', 'M', '{\"a\": 1}', 0)");
  // Stored out of order on purpose, so that the order checked below must come from the route.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date) VALUES ('acme', 2024, 2, 'P2', '2024-02-01', '2024-02-29'), "
               "('acme', 2025, 1, 'P1', '2025-01-01', '2025-01-31'), ('acme', 2024, 1, 'P1', "
               "'2024-01-01', '2024-01-31')");
  // Returns the parsed rows with the headings as row 0, after checking what the lists have in
  // common: a byte order mark and plain newlines at the line ends.
  auto list = [&](const std::string& path) {
    auto r = server_.get("/api/v1/exports/csv/" + path + "?company_id=acme", keeper_);
    EXPECT_EQ(r.status, 200) << path << r.body;
    EXPECT_EQ(r.get("content-type"), "text/csv; charset=utf-8");
    json csv = inspect("csv", r.body, dir_.path());
    EXPECT_TRUE(csv["bom"]) << path;
    EXPECT_FALSE(csv["crlf"]) << path;
    return csv["rows"];
  };
  json relations = list("relations");
  // The headings and two relations. The line break in the street did not start a new row.
  ASSERT_EQ(relations.size(), 3u);
  EXPECT_EQ(relations[0][1], "naam");
  EXPECT_EQ(relations[1][1], "Jansen; \"de\" Bakker");
  EXPECT_EQ(relations[1][9], "Straat 1\nachterom");
  // The spaces at both ends are data and stay.
  EXPECT_EQ(relations[2][1], " spatie, komma ");
  // Columns that have no value come out as empty fields, not as the word null.
  EXPECT_EQ(list("vat-codes")[1], json({"H", "Hoog", "21.00", "", ""}));
  json templates = list("templates");
  EXPECT_EQ(templates[1], json({"t1", "Huur", "", "M", "3", "ja", "", ""}));
  EXPECT_EQ(templates[2][4], "0");
  json periods = list("periods");
  // The latest year comes first, but within 2024 period 1 comes before period 2.
  EXPECT_EQ(periods[1][0], "2025");
  EXPECT_EQ(periods[2][1], "1");
  EXPECT_EQ(periods[3][1], "2");
  // Open to the member without the export right, unlike the relations below. The currencies do not
  // depend on a company: the same bytes come without company_id.
  auto currencies = server_.get("/api/v1/exports/csv/currencies?company_id=acme", klant_);
  EXPECT_EQ(currencies.status, 200);
  EXPECT_EQ(currencies.body, server_.get("/api/v1/exports/csv/currencies", admin_).body);
  EXPECT_EQ(json::parse(server_.get("/api/v1/exports/csv/relations?company_id=acme", klant_).body)
                ["error_key"],
            "error.permission_denied");
  // Looks at the bytes themselves, as the parsed rows no longer show the quoting: the field is
  // quoted, quotes within it are doubled, and empty fields leave two separators side by side.
  auto raw = server_.get("/api/v1/exports/csv/relations?company_id=acme", keeper_);
  EXPECT_NE(raw.body.find("\"Jansen; \"\"de\"\" Bakker\""), std::string::npos);
  EXPECT_NE(raw.body.find(";;"), std::string::npos);
}

}  // namespace
}  // namespace korvanta
