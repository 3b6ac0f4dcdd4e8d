#include "json/bounded.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/outside_json.h"

namespace korvanta::json {
namespace {

using Kind = OutsideFault::Kind;
namespace deep = outside_json;

std::string long_list(std::size_t n, const std::string& entry = "{}") {
  return "[" + deep::entries(n, entry) + "]";
}

TEST(BoundedParse, ReadsUpToTheBoundAndRefusesPastItWithoutBuildingDeeper) {
  struct Case {
    std::string name, text;
    OutsideBounds bounds;
    std::optional<Kind> refused;  // none: the value reads
    std::string fault;            // the refusal's text, when it is ours
  };
  const OutsideBounds entries{128, 10'000};
  const std::vector<Case> cases = {
      {"128 lists", deep::nested(128), {}, std::nullopt, ""},
      {"128 objects", deep::nested(128, true), {}, std::nullopt, ""},
      {"129 lists", deep::nested(129), {}, Kind::TooDeep, deep::kTooDeep},
      {"129 objects", deep::nested(129, true), {}, Kind::TooDeep, deep::kTooDeep},
      {"100 000 lists", deep::nested(100'000), {}, Kind::TooDeep, deep::kTooDeep},
      {"a million objects", deep::nested(1'000'000, true), {}, Kind::TooDeep, deep::kTooDeep},
      // Only the open containers count: many lists one after another at the bound read.
      {"siblings at the bound", "[" + deep::nested(127) + "," + deep::nested(127) + "]", {},
       std::nullopt, ""},
      {"a deep list behind a valid start",
       R"({"items":[{"parsed":)" + deep::nested(200) + "}]}", {}, Kind::TooDeep, deep::kTooDeep},
      // An unclosed deep text is refused for its depth before the library sees its end.
      {"deep and unclosed", std::string(5000, '['), {}, Kind::TooDeep, deep::kTooDeep},
      {"10 000 entries", long_list(10'000), entries, std::nullopt, ""},
      {"10 001 entries", long_list(10'001), entries, Kind::TooManyEntries,
       "a list holds more than 10000 entries"},
      {"10 001 numbers inside a member", R"({"lines":)" + long_list(10'001, "1") + "}", entries,
       Kind::TooManyEntries, "a list holds more than 10000 entries"},
      // Members of an object are no list entries.
      {"more members than entries", R"({"a":1,"b":2,"c":3,"d":4})", {128, 3}, std::nullopt, ""},
      {"more entries than the bound", "[1,2,3,4]", {128, 3}, Kind::TooManyEntries,
       "a list holds more than 3 entries"},
      {"not JSON", "not json", {}, Kind::Syntax, ""},
      {"trailing characters", "{} x", {}, Kind::Syntax, ""},
      {"empty", "", {}, Kind::Syntax, ""},
  };
  for (const auto& c : cases) {
    auto plain = parse_bounded<nlohmann::json>(c.text, c.bounds);
    auto ordered = parse_bounded<nlohmann::ordered_json>(c.text, c.bounds);
    if (!c.refused) {
      ASSERT_TRUE(plain) << c.name << ": " << plain.error().text;
      ASSERT_TRUE(ordered) << c.name << ": " << ordered.error().text;
      // What reads can be written out: the text comes back as it was.
      EXPECT_EQ(plain->dump(), nlohmann::json::parse(c.text).dump()) << c.name;
      EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(c.text).dump()) << c.name;
      continue;
    }
    ASSERT_FALSE(plain) << c.name;
    ASSERT_FALSE(ordered) << c.name;
    for (const auto* got : {&plain.error(), &ordered.error()}) {
      EXPECT_EQ(got->kind, *c.refused) << c.name << ": " << got->text;
      if (!c.fault.empty()) {
        EXPECT_EQ(got->text, c.fault) << c.name;
      }
    }
  }
}

TEST(BoundedParse, SyntaxFaultsKeepTheLibrarysWords) {
  auto got = parse_bounded<nlohmann::ordered_json>("{\"a\":}");
  ASSERT_FALSE(got);
  try {
    auto read = nlohmann::ordered_json::parse("{\"a\":}");
    (void)read;
    FAIL() << "the library read it";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_EQ(got.error().text, e.what());
  }
}

TEST(BoundedParse, KeepsFractionsAsTheirTextWhenAsked) {
  const OutsideBounds keep{128, SIZE_MAX, true};
  auto got = parse_bounded<nlohmann::ordered_json>(R"({"amount":12.10,"n":3})", keep);
  ASSERT_TRUE(got);
  ASSERT_TRUE((*got)["amount"].is_binary());
  const auto& bytes = (*got)["amount"].get_binary();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12.10");
  EXPECT_EQ((*got)["n"], 3);
  auto plain = parse_bounded<nlohmann::ordered_json>(R"({"amount":12.10})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE((*plain)["amount"].is_number_float());
}

}  // namespace
}  // namespace korvanta::json
