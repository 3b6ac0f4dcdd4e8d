/*
 * Seeds a running test server with one company that can issue invoices and talks to it over HTTP.
 * SetUp stores the company's details, accounts, VAT codes, journals and customer and logs in both
 * callers; the other fixture methods lean on those rows and callers. A test stores a booking with
 * book(), whose returned number invoice() then puts in its request. Uploads run from Part values
 * through form(), which builds the multipart body, to upload(), which posts it with the matching
 * content type.
 */
#pragma once
// What the e-invoice tests over HTTP share: a company with the accounts, VAT codes, journals
// and a customer its invoices need, two callers, bookings stored as the booking service stores
// them, and the download and upload calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "einvoice_checks.h"
#include "db/settings_store.h"
#include "testing/bookings.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta::einvoice_tests {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;
using testing::fatal_asserts;

// The official schemas, rule sets and examples, unmodified copies kept with the tests.
inline fs::path validators() { return testing::source_dir() / "tests/fixtures/validators"; }

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes as
// stored, which matters where texts are compared exactly.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a command started next reads them. An existing file is replaced.
inline void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Zero means the command succeeded. On POSIX another value is a wait status, not the plain exit
// code, so compare it with zero.
inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }


// form() writes this between the parts and kFormType announces it, so the two must agree. It must
// not occur inside a part's data, or the body would be cut there.
inline const std::string kBoundary = "ubl-b0undary";
inline const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

// Without file_name the header carries no filename, which makes the part an ordinary form field
// rather than a file.
struct Part {
  std::string name;
  std::optional<std::string> file_name;
  std::string data;
};

// A boundary line opens each part, a blank line ends its headers, and a boundary with two trailing
// hyphens closes the body. An empty list gives just that closing line. Names go in unescaped, so
// they must hold no double quote.
inline std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"" + p.name + "\"";
    if (p.file_name) body += "; filename=\"" + *p.file_name + "\"";
    body += "\r\ncontent-type: application/xml\r\n\r\n" + p.data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

struct Line {
  std::string account, amount, side;
  std::optional<std::string> relation = std::nullopt, invoice_ref = std::nullopt;
};

class EInvoices : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("acme", "Acme B.V.");
    exec("UPDATE companies SET tax_ident = 'NL001234567B01', street = 'Dorpsstraat 1', "
         "city = 'Utrecht', postal_code = '3511 AA' WHERE id = 'acme'");
    ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "company_kvk", "12345678"));
    ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "company_iban", "NL91ABNA0417164300"));
    for (const auto& [id, type] :
         std::map<std::string, std::string>{{"8000", "ProfitLoss"}, {"8100", "ProfitLoss"},
                                            {"4000", "ProfitLoss"}, {"1300", "Balance"},
                                            {"1600", "Balance"}, {"1610", "Balance"},
                                            {"1620", "Balance"}})
      exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
           "VALUES ('acme', ?1, ?1, ?2)",
           {id, type});
    // X21 and X9 share account 1620, so that account alone does not tell the rate; H21 and L9 have
    // one each.
    for (const auto& [id, rate, account] :
         {std::tuple{"H21", "21", "1600"}, std::tuple{"L9", "9", "1610"},
          std::tuple{"X21", "21", "1620"}, std::tuple{"X9", "9", "1620"}})
      exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
           "VALUES ('acme', ?1, ?1, ?2, ?3)",
           {id, rate, account});
    for (const auto& [id, type] : {std::pair{"VK", "Sales"}, std::pair{"INKOOP", "Purchase"},
                                   std::pair{"MEM", "Memorial"}})
      exec("INSERT INTO journals (company_id, id, description, journal_type) "
           "VALUES ('acme', ?1, ?1, ?2)",
           {id, type});
    exec("INSERT INTO relations (company_id, id, name, commerce_nr, tax_ident, "
         "street_address_street, street_address_city, street_address_postal_code) VALUES "
         "('acme', 'R1', 'Jansen B.V.', '87654321', 'NL009876543B01', 'Kerkweg 2', 'Zeist', "
         "'3701 AB')");
    keeper_ = server_.login(server_.add_user("keeper", "acme", "Boekhouder"));
    client_ = server_.login(server_.add_user("client", "acme", "Klant"));
  }

  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }

  // A booking stored as the booking service stores it; answers its number.
  std::int64_t book(const std::string& journal, const std::string& description,
                    const std::vector<Line>& lines,
                    std::optional<std::int64_t> reverses = std::nullopt) {
    // Counts up before use: the first booking is 1, the next 2. GoogleTest makes a new fixture per
    // test, so the numbering starts again there.
    const std::int64_t id = ++last_id_;
    testing::SeedBooking b{.company = "acme", .id = id, .journal = journal, .date = "2025-01-31",
                           .description = description, .reverses = reverses};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation, .invoice_ref = l.invoice_ref,
                         .description = ""});
    testing::seed_booking(server_.pool(), b);
    return id;
  }

  // route goes between the path and the query and must bring its own leading slash; left empty,
  // the base route is asked.
  RawResponse invoice(std::int64_t id, const Caller& caller, const std::string& route = "") {
    return server_.get("/api/v1/ubl" + route + "?company_id=acme&id=" + std::to_string(id),
                       caller);
  }

  // company changes only the query, so a caller can be made to upload for a company other than
  // acme.
  RawResponse upload(const std::vector<Part>& parts, const Caller& caller,
                     const std::string& company = "acme") {
    return server_.request("POST", "/api/v1/peppol/upload?company_id=" + company, caller,
                           form(parts), kFormType);
  }
  RawResponse upload_file(const std::string& xml, const std::string& name = "invoice.xml") {
    return upload({{"file", name, xml}}, keeper_);
  }

  TestServer server_;
  Caller keeper_, client_;
  std::int64_t last_id_ = 0;
};


}  // namespace korvanta::einvoice_tests
