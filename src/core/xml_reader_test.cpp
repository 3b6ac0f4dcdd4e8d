#include "core/xml_reader.h"

#include <gtest/gtest.h>

#include "core/xml_scan.h"

namespace korvanta::core {
namespace {

std::string element(std::size_t attributes, std::string_view value = "v") {
  std::string tag = "<e";
  for (std::size_t i = 0; i < attributes; ++i)
    tag += " a" + std::to_string(i) + "='" + std::string(value) + "'";
  return tag + "/>";
}

std::string nested(std::size_t depth) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += "<n>";
    close += "</n>";
  }
  return open + close;
}

TEST(OutsideXml, RefusalsBeforeParsing) {
  const std::string encoding =
      "the declared encoding \"IBM037\" is not read: documents are read as UTF-8";
  const std::string attributes = "an element carries more than 256 attributes";
  const std::string depth = "elements nested deeper than 256 levels";
  const std::string doctype(kXmlDocumentTypeRefusal);
  struct Case {
    const char* what;
    std::string xml;
    std::optional<std::string> refusal;
  } cases[] = {
      {"EBCDIC, its own \"?>\" in EBCDIC",
       "<?xml version=\"1.0\" encoding=\"IBM037\"\x6F\x6E\x4C\xC2\x81\x61\x6E", encoding},
      {"EBCDIC after a byte-order mark, single quotes",
       "\xEF\xBB\xBF<?xml version='1.0'  encoding = 'IBM037'?><a/>", encoding},
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
       "the declared encoding \"UTF-16\" is not read: documents are read as UTF-8"},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", std::nullopt},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?><a/>",
       std::nullopt},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", std::nullopt},
      {"no encoding named", "<?xml version=\"1.0\"?><a/>", std::nullopt},
      {"a declaration further on is no declaration",
       " <?xml version=\"1.0\" encoding=\"IBM037\"?><a/>", std::nullopt},
      {"no encoding name: the reader reports the declaration",
       "<?xml version=\"1.0\" encoding=\"1x\"?><a/>", std::nullopt},
      {"256 attributes", "<r>" + element(256) + "</r>", std::nullopt},
      {"257 attributes", "<r>" + element(257) + "</r>", attributes},
      {"'>' and '=' inside values", "<r>" + element(200, ">=") + element(200, "\"=") + "</r>",
       std::nullopt},
      {"'=' in text, comments, CDATA and instructions",
       "<r>" + std::string(300, '=') + "<!--" + std::string(300, '=') + "--><![CDATA[" +
           std::string(300, '=') + "]]><?pi " + std::string(300, '=') + "?></r>",
       std::nullopt},
      {"256 levels", nested(256), std::nullopt},
      {"257 levels", nested(257), depth},
      {"257 levels, never closed", nested(300).substr(0, 257 * 3), depth},
      {"empty elements add no level", nested(256).insert(256 * 3, "<e/><e a='/'/>"), std::nullopt},
      {"siblings add no level", "<r>" + nested(200) + nested(200) + "</r>", std::nullopt},
      // A document type wherever the reader would meet it, ahead of what it hides.
      {"document type with \"<!--\" in its literal",
       "<!DOCTYPE r SYSTEM \"<!--\"><r>" + element(300) + "</r>", doctype},
      {"document type after a declaration, a comment and an instruction",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><?pi x?><!DOCTYPE r []><r/>", doctype},
      {"document type in lower case", "<!doctype r><r/>", doctype},
      {"\"<!DOCTYPE\" in a comment, CDATA, an instruction and a value",
       "<!-- <!DOCTYPE r> --><?pi <!DOCTYPE r>?><r a='<!DOCTYPE r>'><![CDATA[<!DOCTYPE r>]]></r>",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_refusal(c.xml), c.refusal) << c.what;
}

// The reader sees the bytes as UTF-8 whatever the declaration says: "é" written in UTF-8 under a
// windows-1252 declaration stays "é" (followed, the declaration would make it "Ã©").
TEST(OutsideXml, TheReaderReadsUtf8WhateverTheDeclarationSays) {
  const std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>caf\xC3\xA9</a>";
  auto reader = open_outside_xml(doc);
  ASSERT_TRUE(reader && *reader);
  std::string text;
  while (xmlTextReaderRead(reader->get()) == 1)
    if (xmlTextReaderNodeType(reader->get()) == XML_READER_TYPE_TEXT)
      text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader->get()));
  EXPECT_EQ(text, "caf\xC3\xA9");

  auto refused = open_outside_xml("<r>" + element(300) + "</r>");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "an element carries more than 256 attributes");
}

}  // namespace
}  // namespace korvanta::core
