/*
 * Sets the field writer's output against literal texts, first with default options and then with
 * the formula guard on, each case starting from an empty string.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvanta::core {
namespace {

// The master-data lists: values as stored.
TEST(CsvField, PlainQuotesOnlyWhatNeedsIt) {
  // Comma, tab and outer blanks stay bare, because only the separator, the quote and line breaks
  // can break a row.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a;b", "\"a;b\""},
      {"ab\"cd", "\"ab\"\"cd\""},  // five characters become eight
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" comma, tab\t ", " comma, tab\t "},
  };
  for (const auto& [value, written] : cases) {
    std::string out;
    append_csv_field(out, value);
    EXPECT_EQ(out, written) << value;
  }
}

// The audit export: files opened in spreadsheets.
TEST(CsvField, GuardedQuotesOnlyWhatNeedsIt) {
  // The guard is on for every case and only always varies. The a=b row shows that just the first
  // character counts, and @x;y that guard and quotes combine.
  struct Case {
    const char* value;
    bool always;
    const char* written;
  } cases[] = {
      {"plain", false, "plain"},
      {"", false, ""},
      {"", true, "\"\""},
      {"a;b", false, "\"a;b\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"line\nbreak", false, "\"line\nbreak\""},
      {"cr\r", false, "\"cr\r\""},
      {"=1+2", false, "'=1+2"},
      {"-5", true, "\"'-5\""},
      {"@x;y", false, "\"'@x;y\""},
      {"a=b", false, "a=b"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_csv_field(out, c.value, {.always_quote = c.always, .guard_formula = true});
    EXPECT_EQ(out, c.written) << c.value;
  }
}

}  // namespace
}  // namespace korvanta::core
