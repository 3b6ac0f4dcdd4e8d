// The bulk-edit routes over real HTTP on a real database: what a filter selects and the preview
// shows, each action of the apply with its audit entry, the closed-period refusals (one write
// transaction per action), the attachment's size boundary and the margin recomputation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <vector>

#include "app/testing/server.h"
#include "core/encoding.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

struct Line {
  const char* account;
  const char* amount;
  const char* side;
  const char* relation = nullptr;
};

class BulkEditRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    user_ = server_.add_user("boek", "A", "Boekhouder");
    boek_ = server_.login(user_);
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    for (const char* id : {"4000", "4100", "1100", "1510", "1520", "1511", "1521"})
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, ?1, 'Balance')",
                   {id});
    server_.exec(
        "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id, "
        "to_claim_account_id) VALUES ('A', 'H', 'Hoog', '1510', '1520'), ('A', 'L', 'Laag', "
        "'1511', '1521'), ('A', 'C', 'Alleen voorbelasting', NULL, '1520'), ('A', 'N', 'Geen', "
        "NULL, NULL)");
    server_.exec(
        "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
        "start_date, end_date, status) VALUES ('A', 2023, 12, 'December', '2023-12-01', "
        "'2023-12-31', 'Closed'), ('A', 2024, 1, 'Januari', '2024-01-01', '2024-01-31', 'Open')");
    booking("A", 1, "2024-01-10", "MEMO", 2024, 1,
            {{"4000", "100.00", "Debit", "R1"}, {"1100", "100.00", "Credit"}});
    booking("A", 2, "2024-02-20", "BANK", 2024, 2,
            {{"1100", "60.50", "Debit"}, {"4000", "50.00", "Credit"}, {"1510", "10.50", "Credit"}});
    booking("A", 3, "2024-02-20", "MEMO", 2024, 2,
            {{"4100", "10.00", "Debit"}, {"1520", "2.10", "Debit"}, {"1100", "12.10", "Credit"}});
    booking("A", 4, "2023-12-31", "MEMO", 2023, 12,
            {{"4000", "5.00", "Debit"}, {"1520", "1.05", "Debit"}, {"1100", "6.05", "Credit"}});
    booking("A", 5, "0000-06-01", "MEMO", -1, 6, {{"4000", "1", "Debit"}, {"1100", "1", "Credit"}});
    booking("B", 1, "2024-01-10", "MEMO", 2024, 1, {{"4000", "7", "Debit"}, {"1100", "7", "Credit"}});
  }

  void booking(const char* company, int id, const char* date, const char* journal, int year,
               int period, const std::vector<Line>& lines) {
    testing::SeedBooking b{.company = company, .id = id, .journal = journal, .date = date,
                           .description = "Boeking " + std::to_string(id), .period = period,
                           .fiscal_year = year};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation ? std::optional<std::string>(l.relation)
                                                : std::nullopt,
                         .description = ""});
    testing::seed_booking(server_.pool(), b);
  }

  RawResponse send(const std::string& route, json filter, json action, const Caller& who) {
    json body = {{"company_id", "A"}, {"filter", std::move(filter)}, {"action", std::move(action)}};
    return server_.post("/api/v1/bulk-edit/" + route + "?company_id=A", body.dump(), who);
  }
  json ok(const std::string& route, json filter, json action) {
    RawResponse r = send(route, std::move(filter), std::move(action), boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(server_.pool(), sql, params);
  }
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    return row && !row->is_null(0) ? *row->text(0) : std::string("NULL");
  }
  // The lines of company A as "booking/line:account", for comparing whole states.
  std::string lines_state() {
    return text("SELECT group_concat(transaction_id || '/' || line_nr || ':' || account_id, ' ') "
                "FROM (SELECT * FROM transaction_lines WHERE company_id = 'A' ORDER BY "
                "transaction_id, line_nr)");
  }

  TestServer server_;
  std::string user_;
  Caller boek_, klant_;
};

const json kMove = {{"type", "move_account"}, {"new_account_id", "4100"}};

TEST_F(BulkEditRoutes, PreviewCountsAndSamplesTheSelection) {
  struct Case {
    json filter;
    json action;
    std::int64_t tx, lines, closed;
    std::vector<std::int64_t> sample_ids;
  };
  const Case cases[] = {
      {json::object(), kMove, 5, 13, 3, {3, 3, 3, 2, 2, 2, 1, 1, 4, 4, 4, 5, 5}},
      {{{"account_id", "4000"}}, kMove, 4, 4, 1, {2, 1, 4, 5}},
      {{{"date_from", "2024-02-20"}, {"date_to", "2024-02-20"}}, kMove, 2, 6, 0, {3, 3, 3, 2, 2, 2}},
      {{{"relation_id", "R1"}}, kMove, 1, 2, 0, {1, 1}},
      {{{"journal_id", ""}}, kMove, 0, 0, 0, {}},
      {{{"fiscal_year", -1}}, kMove, 1, 2, 0, {5, 5}},
      {{{"journal_id", "BANK"}, {"account_id", "4000"}}, kMove, 1, 1, 0, {2}},
      // The VAT preview shows the lines its apply moves: on the from-code's to-pay and claim
      // accounts where the to-code names one too, whatever account the filter names.
      {json::object(), {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "L"}}, 3, 3, 1, {3, 2, 4}},
      {{{"account_id", "4000"}}, {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "L"}}, 3, 3, 1, {3, 2, 4}},
      // A purchase code has no to-pay account: its claim lines are what moves.
      {json::object(), {{"type", "change_vat_code"}, {"from_vat_code_id", "C"}, {"to_vat_code_id", "L"}}, 2, 2, 1, {3, 4}},
      {json::object(), {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "N"}}, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const json p = ok("preview", c.filter, c.action);
    ASSERT_TRUE(p.is_object()) << c.filter.dump();
    EXPECT_EQ(p.at("transaction_count"), c.tx) << c.filter.dump();
    EXPECT_EQ(p.at("line_count"), c.lines) << c.filter.dump();
    EXPECT_EQ(p.at("closed_period_count"), c.closed) << c.filter.dump();
    std::vector<std::int64_t> ids;
    for (const auto& s : p.at("sample")) ids.push_back(s.at("transaction_id"));
    EXPECT_EQ(ids, c.sample_ids) << c.filter.dump();
  }
  const json all = ok("preview", json::object(), kMove);
  EXPECT_EQ(all.at("sample")[0].dump(),
            json({{"transaction_id", 3}, {"date", "2024-02-20"}, {"journal_id", "MEMO"},
                  {"description", "Boeking 3"}, {"line_account_id", "4100"},
                  {"line_amount", "10.00"}, {"debit_credit", "Debit"}, {"fiscal_year", 2024},
                  {"period_number", 2}, {"period_closed", false}})
                .dump());
  EXPECT_EQ(all.at("sample")[8].at("period_closed"), true);
  EXPECT_EQ(all.at("warnings"), json::array({"warning.bulk_edit.move_account_balance_shift"}));
  EXPECT_EQ(ok("preview", json::object(),
               {{"type", "change_vat_code"}, {"from_vat_code_id", "C"}, {"to_vat_code_id", "L"}})
                .at("warnings"),
            json::array({"warning.bulk_edit.vat_no_rate_change"}));

  // Either code missing refuses the preview as it refuses the apply.
  for (const auto& [from, to, missing] : {std::tuple{"Z", "L", "Z"}, std::tuple{"H", "X", "X"}}) {
    RawResponse r = send("preview", json::object(),
                         {{"type", "change_vat_code"}, {"from_vat_code_id", from}, {"to_vat_code_id", to}},
                         boek_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(json::parse(r.body).at("error_key"), "error.bulk_edit.vat_code_missing");
    EXPECT_EQ(json::parse(r.body).at("error_params"), (json{{"code", missing}}));
  }
  RawResponse r = send("preview", json::object(), {{"type", "rename_everything"}}, boek_);
  EXPECT_EQ(r.status, 422) << r.body;
}

TEST_F(BulkEditRoutes, MoveAccountMovesTheSelectedLinesAndIsAudited) {
  const std::string before = lines_state();
  struct Refusal {
    json filter;
    json action;
    std::string key;
    json params;
    std::string error = {};  // checked when given
  };
  const Refusal refusals[] = {
      // The closed booking 4 has a line on 4000.
      {{{"account_id", "4000"}}, kMove, "error.bulk_edit.closed_periods_blocked", json::object()},
      // The target is checked first, also when nothing is selected.
      {{{"journal_id", "NONE"}}, {{"type", "move_account"}, {"new_account_id", "9999"}},
       "error.bulk_edit.target_account_missing", {{"account_id", "9999"}}},
      // Its claim pair (1520) reaches the closed booking 4: nothing moves.
      {json::object(), {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "L"}},
       "error.bulk_edit.closed_periods_blocked", json::object()},
      // M's to-pay account is not in the chart: no line moves onto it.
      {{{"fiscal_year", 2024}},
       {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "M"}},
       "error.validation", json::object(), "account '1599' does not exist"},
  };
  server_.exec("INSERT INTO vat_codes (company_id, id, description, to_pay_account_id, "
               "to_claim_account_id) VALUES ('A', 'M', 'Missend', '1599', '1521')");
  for (const auto& c : refusals) {
    RawResponse r = send("apply", c.filter, c.action, boek_);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), c.key);
    EXPECT_EQ(json::parse(r.body).at("error_params"), c.params);
    if (!c.error.empty()) {
      EXPECT_EQ(json::parse(r.body).at("error"), c.error);
    }
    EXPECT_EQ(lines_state(), before) << c.action.dump();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'bulk_%'"), 0);

  // Only the lines on 4000 of the selected bookings move.
  json r = ok("apply", {{"account_id", "4000"}, {"fiscal_year", 2024}}, kMove);
  EXPECT_EQ(r.dump(), json({{"status", "applied"}, {"affected_transactions", 2}, {"affected_lines", 2},
                            {"audit_id", nullptr}, {"note", nullptr}})
                          .dump());
  EXPECT_EQ(lines_state(),
            "1/1:4100 1/2:1100 2/1:1100 2/2:4100 2/3:1510 3/1:4100 3/2:1520 3/3:1100 4/1:4000 "
            "4/2:1520 4/3:1100 5/1:4000 5/2:1100");
  EXPECT_EQ(text("SELECT company_id || ' ' || entity_type || ' ' || entity_id || ' ' || "
                 "IFNULL(user_id, 'NULL') || ' ' || details FROM audit_log WHERE action = "
                 "'bulk_move_account'"),
            "A transaction 2 NULL "
            R"({"action":"bulk_move_account","filter":{"account_id":"4000","journal_id":null,)"
            R"("date_from":null,"date_to":null,"fiscal_year":2024,"relation_id":null},)"
            R"("affected_transactions":2,"affected_lines":2,"user":")" + user_ + R"("})");

  // Without an account every line of the selected bookings moves, counter-lines included.
  r = ok("apply", {{"relation_id", "R1"}}, {{"type", "move_account"}, {"new_account_id", "1100"}});
  EXPECT_EQ(r.at("affected_lines"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'A' AND transaction_id = 1 AND account_id = '1100'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'B' AND account_id = '4000'"), 1);

  // The apply rewrites bookings: it needs booking.update; the preview does not.
  RawResponse refused = send("apply", json::object(), kMove, klant_);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::parse(refused.body).at("error_key"), "error.permission_denied");
  EXPECT_EQ(send("preview", json::object(), kMove, klant_).status, 200);
}

TEST_F(BulkEditRoutes, ChangeVatCodeMovesEachPairOfAccounts) {
  const json h_to_l = {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "L"}};
  const json preview = ok("preview", {{"fiscal_year", 2024}}, h_to_l);
  json r = ok("apply", {{"fiscal_year", 2024}}, h_to_l);
  EXPECT_EQ(r.dump(), json({{"status", "applied"}, {"affected_transactions", 2}, {"affected_lines", 2},
                            {"audit_id", nullptr}, {"note", "BTW-rekening-regels gewijzigd van H → L"}})
                          .dump());
  // The preview of the same body showed what moved: 1510 of booking 2, 1520 of booking 3.
  EXPECT_EQ(preview.at("transaction_count"), r.at("affected_transactions"));
  EXPECT_EQ(preview.at("line_count"), r.at("affected_lines"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE account_id IN ('1511', '1521')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE account_id = '1520'"), 1) << "the closed one";

  // A purchase code's change moves its claim lines only (C has no to-pay account), as its
  // preview says beforehand; the filter's account plays no part in either.
  const json l_to_c = {{"type", "change_vat_code"}, {"from_vat_code_id", "L"}, {"to_vat_code_id", "C"}};
  const json filter = {{"account_id", "4000"}, {"fiscal_year", 2024}};
  const json claim_preview = ok("preview", filter, l_to_c);
  EXPECT_EQ(claim_preview.at("line_count"), 1);
  EXPECT_EQ(claim_preview.at("sample")[0].at("line_account_id"), "1521");
  r = ok("apply", filter, l_to_c);
  EXPECT_EQ(r.at("affected_lines"), 1);
  EXPECT_EQ(r.at("affected_transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE account_id = '1511'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE account_id = '1521'"), 0);
  r = ok("apply", json::object(),
         {{"type", "change_vat_code"}, {"from_vat_code_id", "N"}, {"to_vat_code_id", "N"}});
  EXPECT_EQ(r.at("status"), "applied");
  EXPECT_EQ(r.at("affected_lines"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_change_vat_code'"), 3);
}

// The code's two pairs are one mapping: where the to-code's accounts are the from-code's own,
// chained or swapped, each line moves once, as the preview counted it.
TEST_F(BulkEditRoutes, ChangeVatCodeMovesEachLineOnceWhereThePairsChainOrSwap) {
  server_.exec(
      "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id, "
      "to_claim_account_id) VALUES ('A', 'CH', 'Keten', '1520', '1521'), ('A', 'RC', 'Keten "
      "terug', '4100', '1510'), ('A', 'SW', 'Omgewisseld', '1520', '1510'), ('A', 'S', 'Een "
      "rekening', '1520', '1520')");
  struct Case {
    const char* from;
    const char* to;
    const char* sale;      // the account of booking 2's VAT line (on 1510) afterwards
    const char* purchase;  // the account of booking 3's VAT line (on 1520) afterwards
    std::int64_t lines;
  };
  const Case cases[] = {
      {"H", "CH", "1520", "1521", 2},  // 1510 -> 1520 -> 1521: the sale stops at 1520
      {"H", "RC", "4100", "1510", 2},  // 1520 -> 1510 -> 4100: the purchase stops at 1510
      {"H", "SW", "1520", "1510", 2},  // swapped, not both on one account
      {"S", "L", "1510", "1511", 1},   // one account in both pairs moves by the to-pay pair
  };
  const std::string before = lines_state();
  const auto account_of = [&](int booking, int line) {
    return text("SELECT account_id FROM transaction_lines WHERE company_id = 'A' AND "
                "transaction_id = " + std::to_string(booking) + " AND line_nr = " +
                std::to_string(line));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const json action = {{"type", "change_vat_code"}, {"from_vat_code_id", c.from},
                         {"to_vat_code_id", c.to}};
    const json filter = {{"fiscal_year", 2024}};
    const json preview = ok("preview", filter, action);
    const json r = ok("apply", filter, action);
    EXPECT_EQ(preview.at("line_count"), c.lines);
    EXPECT_EQ(r.at("affected_lines"), c.lines);
    EXPECT_EQ(account_of(2, 3), c.sale);
    EXPECT_EQ(account_of(3, 2), c.purchase);
    // The closed year's claim line stays where it was.
    EXPECT_EQ(account_of(4, 2), "1520");
    server_.exec("UPDATE transaction_lines SET account_id = '1510' WHERE company_id = 'A' AND "
                 "transaction_id = 2 AND line_nr = 3");
    server_.exec("UPDATE transaction_lines SET account_id = '1520' WHERE company_id = 'A' AND "
                 "transaction_id = 3 AND line_nr = 2");
    ASSERT_EQ(lines_state(), before) << "only the two VAT lines moved";
  }
}

TEST_F(BulkEditRoutes, AddAttachmentUpToTwentyFiveMebibytes) {
  auto attach = [&](const json& filter, const std::string& data,
                    const std::string& route = "apply") {
    return send(route, filter,
                {{"type", "add_attachment"}, {"filename", "factuur.pdf"},
                 {"mime_type", "application/pdf"}, {"data_base64", data}},
                boek_);
  };
  struct Refusal {
    std::string data, key;
    json params;
  };
  const Refusal refusals[] = {
      {"", "error.bulk_edit.empty_attachment", json::object()},
      {"JVBE i0=", "error.bulk_edit.bad_base64", {{"reason", "invalid character byte 0x20 at offset 4"}}},
      {"JVBERi0", "error.bulk_edit.bad_base64", {{"reason", "length 7 is not a multiple of 4"}}},
      // 26214401 bytes.
      {std::string(34952535, 'A') + "=", "error.bulk_edit.attachment_too_large", json::object()},
      // Told by its bytes as an upload is, not by its name: plain text is no PDF.
      {core::base64_encode(std::string_view("kasboek\r\n")), "error.upload.unsupported_format",
       json::object()},
      {core::base64_encode(std::string_view("%PD")), "error.upload.unsupported_format",
       json::object()},
  };
  // The preview refuses what the apply refuses (the largest body is beyond the preview's limit).
  for (const auto& c : refusals)
    for (const std::string route : {"apply", "preview"}) {
      if (route == "preview" && c.data.size() > 2 * 1024 * 1024) continue;
      RawResponse r = attach(json::object(), c.data, route);
      EXPECT_EQ(r.status, 400) << route << " " << r.body.substr(0, 200);
      EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << route;
      EXPECT_EQ(json::parse(r.body).at("error_params"), c.params) << route;
    }
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);

  // The preview counts what the apply writes: one document per booking, whatever its lines
  // (bookings 2 and 3 have six, the closed booking 4 three).
  const std::string pdf = core::base64_encode(std::string_view("%PDF-1.4"));
  for (const auto& [filter, bookings, closed] :
       {std::tuple{json{{"date_from", "2024-02-20"}}, 2, 0},
        std::tuple{json{{"fiscal_year", 2023}}, 1, 1}}) {
    RawResponse r = attach(filter, pdf, "preview");
    ASSERT_EQ(r.status, 200) << r.body;
    const json p = json::parse(r.body);
    EXPECT_EQ(p.at("transaction_count"), bookings) << filter.dump();
    EXPECT_EQ(p.at("line_count"), bookings) << filter.dump();
    EXPECT_EQ(p.at("closed_period_count"), closed) << filter.dump();
  }

  // Exactly 26214400 bytes of a PDF, on the closed booking 4 (attachments ignore closed periods).
  std::string largest(26214400, '\0');
  largest.replace(0, 9, "%PDF-1.4\n");
  RawResponse r = attach({{"fiscal_year", 2023}}, core::base64_encode(largest));
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(json::parse(r.body).dump(),
            json({{"status", "applied"}, {"affected_transactions", 1}, {"affected_lines", 1},
                  {"audit_id", nullptr}, {"note", "Bijlage 'factuur.pdf' gekoppeld aan 1 boekingen"}})
                .dump());
  EXPECT_EQ(text("SELECT company_id || ' ' || transaction_id || ' ' || filename || ' ' || "
                 "mime_type || ' ' || size_bytes || ' ' || length(data) || ' ' || uploaded_by || "
                 "' ' || (id LIKE 'doc-%') || ' ' || (uploaded_at GLOB "
                 "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]') "
                 "FROM documents"),
            "A 4 factuur.pdf application/pdf 26214400 26214400 " + user_ + " 1 1");

  // Two bookings, each with its own copy, as their preview said; none selected: no_match,
  // audited with entity 0.
  r = attach({{"date_from", "2024-02-20"}}, pdf);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body).at("affected_transactions"), 2);
  EXPECT_EQ(json::parse(r.body).at("affected_lines"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE size_bytes = 8 AND data = CAST('%PDF-1.4' AS BLOB)"), 2);
  r = attach({{"journal_id", "NONE"}}, "JVBERi0=");
  EXPECT_EQ(json::parse(r.body).dump(),
            json({{"status", "no_match"}, {"affected_transactions", 0}, {"affected_lines", 0},
                  {"audit_id", nullptr}, {"note", nullptr}})
                .dump());
  EXPECT_EQ(text("SELECT group_concat(entity_id, ',') FROM (SELECT entity_id FROM audit_log "
                 "WHERE action = 'bulk_add_attachment' ORDER BY id)"),
            "1,2,0");
}

TEST_F(BulkEditRoutes, RecomputeMarginTotalsEveryMonthOfTheSelection) {
  const json recompute = {{"type", "recompute_margin"}};
  json r = ok("apply", json::object(), recompute);
  EXPECT_EQ(r.dump(), json({{"status", "applied"}, {"affected_transactions", 0}, {"affected_lines", 0},
                            {"audit_id", nullptr}, {"note", "0 margin-periode(s) herberekend"}})
                          .dump());
  server_.exec(
      "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, "
      "sale_date, sale_price, status) VALUES "
      "('g1', 'A', 'Kast', '2024-03-10', '100.00', '2024-05-02', '121.00', 'sold'), "
      "('g2', 'A', 'Stoel', '2024-03-20', '40', NULL, NULL, 'in_stock'), "
      "('g3', 'A', 'Lamp', '2024-04-01', '30', '2024-06-30', '99', 'in_stock'), "
      "('g4', 'A', 'Tafel', '2024-06-01', '50', '2024-06-15', '50', 'sold'), "
      "('g5', 'A', 'Klok', '2023-11-11', 'abc', '2023-12-01', '10', 'sold'), "
      "('g6', 'B', 'Elders', '2024-03-01', '1', NULL, NULL, 'in_stock')");
  // The preview shows the months the apply totals (`line_count`) and the goods whose prices go
  // into them; journal, relation and account play no part.
  struct Preview {
    json filter;
    std::int64_t goods, months;
  } previews[] = {
      {{{"journal_id", "NONE"}, {"account_id", "x"}}, 5, 6},
      {{{"fiscal_year", 2023}}, 1, 2},
      {{{"fiscal_year", 2024}, {"date_from", "2024-03-15"}}, 4, 4},
      // June by its sales: the Tafel sold in it; the Lamp's sale date is no sale (in stock).
      {{{"date_from", "2024-06-10"}, {"date_to", "2024-06-30"}}, 1, 1},
  };
  for (const auto& c : previews) {
    const json p = ok("preview", c.filter, recompute);
    EXPECT_EQ(p.at("transaction_count"), c.goods) << c.filter.dump();
    EXPECT_EQ(p.at("line_count"), c.months) << c.filter.dump();
  }
  EXPECT_EQ(ok("apply", {{"date_from", "2024-06-10"}, {"date_to", "2024-06-30"}}, recompute)
                .at("affected_lines"),
            1);

  // A date bound only picks the months; each month is totalled over all of its days.
  r = ok("apply", {{"fiscal_year", 2024}, {"date_from", "2024-03-15"}}, recompute);
  EXPECT_EQ(r.at("affected_lines"), 4) << r.dump();  // March (sale none), April, May, June
  EXPECT_EQ(r.at("note"), "4 margin-periode(s) herberekend");
  const char* rows =
      "SELECT group_concat(fiscal_year || '-' || period_number || ' ' || total_purchases || ' ' "
      "|| total_sales || ' ' || margin || ' ' || vat_on_margin, ' | ') FROM (SELECT * FROM "
      "margin_period_totals WHERE company_id = 'A' ORDER BY fiscal_year, period_number)";
  const std::string expected =
      "2024-3 140.00 0 -140.00 0 | 2024-4 30 0 -30 0 | 2024-5 0 121.00 121.00 21.00 | "
      "2024-6 50 50 0 0";
  EXPECT_EQ(text(rows), expected);
  ok("apply", {{"fiscal_year", 2024}, {"date_from", "2024-03-15"}}, recompute);
  EXPECT_EQ(text(rows), expected) << "a second run replaces the rows";
  // A price that is not a number counts as zero.
  ok("apply", {{"fiscal_year", 2023}}, recompute);
  EXPECT_EQ(text("SELECT total_purchases || '/' || total_sales FROM margin_period_totals WHERE "
                 "fiscal_year = 2023 ORDER BY period_number"),
            "0/0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals WHERE fiscal_year = 2023"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_recompute_margin' AND entity_id = '0'"), 5);
}

TEST_F(BulkEditRoutes, OnlyTheApplyTakesLargeBodies) {
  // A 3 MiB body passes the apply's limit (and fails as base64) but not the preview's 2 MiB.
  const std::string big(3 * 1024 * 1024, 'A');
  const json action = {{"type", "add_attachment"}, {"filename", "a.bin"}, {"mime_type", "x"},
                       {"data_base64", big + "!"}};
  RawResponse r = send("apply", json::object(), action, boek_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json::parse(r.body).at("error_key"), "error.bulk_edit.bad_base64");
  EXPECT_EQ(send("preview", json::object(), action, boek_).status, 413);
}

}  // namespace
}  // namespace korvanta
