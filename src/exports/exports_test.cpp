// The export helpers on their own: the template line count, entry names, year
// filling, the secret settings and the columns a dump leaves out.

#include <gtest/gtest.h>

#include "exports/csv_lists.h"
#include "exports/full_export.h"
#include "exports/zip_archive.h"

namespace korvanta::exports {
namespace {

TEST(Exports, TemplateLineCount) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"[]", 0}, {"[{}, {}, {}]", 3}, {" [1]\n", 1}, {"{\"a\": 1}", 0},
      {"", 0},   {"not json", 0},     {"[1] x", 0},  {"\"[1,2]\"", 0},
      {"[1, {]", 0}, {"[1,]", 0}, {"[[1,[2]],{\"a\":[]}]", 2}};
  for (const auto& [text, count] : cases) EXPECT_EQ(template_line_count(text), count) << text;
}

TEST(Exports, PrettyJsonLayout) {
  EXPECT_EQ(pretty_json(R"({"id":"a","n":{"x":1,"y":[]},"l":[true,null],"e":{}})"),
            "{\n  \"id\": \"a\",\n  \"n\": {\n    \"x\": 1,\n    \"y\": []\n  },\n"
            "  \"l\": [\n    true,\n    null\n  ],\n  \"e\": {}\n}");
  // Signs inside texts are not layout.
  EXPECT_EQ(pretty_json(R"({"t":"a,b:{c}[\"]"})"), "{\n  \"t\": \"a,b:{c}[\\\"]\"\n}");
}

TEST(Exports, NamesAndKeys) {
  EXPECT_EQ(safe_entry_name("a/b\\c.pdf"), "a_b_c.pdf");
  EXPECT_EQ(safe_entry_name(""), "");
  EXPECT_EQ(fill_year("- xaf-{year}.xml {year}", 2024), "- xaf-2024.xml 2024");
  EXPECT_EQ(fill_year("{year}", -5), "-5");
  for (const char* key : {"smtp_password", "integrations_master_key", "api_token", "oauth_secret"})
    EXPECT_TRUE(is_secret_setting(key)) << key;
  for (const char* key : {"company_name", "password_hint", "keyboard", "smtp_host"})
    EXPECT_FALSE(is_secret_setting(key)) << key;
  EXPECT_EQ(exportable_columns({{"id", "TEXT"}, {"data", "blob"}, {"x", ""}, {"b", "BLOBS"}}),
            (std::vector<std::string>{"id", "x", "b"}));
}

}  // namespace
}  // namespace korvanta::exports
