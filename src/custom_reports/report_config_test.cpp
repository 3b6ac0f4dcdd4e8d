// Custom report definitions: the two tagged unions in both forms, the enumerations' shapes, the
// defaults, and the stored text through a real database file.

#include "custom_reports/report_config.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "json/json.h"

namespace korvanta::custom_reports {
namespace {

// Turns a read into one string, the rewritten JSON on success or the fault text on failure, so
// that both outcomes fit in the same table of pairs.
template <class T>
std::string answer(std::string_view text) {
  auto v = json::read_whole<T>(text);
  // The prefix separates text that is not acceptable JSON at that point from well-formed JSON with
  // the wrong content, which gets no prefix. The parentheses make the choice apply to the prefix
  // alone, before the fault text is appended.
  if (!v) return (v.error().cls == json::FaultClass::Syntax ? "syntax: " : "") + v.error().text();
  return json::to_text(*v);
}

// Covers the object form, where the tag may come after other members, and the array form, where it
// must come first.
TEST(ReportUnions, RowAndColumnSpecsInBothForms) {
  // Positions point at where the reader noticed the fault. `{"type": "account_group"}` is 25
  // characters long and the missing `level` is known only at the closing brace, hence column 25;
  // the repeated `type` is reported at column 24, the end of the second key. Lengths in the array
  // form leave out the tag, so `["comparison", 2025]` has length 1. In the last row the array's
  // first element is an object where a tag is expected, which gives the path `rows[0]`.
  const std::pair<std::string, std::string> rows[] = {
      {answer<RowSpec>(R"({"level": 2, "type": "account_group"})"),
       R"({"type":"account_group","level":2})"},
      {answer<RowSpec>(R"({"type": "account", "level": 2})"), R"({"type":"account"})"},
      {answer<RowSpec>(R"(["dimension", "kostenplaats"])"),
       R"({"type":"dimension","dimension_id":"kostenplaats"})"},
      {answer<RowSpec>(R"({"type": "account_group"})"),
       "missing field `level` at line 1 column 25"},
      {answer<RowSpec>(R"({"type": "account_group", "level": 300})"),
       "invalid value: integer `300`, expected u8 at line 1 column 38"},
      {answer<RowSpec>(R"({"type": "Account"})"),
       "type: unknown variant `Account`, expected one of `account`, `account_group`, `dimension`, "
       "`journal` at line 1 column 18"},
      {answer<ColumnSpec>(R"({"type": "total", "type": "total"})"),
       "duplicate field `type` at line 1 column 24"},
      {answer<ColumnSpec>("{}"), "missing field `type` at line 1 column 2"},
      {answer<ColumnSpec>(R"(["comparison", 2025, 2024])"),
       R"({"type":"comparison","current_year":2025,"previous_year":2024,"include_variance":false})"},
      {answer<ColumnSpec>(R"(["comparison", 2025])"),
       "invalid length 1, expected struct variant ColumnSpec::Comparison with 3 elements at line 1 "
       "column 20"},
      {answer<ColumnSpec>(R"(["total", 1])"),
       "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
      {answer<ColumnSpec>(R"({"type": "period"})"),
       "missing field `granularity` at line 1 column 18"},
      {answer<ColumnSpec>(R"({"type": "period", "granularity": "week"})"),
       "unknown variant `week`, expected one of `month`, `quarter`, `year` at line 1 column 40"},
      {answer<ColumnSpec>(R"({"granularity": {"quarter": null}, "type": "period"})"),
       R"({"type":"period","granularity":"quarter"})"},
      // A granularity is read from the union's kept members, so its wrong shapes are data faults.
      {answer<ColumnSpec>(R"({"type": "period", "granularity": 2})"),
       "invalid type: integer `2`, expected string or map at line 1 column 35"},
      {answer<ColumnSpec>(R"({"type": "period", "granularity": {}})"),
       "invalid value: map, expected map with a single key at line 1 column 36"},
      {answer<ColumnSpec>(R"({"type":"period_comparison","granularity":"year","current_year":2025,)"
                          R"("previous_year":2024,"include_variance":true})"),
       R"({"type":"period_comparison","granularity":"year","current_year":2025,)"
       R"("previous_year":2024,"include_variance":true})"},
      {answer<ColumnSpec>(R"(["period"])"),
       "invalid length 0, expected struct variant ColumnSpec::Period with 1 element at line 1 "
       "column 10"},
      {answer<ReportConfig>(R"({"rows": [{"type": "account"}], "columns": {"type": "total"}})"),
       "rows[0]: invalid type: map, expected variant identifier at line 1 column 11"},
  };
  // EXPECT rather than ASSERT, so one differing row does not hide the rows after it.
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

// An enumeration can be given as a string or as an object with that name as its only key and null
// as its value; both are written back as the string.
TEST(ReportEnumerations, NamesTheOneMemberMapAndWrongShapes) {
  // Read directly, a number, null or array in place of a name is a syntax fault, unlike the same
  // mistake inside a tagged union, which is a data fault. In the map with two keys the fault is at
  // column 20, the comma where the closing brace had to be. Names are matched with case, so `DESC`
  // is unknown.
  const std::pair<std::string, std::string> rows[] = {
      {answer<Measure>(R"("line_count")"), R"("line_count")"},
      {answer<Measure>(R"({"line_count": null})"), R"("line_count")"},
      {answer<Measure>(R"({"line_count": 0})"),
       "invalid type: integer `0`, expected unit at line 1 column 16"},
      {answer<Measure>(R"({"line_count": null, "debit_total": null})"),
       "syntax: expected value at line 1 column 20"},
      {answer<Measure>("2"), "syntax: expected value at line 1 column 1"},
      {answer<Measure>("null"), "syntax: expected value at line 1 column 1"},
      {answer<Measure>("[\"line_count\"]"), "syntax: expected value at line 1 column 1"},
      {answer<SortDirection>(R"("DESC")"),
       "unknown variant `DESC`, expected `asc` or `desc` at line 1 column 6"},
      {answer<SortKey>(R"("name")"),
       "unknown variant `name`, expected one of `label`, `total`, `code` at line 1 column 6"},
      {answer<SortSpec>(R"({"direction": "desc"})"), R"({"by":"label","direction":"desc"})"},
      {answer<SortSpec>("[]"), R"({"by":"label","direction":"asc"})"},
      {answer<SortSpec>(R"({"direction": "DESC"})"),
       "direction: unknown variant `DESC`, expected `asc` or `desc` at line 1 column 20"},
  };
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

// Reaches the same default definition by three routes and then checks how incomplete or wrong
// input is reported.
TEST(ReportConfigRecord, DefaultsAndWrittenForm) {
  // Written out by hand and complete, with nulls for the absent filters and `20.0` rather than
  // `20`, since this is the exact text that gets stored.
  const std::string defaults =
      R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_minus_credit",)"
      R"("filter":{"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
      R"("relation_ids":null,"dimension_filters":[]},"sort":{"by":"label","direction":"asc"},)"
      R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5}})";
  EXPECT_EQ(answer<ReportConfig>(R"({"rows": {"type": "account"}, "columns": {"type": "total"}})"),
            defaults);
  // The array form can leave off its tail: only rows and columns are given, and the four members
  // after them take their defaults. It also mixes forms, with rows as an object and columns as an
  // array.
  EXPECT_EQ(answer<ReportConfig>(R"([{"type": "account"}, ["total"]])"), defaults);
  // Ties the C++ initializers to the schema defaults; a default changed in only one of the two
  // places fails here.
  EXPECT_EQ(config_text(ReportConfig{}), defaults);
  // A default applies to a missing member only, so an explicit null for `measure` or
  // `dimension_filters` is a fault. Numbers are not taken from strings, but the integer 15 is
  // accepted for a floating point member and written as `15.0`. 4294967296 is 2 to the power 32,
  // one more than a u32 can hold. InsightConfig has four members, so the array with five values
  // fails at column 17, where the fifth stands.
  const std::pair<std::string, std::string> rows[] = {
      {answer<ReportConfig>("{}"), "missing field `rows` at line 1 column 2"},
      {answer<ReportConfig>(R"({"rows": {"type": "account"}})"),
       "missing field `columns` at line 1 column 29"},
      {answer<ReportConfig>("[]"),
       "invalid length 0, expected struct ReportConfig with 6 elements at line 1 column 2"},
      {answer<ReportConfig>(
           R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":null})"),
       "syntax: measure: expected value at line 1 column 65"},
      {answer<InsightConfig>(R"({"percent_threshold": 15})"),
       R"({"enabled":false,"percent_threshold":15.0,"amount_threshold":100.0,"top_n":5})"},
      {answer<InsightConfig>(R"({"percent_threshold": "15"})"),
       "percent_threshold: invalid type: string \"15\", expected f64 at line 1 column 26"},
      {answer<InsightConfig>(R"({"top_n": 4294967296})"),
       "top_n: invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {answer<InsightConfig>("[true, 1, 2, 3, 4]"),
       "syntax: trailing characters at line 1 column 17"},
      {answer<ReportFilter>(R"({"account_range": ["1000"]})"),
       "account_range: invalid length 1, expected a tuple of size 2 at line 1 column 26"},
      {answer<ReportFilter>(R"({"account_range": null, "dimension_filters": null})"),
       "dimension_filters: invalid type: null, expected a sequence at line 1 column 49"},
      {answer<ReportFilter>(R"({"dimension_filters": [{"dimension_id": "kp"}]})"),
       "dimension_filters[0]: missing field `value_ids` at line 1 column 45"},
      {answer<ReportFilter>(R"({"date_range": {"from": "2024-01-01"}})"),
       "date_range: missing field `to` at line 1 column 37"},
  };
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

// The database is a member, so it exists before the test body starts and is released after it,
// also when an ASSERT ends the test early.
class OnDatabase : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
};

TEST_F(OnDatabase, ReportConfigRecordStoredDefinitionRoundTripsThroughTheDatabase) {
  // Rows, columns, measure, sorting and insights all differ from their defaults, so a member lost
  // on the way cannot pass unnoticed as its default. In the filter `account_ids` and
  // `relation_ids` stay unset, which takes absent members through the same trip.
  ReportConfig config;
  config.rows = RowDimension{"kostenplaats"};
  config.columns = ColumnPeriodComparison{Granularity::Quarter, 2025, 2024, true};
  config.measure = Measure::CreditMinusDebit;
  config.filter.account_range = std::pair<std::string, std::string>{"8000", "8999"};
  config.filter.journal_ids = std::vector<std::string>{"VERKOOP"};
  config.filter.date_range = DateRange{"2025-01-01", "2025-12-31"};
  config.filter.dimension_filters = {{"kp", {"a", "b"}}};
  config.sort = {SortKey::Total, SortDirection::Desc};
  config.insights = {true, 12.5, 250.0, 3};
  // Kept for the last comparison, after the definition has been read back.
  const std::string text = config_text(config);
  db.exec(
      "INSERT INTO saved_reports (id, company_id, name, config_json) VALUES ('s1', 'acme', "
      "'Omzet per kwartaal', ?1)",
      {text});
  auto stored = db.text("SELECT config_json FROM saved_reports WHERE id = 's1'");
  // Stops here when no text came back, because the next step dereferences it.
  ASSERT_TRUE(stored);
  auto back = json::read_whole<ReportConfig>(*stored);
  ASSERT_TRUE(back) << back.error().text();
  // Compares member by member, including which variant alternative is held.
  EXPECT_EQ(*back, config);
  EXPECT_EQ(config_text(*back), text);  // writing twice gives the same text
  // The column's default is no definition.
  db.exec("INSERT INTO saved_reports (id, company_id, name) VALUES ('s2', 'acme', 'Leeg')");
  // This second row was inserted without a definition, so the text read is what the table fills in
  // by itself.
  auto empty = json::read_whole<ReportConfig>(
      *db.text("SELECT config_json FROM saved_reports WHERE id = 's2'"));
  ASSERT_FALSE(empty);
  // Looks at the message alone; `text()` would add the position, which is of no interest here.
  EXPECT_EQ(empty.error().message, "missing field `rows`");
}

}  // namespace
}  // namespace korvanta::custom_reports
