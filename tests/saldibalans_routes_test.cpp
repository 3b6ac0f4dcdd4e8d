// The trial-balance import over real HTTP: a workbook uploaded as a multipart form, the options
// part, the proposal with its closing lines, the parse faults answered with 200 and the
// refusals of the upload and the company guard.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/date.h"
#include "core/xml_reader_forms_test.h"
#include "core/xml_scan.h"
#include "app/testing/server.h"
#include "testing/workbook.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

const std::string kFormType = "multipart/form-data; boundary=sb-boundary";

struct Part {
  std::string name, data;
};

std::string form(const std::vector<Part>& parts) {
  std::string out;
  for (const auto& p : parts)
    out += "--sb-boundary\r\nContent-Disposition: form-data; name=\"" + p.name +
           "\"; filename=\"brugstaat.xlsx\"\r\n\r\n" + p.data + "\r\n";
  return out + "--sb-boundary--\r\n";
}

// Column C: accounts; D: correction of the opening balance; E: accruals; F: annual accounts.
std::string trial_balance(const std::string& title, const std::string& extra_row = "") {
  return testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws["C1"] = ")PY" + title + R"PY("
ws.append([])
ws["C3"] = "Rekening"; ws["D3"] = "Correctie beginbalans"; ws["E3"] = "VJP's"; ws["F3"] = "Jaarrekening"
ws["C4"] = "1000 Kas"; ws["D4"] = 100; ws["E4"] = "12,50"; ws["F4"] = 5
ws["C5"] = "1100 Bank"; ws["D5"] = -40; ws["E5"] = "-12,50"
ws["C6"] = "1200 Debiteuren"; ws["D6"] = 0
ws["C7"] = "1300 Crediteuren"
)PY" + extra_row + R"PY(
wb.save(out)
)PY");
}

class SaldibalansRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A bv");
    bookkeeper_ = server_.login(server_.add_user("boekhouder", "default", "Boekhouder"));
    outsider_ = server_.login(server_.add_user("alleen_a", "A", "Boekhouder"));
  }
  testing::RawResponse upload(const std::vector<Part>& parts, const testing::Caller& who) {
    return server_.request("POST", "/api/v1/journals/parse-saldibalans", who,
                           form(parts), kFormType);
  }
  json upload_ok(const std::vector<Part>& parts) {
    auto r = upload(parts, bookkeeper_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }

  testing::TestServer server_;
  testing::Caller bookkeeper_, outsider_;
};

TEST_F(SaldibalansRoutes, ProposesBothBookingsWithClosingLines) {
  auto a = upload_ok({{"file", trial_balance("Brugstaat boekjaar 2024")}});
  EXPECT_EQ(a["status"], "ok");
  EXPECT_EQ(a["fiscal_year"], 2024);
  EXPECT_EQ(a["columns"].dump(),
            R"({"account_col":0,"interne_col":null,"correctie_begin_col":1,"vjp_col":2,"jaarrekening_col":3,"header_row":2})");
  ASSERT_EQ(a["rows"].size(), 4u);
  EXPECT_EQ(a["rows"][0].dump(),
            R"({"source_row":4,"account_id":"1000","description":"Kas","interne":null,"correctie_begin":"100.00","vjp":"12.50","jaarrekening":"5.00"})");
  EXPECT_EQ(a["rows"][3]["correctie_begin"], nullptr);
  ASSERT_EQ(a["proposal"]["entries"].size(), 2u);
  // The accruals sum to zero: their booking needs no closing line and gives no warning.
  EXPECT_EQ(a["proposal"]["entries"][1]["description"], "VJP's 2024");
  EXPECT_EQ(a["proposal"]["entries"][1]["date"], "2024-12-31");
  EXPECT_EQ(a["proposal"]["entries"][1]["lines"].size(), 2u);
  const auto& corr = a["proposal"]["entries"][0];
  EXPECT_EQ(corr.dump(),
            R"J({"journal_id":"MEMO","date":"2024-01-01","description":"Correctie beginbalans 2024","lines":[)J"
            R"J({"account_id":"1000","debit":"100.00","credit":null,"description":"Correctie beginbalans 2024 (Kas)"},)J"
            R"J({"account_id":"1100","debit":null,"credit":"40.00","description":"Correctie beginbalans 2024 (Bank)"},)J"
            R"J({"account_id":"99997","debit":null,"credit":"60.00","description":"Correctie beginbalans 2024 (sluitpost)"}]})J");
  EXPECT_EQ(a["proposal"]["warnings"].dump(),
            R"(["Kolom 'correctie beginbalans' had een delta van 60.00; automatisch sluitpost toegevoegd op 99997."])");
  EXPECT_EQ(a["warnings"].dump(), "[]");
  EXPECT_EQ(a["config"].dump(),
            R"({"fiscal_year":2024,"tegen_rek_correctie":"99997","tegen_rek_vjp":"99998","date_correctie":"2024-01-01","date_vjp":"2024-12-31","include_correctie":true,"include_vjp":true})");
}

TEST_F(SaldibalansRoutes, OptionsPartDecidesYearJournalDatesAndColumns) {
  // The accruals taken from the annual-accounts column, the counter-account already present.
  const std::string config =
      R"({"fiscal_year": 2023, "journal_id": "  ", "date_correctie": "", "tegen_rek_vjp": "1000",
          "vjp_col_override": 3, "include_correctie": false})";
  auto a = upload_ok({{"config", "   "}, {"file", "not a workbook"},
                      {"file", trial_balance("Brugstaat 2024")}, {"config", config}, {"note", "x"}});
  EXPECT_EQ(a["fiscal_year"], 2024);
  EXPECT_EQ(a["config"].dump(),
            R"({"fiscal_year":2023,"tegen_rek_correctie":"99997","tegen_rek_vjp":"1000","date_correctie":"","date_vjp":"2023-12-31","include_correctie":false,"include_vjp":true})");
  ASSERT_EQ(a["proposal"]["entries"].size(), 1u);
  const auto& vjp = a["proposal"]["entries"][0];
  EXPECT_EQ(vjp["journal_id"], "MEMO");
  EXPECT_EQ(vjp["date"], "2023-12-31");
  EXPECT_EQ(vjp["description"], "VJP's 2023");
  ASSERT_EQ(vjp["lines"].size(), 1u);  // no closing line on an account the booking already has
  EXPECT_EQ(a["proposal"]["warnings"].dump(),
            R"(["Kolom 'vjp's' is niet in balans (delta: 5.00) ondanks dat sluitrekening 1000 al voorkomt — controleer de bron."])");

  // Without options and without a year in the sheet: last calendar year.
  auto b = upload_ok({{"file", trial_balance("Brugstaat")}});
  EXPECT_EQ(b["fiscal_year"], nullptr);
  const int last_year = core::today_local().year() - 1;
  EXPECT_EQ(b["config"]["fiscal_year"], last_year);
  EXPECT_EQ(b["proposal"]["entries"][0]["date"], std::to_string(last_year) + "-01-01");
}

TEST_F(SaldibalansRoutes, FaultsOfTheUploadAndTheWorkbook) {
  auto no_year = upload_ok({{"file", trial_balance("x")}, {"config", "{}"}});
  EXPECT_EQ(no_year["status"], "parse_error");
  EXPECT_TRUE(no_year["error"].get<std::string>().starts_with("invalid config json: ")) << no_year;
  EXPECT_NE(no_year["error"].get<std::string>().find("fiscal_year"), std::string::npos) << no_year;

  auto xls = upload_ok({{"file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')}});
  EXPECT_EQ(xls["status"], "parse_error");
  EXPECT_TRUE(xls["error"].get<std::string>().starts_with("kan xlsx niet openen: ")) << xls;
  EXPECT_EQ(xls.size(), 2u);

  auto no_file = upload({{"config", R"({"fiscal_year": 2024})"}}, bookkeeper_);
  EXPECT_EQ(no_file.status, 400);
  EXPECT_NE(no_file.body.find("error.no_file_uploaded"), std::string::npos) << no_file.body;

  auto bad_config = upload({{"file", "x"}, {"config", "\xFF\xFE"}}, bookkeeper_);
  EXPECT_EQ(bad_config.status, 400);
  EXPECT_NE(bad_config.body.find("read config: "), std::string::npos) << bad_config.body;

  auto broken = server_.request("POST", "/api/v1/journals/parse-saldibalans", bookkeeper_,
                                "--sb-boundary\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc",
                                kFormType);
  EXPECT_EQ(broken.status, 400);
  EXPECT_NE(broken.body.find("multipart: "), std::string::npos) << broken.body;

  auto too_big = upload({{"file", std::string(2 * 1024 * 1024 + 10, 'x')}}, bookkeeper_);
  EXPECT_EQ(too_big.status, 400) << too_big.body;

  auto not_a_form = server_.request("POST", "/api/v1/journals/parse-saldibalans", bookkeeper_, "{}");
  EXPECT_EQ(not_a_form.status, 400);
}

// The trial balance with `form`, a Python expression of the helpers below, after the start tag
// of its workbook part: `root` is the number of namespace declarations that tag carries itself.
std::string trial_balance_with_workbook_part(const std::string& form) {
  return testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws["C1"] = "Brugstaat 2024"
ws["C3"] = "Rekening"; ws["D3"] = "Correctie beginbalans"; ws["F3"] = "Jaarrekening"
ws["C4"] = "1000 Kas"; ws["D4"] = 100; ws["F4"] = 5
ws["C5"] = "1100 Bank"; ws["D5"] = -40
wb.save(out)
BOUND = )PY" + std::to_string(core::kMaxXmlNamespacesInScope) + R"PY(

def decls(first, n):
    return "".join(' xmlns:p%d="urn:p%d"' % (k, k) for k in range(first, first + n))

def nested(levels, in_scope, size):
    tags, k = "", 0
    for l in range(levels):
        here = in_scope // levels + (1 if l < in_scope % levels else 0)
        tags += "<w" + decls(k, here) + ">"
        k += here
    return tags + "<p0:e/>" * (size // 7) + "</w>" * levels

def siblings(n, per):
    return ("<s" + decls(0, per) + "><p0:e/></s>") * n

def edit(text):
    start = text.index("<workbook")
    end = text.index(">", start) + 1
    root = len(re.findall(r"\sxmlns(:[A-Za-z0-9_]+)?\s*=", text[start:end]))
    return text[:end] + ()PY" + form + R"PY() + text[end:]

patch(out, {"xl/workbook.xml": edit})
)PY");
}

// A workbook part of nested tags of 250 namespace declarations each ahead of 1 MiB of elements
// of the outermost prefix, the form each of whose elements libxml2 would look up through all of
// them, is refused before it is parsed; with one declaration in scope below the bound, or with
// siblings that each declare the bound's worth again, the trial balance reads as without them.
TEST_F(SaldibalansRoutes, NamespaceDeclarationsInScopeOfTheWorkbookPart) {
  const json plain = upload_ok({{"file", trial_balance_with_workbook_part("''")}});
  ASSERT_EQ(plain["status"], "ok") << plain;
  ASSERT_EQ(plain["rows"].size(), 2u) << plain;
  const auto hostile = upload_ok(
      {{"file", trial_balance_with_workbook_part("nested(64, 64 * 250, 1 << 20)")}});
  EXPECT_EQ(hostile["status"], "parse_error") << hostile;
  EXPECT_EQ(hostile["error"], "kan xlsx niet openen: xl/workbook.xml: " +
                                  std::string(core::testing::kNamespacesInScope))
      << hostile;
  for (const std::string form : {"nested(5, BOUND - 1 - root, 1 << 20)", "siblings(200, BOUND - root)"})
    EXPECT_EQ(upload_ok({{"file", trial_balance_with_workbook_part(form)}}), plain) << form;
}

TEST_F(SaldibalansRoutes, TheCallerNeedsTheCompanyTheRequestNames) {
  server_.add_company("B", "B bv");
  const std::string book = trial_balance("Brugstaat 2024");
  const struct {
    std::string target;
    const testing::Caller* who;
    int status;
  } cases[] = {
      {"", &outsider_, 403},              // no company named: default, which A's user lacks
      {"?company_id=A", &outsider_, 200},
      {"?company_id=B", &outsider_, 403},
      {"?company_id=A", &bookkeeper_, 403},
      {"?company_id=default", &bookkeeper_, 200},
  };
  for (const auto& c : cases) {
    auto r = server_.request("POST", "/api/v1/journals/parse-saldibalans" + c.target, *c.who,
                             form({{"file", book}}), kFormType);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
  }
  EXPECT_EQ(upload({{"file", book}}, {}).status, 401);
}

}  // namespace
}  // namespace korvanta
