// The query-string conformance table: each query string read into a sample query record,
// answered with its refusal text or with the record written back as compact JSON.

#include <gtest/gtest.h>

#include "json/samples_test.h"

namespace korvanta::json {
namespace {

std::string answer(std::string_view query) {
  auto v = read_query<ListQuery>(query);
  if (!v) {
    EXPECT_EQ(v.error().status, 400);
    return v.error().text;
  }
  return to_text(*v);
}

std::string refused(std::string_view s) {
  return "Failed to deserialize query string: " + std::string(s);
}

std::string read_back(std::string_view members) {
  return R"({"company_id":null,"year":2024,"page":null,"period":null,"force":false,)"
         R"("side":"both","id":null,"search":null)" +
         std::string(members) + "}";
}

struct QueryRow {
  const char* query;
  std::string expected;
};

TEST(QueryReader, ConformanceTable) {
  const QueryRow rows[] = {
      {"", refused("missing field `year`")},
      {"year=2024", read_back("")},
      {"year=2024&year=2024", refused("duplicate field `year`")},
      {"year=2024&x=1&x=2", read_back("")},
      {"year=", refused("cannot parse integer from empty string")},
      {"year=%2B2024", read_back("")},
      {"year=+2024", refused("invalid digit found in string")},  // "+" is a space
      {"year=-5", R"({"company_id":null,"year":-5,"page":null,"period":null,"force":false,)"
                  R"("side":"both","id":null,"search":null})"},
      {"year=2024.0", refused("invalid digit found in string")},
      {"year=%202024", refused("invalid digit found in string")},
      {"year=-", refused("invalid digit found in string")},
      {"year=007&page=-1", refused("invalid digit found in string")},
      {"year=1&page=4294967296", refused("number too large to fit in target type")},
      {"year=1&period=256", refused("number too large to fit in target type")},
      {"year=-2147483649", refused("number too small to fit in target type")},
      {"year=12x", refused("invalid digit found in string")},
      {"year=99999999999x", refused("number too large to fit in target type")},
      {"year=2024&force=1", refused("provided string was not `true` or `false`")},
      {"year=2024&force=TRUE", refused("provided string was not `true` or `false`")},
      {"year=abc&year=2024", refused("invalid digit found in string")},
      {"year=2024&year=abc", refused("duplicate field `year`")},
      {"force=maybe", refused("provided string was not `true` or `false`")},
      {"&&company_id=acme&year=2024&", R"({"company_id":"acme","year":2024,"page":null,)"
                                       R"("period":null,"force":false,"side":"both","id":null,)"
                                       R"("search":null})"},
      {"Company_id=acme&year=2024", read_back("")},
      {"=x&year=2024", read_back("")},
      {"company_id&year=2024&search=", R"({"company_id":"","year":2024,"page":null,)"
                                       R"("period":null,"force":false,"side":"both","id":null,)"
                                       R"("search":""})"},
      {"year=2024&search=a+b%2Bc&force=true&side=in&page=007&period=255&id=-9223372036854775808",
       R"({"company_id":null,"year":2024,"page":7,"period":255,"force":true,"side":"in",)"
       R"("id":-9223372036854775808,"search":"a b+c"})"},
      {"year=2024&search=%zz", read_back("").replace(read_back("").find(R"("search":null)"), 13,
                                                     R"("search":"%zz")")},
      {"year=2024&search=%FF", read_back("").replace(read_back("").find(R"("search":null)"), 13,
                                                     "\"search\":\"\xEF\xBF\xBD\"")},
      {"year=2024&search=%C3%A9%3D", read_back("").replace(
                                         read_back("").find(R"("search":null)"), 13,
                                         "\"search\":\"\xC3\xA9=\"")},
  };
  for (const auto& row : rows) EXPECT_EQ(answer(row.query), row.expected) << row.query;
}

TEST(QueryReader, FreeParameterMapKeepsTheLastValue) {
  auto m = read_query_map("a=1&b=x+y&a=2&c");
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["a"], "2");
  EXPECT_EQ(m["b"], "x y");
  EXPECT_EQ(m["c"], "");
}

}  // namespace
}  // namespace korvanta::json
