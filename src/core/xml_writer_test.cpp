/*
 * Pins the escaping of texts: input that already looks escaped is escaped once more, not
 * recognised.
 */
#include "core/xml_writer.h"

#include <gtest/gtest.h>

namespace korvanta::core {
namespace {

TEST(XmlEscape, FivePredefinedEntities) {
  EXPECT_EQ(xml_escape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(xml_escape("é\t\x01"), "é\t\x01");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace korvanta::core
