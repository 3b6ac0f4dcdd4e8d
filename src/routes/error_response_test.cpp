/*
 * Pins down the JSON contract of error_to_response and the date check of date_from_ymd. Tables of
 * cases pair an error with the status and body it must produce, and each loop names its row
 * through SCOPED_TRACE or the values compared. The first table compares whole bodies as text; the
 * validation and date tests go through the answer helper, which parses the body so that single
 * members can be checked. The date test feeds a failed result back into the conversion, so both
 * halves of the i18n text format are tested together.
 */
#include "routes/error_response.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace korvanta::routes {
namespace {

using core::Decimal;
using core::DomainError;
using nlohmann::ordered_json;

struct Answer {
  int status;
  ordered_json body;
};

// Checks the content type on the way, so each test that uses it covers the header too. A body that
// is not JSON makes parse throw, which fails the test.
Answer answer(DomainError e) {
  auto res = error_to_response(std::move(e));
  EXPECT_EQ(res.header("content-type").value_or(""), "application/json");
  return {res.status(), ordered_json::parse(res.body())};
}

TEST(ErrorToResponse, MapsEveryVariantToStatusTextKeyAndParameters) {
  struct Case {
    DomainError error;
    int status;
    std::string body;  // the exact JSON text, member order included
  };
  // The two rows with SQLITE_CONSTRAINT_TRIGGER belong together: the company refusal gives 400,
  // while the append-only refusal with the same code gives 500. The internal row has a path and a
  // cause that must not show up in the body.
  const Case cases[] = {
      {DomainError::not_found("account", "1000"), 404,
       R"({"error":"account '1000' not found","error_key":"error.not_found","error_params":{"entity":"account","id":"1000"}})"},
      {DomainError::already_exists("journal", "BANK"), 409,
       R"({"error":"journal 'BANK' already exists","error_key":"error.already_exists","error_params":{"entity":"journal","id":"BANK"}})"},
      {DomainError::period_closed(2024, 3), 403,
       R"({"error":"Period 3 of year 2024 is closed","error_key":"error.period_closed","error_params":{"year":2024,"period":3}})"},
      {DomainError::not_balanced(*Decimal::parse("100.00"), *Decimal::parse("99.50")), 400,
       R"({"error":"Transaction not balanced: debit 100.00 != credit 99.50","error_key":"error.not_balanced","error_params":{"debit":"100.00","credit":"99.50"}})"},
      {DomainError::auth_failed("error.auth.invalid_credentials"), 401,
       R"({"error":"error.auth.invalid_credentials","error_key":"error.auth.invalid_credentials","error_params":{}})"},
      {DomainError::auth_failed("Bad password"), 401,
       R"({"error":"Bad password","error_key":"error.auth_failed","error_params":{}})"},
      {DomainError::access_denied("error.access_denied.company"), 403,
       R"({"error":"error.access_denied.company","error_key":"error.access_denied","error_params":{}})"},
      {DomainError::rate_limited("Too many"), 429,
       R"({"error":"Too many","error_key":"error.rate_limited","error_params":{}})"},
      {DomainError::import_error("bad file"), 400,
       R"({"error":"bad file","error_key":"error.import","error_params":{}})"},
      {DomainError::export_error("no data"), 400,
       R"({"error":"no data","error_key":"error.export","error_params":{}})"},
      {DomainError::internal("secret path /var/x", {"cause"}), 500,
       R"({"error":"Internal error — see server logs","error_key":"error.internal","error_params":{}})"},
      // Storage errors are told apart by SQLite's result code; the text alone decides nothing.
      {DomainError::storage("UNIQUE constraint failed: accounts.id", SQLITE_CONSTRAINT_UNIQUE), 409,
       R"({"error":"Record already exists","error_key":"error.already_exists","error_params":{}})"},
      {DomainError::storage("UNIQUE constraint failed: t.id", SQLITE_CONSTRAINT_PRIMARYKEY), 409,
       R"({"error":"Record already exists","error_key":"error.already_exists","error_params":{}})"},
      {DomainError::storage("company_id does not reference an existing company",
                            SQLITE_CONSTRAINT_TRIGGER),
       400,
       R"({"error":"Invalid company reference","error_key":"error.invalid_company_id","error_params":{}})"},
      {DomainError::storage("FOREIGN KEY constraint failed", SQLITE_CONSTRAINT_FOREIGNKEY), 400,
       R"({"error":"Invalid reference to a related record","error_key":"error.invalid_reference","error_params":{}})"},
      {DomainError::storage("CHECK constraint failed: amount >= 0", SQLITE_CONSTRAINT_CHECK), 400,
       R"({"error":"Value not allowed","error_key":"error.check_constraint","error_params":{}})"},
      {DomainError::storage("database is locked", SQLITE_BUSY), 503,
       R"({"error":"The database is busy; try again shortly","error_key":"error.busy","error_params":{}})"},
      {DomainError::storage("database is locked", SQLITE_BUSY_SNAPSHOT), 503,
       R"({"error":"The database is busy; try again shortly","error_key":"error.busy","error_params":{}})"},
      {DomainError::storage("UNIQUE constraint failed: accounts.id"), 500,
       R"({"error":"Internal storage error — see server logs","error_key":"error.storage","error_params":{}})"},
      {DomainError::storage("audit_log is append-only", SQLITE_CONSTRAINT_TRIGGER), 500,
       R"({"error":"Internal storage error — see server logs","error_key":"error.storage","error_params":{}})"},
      {DomainError::storage("NOT NULL constraint failed: t.x", SQLITE_CONSTRAINT_NOTNULL), 500,
       R"({"error":"Internal storage error — see server logs","error_key":"error.storage","error_params":{}})"},
  };
  for (const auto& c : cases) {
    // Adds the expected body to a failure message, which tells the rows of the table apart.
    SCOPED_TRACE(c.body);
    // error_to_response takes its argument by value, so the const row is copied and stays intact.
    auto res = error_to_response(c.error);
    EXPECT_EQ(res.status(), c.status);
    // Comparing text rather than parsed JSON also catches a changed member order or a number that
    // turned into a string, as in "period":3.
    EXPECT_EQ(res.body(), c.body);
    // Only a busy database is worth trying again, and says when.
    EXPECT_EQ(res.header("retry-after"),
              c.status == 503 ? std::optional<std::string_view>("10") : std::nullopt);
  }
}

TEST(ErrorToResponse, SplitsValidationTextsIntoKeyAndParameters) {
  struct Case {
    std::string text, key;
    std::string params;  // JSON text of error_params
  };
  // In the "error.x" row, a first becomes "1=2", the empty piece and junk are dropped, the empty
  // name gets "v", b gets an empty value, and the last piece sets a to "3". The prefix is
  // case-sensitive and needs its dot, so "Error.capital" and "error" count as free text, while a
  // bare "error." is still taken as a key.
  const Case cases[] = {
      {"error.invalid_date|year=2024&month=2&day=30", "error.invalid_date",
       R"({"year":"2024","month":"2","day":"30"})"},
      // a value with "=", an empty piece, a piece without "=", an empty name, a repeated name
      {"error.x|a=1=2&&junk&=v&b=&a=3", "error.x", R"({"a":"3","":"v","b":""})"},
      {"error.only|", "error.only", "{}"},
      {"error.", "error.", "{}"},
      {"Error.capital", "error.validation", "{}"},
      {"error", "error.validation", "{}"},
      {"Amount must be positive", "error.validation", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = answer(DomainError::validation(c.text));
    EXPECT_EQ(a.status, 400);
    // "error" keeps the complete text, parameters included, even when the key has been cut out of
    // it.
    EXPECT_EQ(a.body["error"], c.text);
    EXPECT_EQ(a.body["error_key"], c.key);
    // dump writes the members in insertion order, so this also shows that a repeated name stays
    // where it first stood.
    EXPECT_EQ(a.body["error_params"].dump(), c.params);
  }
}

TEST(DateFromYmd, AcceptsRealDatesAndWritesImpossibleOnesAsI18nText) {
  // 2024 is a leap year, so 29 February must pass; the same day in 2023 opens the list of bad
  // dates.
  auto leap = date_from_ymd(2024, 2, 29);
  ASSERT_TRUE(leap.has_value());
  EXPECT_EQ(leap->to_string(), "2024-02-29");
  // Each row breaks one rule: 29 February outside a leap year, 30 February, month 0, month 13, day
  // 0, and day 31 in a month of 30 days.
  const std::tuple<std::int32_t, std::uint32_t, std::uint32_t> bad[] = {
      {2023, 2, 29}, {2024, 2, 30}, {2024, 0, 1}, {2024, 13, 1}, {2024, 1, 0}, {2024, 4, 31}};
  for (auto [y, m, d] : bad) {
    auto r = date_from_ymd(y, m, d);
    // ASSERT rather than EXPECT, because it leaves the test before error() is read from a result
    // that holds a date.
    ASSERT_FALSE(r.has_value());
    auto a = answer(r.error());
    EXPECT_EQ(a.body["error_key"], "error.invalid_date");
    // Parameters cut out of a text are JSON strings, hence to_string: month 13 arrives as "13".
    EXPECT_EQ(a.body["error_params"]["month"], std::to_string(m));
  }
  // The full text is checked once, since its names and separators are what the splitting relies
  // on.
  auto feb30 = answer(date_from_ymd(2024, 2, 30).error());
  EXPECT_EQ(feb30.body["error"], "error.invalid_date|year=2024&month=2&day=30");
}

}  // namespace
}  // namespace korvanta::routes
