// The workbench's bulk annual-report archive over real HTTP on a real database file, read back
// with Python's zipfile and poppler: entry names, times, modes and order, the summary, the
// companies skipped or failed, the guards and the limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "pdf/pdf_reading_test.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

using nlohmann::json;
using pdf::test_reading::run;
using testing::Caller;
using testing::RawResponse;

// Three callers with different reach share one server: the keeper works in A and B, the client has
// the Klant role in A, and the administrator belongs to the default company. The tests send the
// same request as each of them and compare what comes back.
class WorkbenchArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"A", "B", "C", "x/y:z", "F"})
      server_.add_company(id, std::string("Klant ") + id);
    // Inserted by hand to set is_scenario, which makes the archive skip S with the reason
    // "scenario".
    server_.exec("INSERT INTO companies (id, name, is_scenario) VALUES ('S', 'Scenario', 1)");
    const std::string keeper = server_.add_user("keeper", "A", "Boekhouder");
    // The keeper was added to A; B takes two more rows, the membership and the group. The group is
    // looked up by name within B, since each company has its own Boekhouder row.
    server_.exec("INSERT INTO user_companies (user_id, company_id) VALUES (?1, 'B')", {keeper});
    server_.exec(
        "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'B', ?1, id FROM groups "
        "WHERE company_id = 'B' AND name = 'Boekhouder'",
        {keeper});
    keeper_ = server_.login(keeper);
    client_ = server_.login(server_.add_user("client", "A", "Klant"));
    admin_ = server_.login(server_.add_user("boss", "default", "Admin"));
  }

  // The ids go in as raw JSON so that a test can send an empty list, a repeated id or an unknown
  // one. The company in the query stays A whatever the body asks for.
  RawResponse bulk(const json& ids, const Caller& who, int year = 2024) {
    const json body = {{"company_ids", ids}, {"fiscal_year", year}};
    return server_.request("POST", "/api/v1/workbench/bulk-jaarrekening?company_id=A", who,
                           body.dump());
  }
  // Joins the details of all bulk entries with ';', so one comparison checks both their text and
  // their number.
  std::string audit_details() {
    auto row = server_.pool().fetch_optional(
        "SELECT group_concat(details, ';') FROM audit_log WHERE action = 'bulk_jaarrekening'");
    // An aggregate over no rows still returns one row, holding NULL; that is the "no audit entry"
    // case and becomes "".
    if (!row || !*row || (*row)->is_null(0)) return "";
    return *(*row)->text(0);
  }
  // The entries as Python's zipfile reads them; their bytes are written to dir/0, dir/1, ...
  json entries(const std::string& archive, const testing::TempDir& dir) {
    // The caller owns the directory because the unpacked entries are read again after this
    // returns, as pdfinfo does with dir/1.
    const auto file = dir.file("archive.zip");
    testing::write_file(file, archive);
    return json::parse(run("/usr/bin/python3 '" +
                           (testing::source_dir() / "tests/tools/archive_inspect.py").string() +
                           "' '" + file + "' '" + dir.path().string() + "'"));
  }

  testing::TestServer server_;
  Caller keeper_, client_, admin_;
};

// The six ids cover each outcome in one request: packed, failed while being made, packed under an
// altered name, skipped as a scenario, skipped as unknown, and failed as a repeat.
TEST_F(WorkbenchArchive, PacksOneReportPerCompanyAndASummary) {
  // A stored asset whose term is no number: that company's report fails, the others do not.
  server_.exec(
      "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, "
      "depreciation_years) VALUES ('fa', 'F', 'Bus', '2024-01-01', '100', 'vijf')");
  auto r = bulk({"A", "F", "x/y:z", "S", "nope", "A"}, admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/zip");
  EXPECT_EQ(r.get("content-disposition"), "attachment; filename=\"jaarrekeningen-2024.zip\"");

  testing::TempDir dir;
  const json e = entries(r.body, dir);
  // Two reports and the summary; the failed and skipped ids leave no entry behind.
  ASSERT_EQ(e.size(), 3u) << e.dump();
  std::vector<std::string> names;
  for (const auto& entry : e) {
    names.push_back(entry["name"]);
    // The earliest time a zip entry can hold, so the entries do not carry the moment of packing.
    EXPECT_EQ(entry["date_time"], json::array({1980, 1, 1, 0, 0, 0})) << entry["name"];
    EXPECT_EQ(entry["compress_type"], 8) << entry["name"];  // deflate
    // Octal: a regular file, readable by everyone and writable by its owner.
    EXPECT_EQ(entry["mode"], 0100644) << entry["name"];
  }
  // The slash and the colon of x/y:z each become an underscore, so the id cannot make a folder in
  // the archive. The summary comes after the reports.
  EXPECT_EQ(names, (std::vector<std::string>{"jaarrekening-2024-A.pdf",
                                             "jaarrekening-2024-x_y_z.pdf", "_summary.json"}));
  // Entry 1 is the report of x/y:z. Its title keeps the company's name as stored; the replacement
  // of characters touches the file name alone.
  const std::string info = run("pdfinfo '" + (dir.path() / "1").string() + "'");
  EXPECT_NE(info.find("Title:           Jaarrekening 2024 — Klant x/y:z\n"), std::string::npos)
      << info;

  const std::string summary_text = e[2]["text"];
  // Members in their order, two-space indentation, one member a line.
  const auto summary = nlohmann::ordered_json::parse(summary_text);
  // An ordered_json keeps the members as they were read, so dumping it gives back the same text
  // only if the layout matches; a plain json would sort the keys first.
  EXPECT_EQ(summary.dump(2), summary_text);
  // The fraction of a second may be absent, and the offset has to be written +00:00, not Z.
  EXPECT_TRUE(std::regex_match(summary["generated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?\+00:00)")))
      << summary["generated_at"];
  EXPECT_EQ(summary_text.find("{\n  \"fiscal_year\": 2024,\n  \"generated_at\": "), 0u);
  // One item per id in the order of the request, repeats included. The second A fails with
  // "zip-entry" instead of adding another jaarrekening-2024-A.pdf. The sizes are taken from the
  // entries themselves, so the summary must agree with the archive.
  const auto want_items = nlohmann::ordered_json::array({
      {{"company_id", "A"}, {"status", "included"}, {"filename", "jaarrekening-2024-A.pdf"},
       {"bytes", e[0]["file_size"].get<int>()}},
      {{"company_id", "F"}, {"status", "failed"}, {"reason", "error.storage"}},
      {{"company_id", "x/y:z"}, {"status", "included"}, {"filename", "jaarrekening-2024-x_y_z.pdf"},
       {"bytes", e[1]["file_size"].get<int>()}},
      {{"company_id", "S"}, {"status", "skipped"}, {"reason", "scenario"}},
      {{"company_id", "nope"}, {"status", "skipped"}, {"reason", "not_found"}},
      {{"company_id", "A"}, {"status", "failed"}, {"reason", "zip-entry"}},
  });
  EXPECT_EQ(summary["items"], want_items);
  EXPECT_GT(e[0]["file_size"].get<int>(), 1000);
  // The count is that of the ids requested, 6, not of the 2 reports packed.
  EXPECT_EQ(audit_details(), "year=2024 count=6");
}

// Refused requests have to leave the audit log empty; the allowed ones that follow write one entry
// each.
TEST_F(WorkbenchArchive, GuardsAndLimitsComeBeforeAnyReport) {
  struct Case {
    json ids;
    Caller who;
    int status;
    std::string key;
  };
  // One more than the limit; the last id is removed further down to test exactly fifty.
  json fifty_one = json::array();
  for (int i = 0; i < 51; ++i) fifty_one.push_back("n" + std::to_string(i));
  // A role without the permission gets a 400, even for its own company A, while a company out of
  // the caller's reach gets a 403.
  const std::vector<Case> cases = {
      {json::array(), admin_, 400, "error.workbench.no_clients_selected"},
      {fifty_one, admin_, 400, "error.workbench.bulk_limit_exceeded"},
      {{"A"}, client_, 400, "error.permission_denied"},
      // C is outside the keeper's companies: refused although A and B come first.
      {{"A", "B", "C"}, keeper_, 403, "error.access_denied"},
      // For a caller tested against their companies an unknown id ends at the guard.
      {{"A", "nope"}, keeper_, 403, "error.access_denied"},
  };
  for (const auto& c : cases) {
    RawResponse r = bulk(c.ids, c.who);
    EXPECT_EQ(r.status, c.status) << c.ids.dump() << " " << r.body;
    EXPECT_EQ(json::parse(r.body).value("error_key", ""), c.key) << r.body;
  }
  EXPECT_EQ(audit_details(), "");

  // Fifty pass; for an administrator ids of no company are skipped, leaving the summary alone.
  fifty_one.erase(fifty_one.end() - 1);
  // The year is not held to a range: -7 goes into the file name with its sign, which gives the
  // double hyphen, and into the audit entry.
  RawResponse fifty = bulk(fifty_one, admin_, -7);
  ASSERT_EQ(fifty.status, 200) << fifty.body;
  EXPECT_EQ(fifty.get("content-disposition"), "attachment; filename=\"jaarrekeningen--7.zip\"");
  testing::TempDir dir;
  const json e = entries(fifty.body, dir);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["name"], "_summary.json");
  const json summary = json::parse(e[0]["text"].get<std::string>());
  ASSERT_EQ(summary["items"].size(), 50u);
  // The last id asked for is also the last item, so none of the fifty was dropped.
  EXPECT_EQ(summary["items"][49],
            (json{{"company_id", "n49"}, {"status", "skipped"}, {"reason", "not_found"}}));

  // The keeper's two companies together pass the guard that refused the lists with C and "nope".
  RawResponse allowed = bulk({"B", "A"}, keeper_);
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  EXPECT_EQ(audit_details(), "year=-7 count=50;year=2024 count=2");
}

}  // namespace
}  // namespace korvanta
