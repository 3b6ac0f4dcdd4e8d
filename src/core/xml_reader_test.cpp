#include "core/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml_fuzz_forms_test.h"
#include "core/xml_reader_forms_test.h"
#include "core/xml_scan.h"

namespace korvanta::core {
namespace {

using testing::bytes;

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
  const std::string namespaces(testing::kNamespacesInScope);
  auto decls = testing::namespace_declarations;
  constexpr std::size_t kBound = kMaxXmlNamespacesInScope;
  // `in_scope` declarations over four nested tags, around an element of the first prefix.
  auto nested_in_scope = [](std::size_t in_scope, std::string_view root_attributes = "") {
    return "<r" + std::string(root_attributes) + ">" +
           testing::nested_namespaces(4, in_scope, 0) + "</r>";
  };
  // Attributes whose names begin with "xmlns" or end in it: `n` of each.
  auto lookalikes = [](std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k)
      out += " xmlns" + std::to_string(k) + "='u' a" + std::to_string(k) + ":xmlns='u'";
    return out;
  };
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
      // Namespace declarations in scope: the element's own and its ancestors'. The root
      // carries all but 28 of the bound, a child the rest or one more.
      {"the bound in scope over four tags", nested_in_scope(kBound), std::nullopt},
      {"one past it: a default declaration counts", nested_in_scope(kBound, " xmlns='urn:d'"),
       namespaces},
      {"one past it: a prefix declared again counts again",
       "<r" + decls(0, kBound - 28) + "><s" + decls(0, 29) + "/></r>", namespaces},
      {"the bound on one element", "<r" + decls(0, kBound) + "><s/></r>", std::nullopt},
      {"the bound on one element, one more on its child",
       "<r" + decls(0, kBound) + "><s xmlns='urn:d'/></r>", namespaces},
      {"one past it, with blanks around '='",
       "<r" + decls(0, kBound - 28) + "><s xmlns:q\n = 'u'" + decls(200, 28) + "></s></r>",
       namespaces},
      {"an empty element's declarations leave with it",
       "<r" + decls(0, kBound - 28) + "><e" + decls(200, 28) + "/><e" + decls(200, 28) + "/></r>",
       std::nullopt},
      {"a closed element's declarations leave with it",
       "<r" + decls(0, kBound - 28) + "><s" + decls(200, 28) + "></s><s" + decls(200, 28) +
           "><t/></s></r>",
       std::nullopt},
      {"siblings' declarations never add up", testing::sibling_namespaces(50, kBound),
       std::nullopt},
      {"names that only begin with xmlns or end in it declare nothing",
       "<r" + decls(0, kBound - 28) + "><s" + lookalikes(60) + "/></r>", std::nullopt},
      {"declarations inside quoted values, text and comments are none",
       "<r" + decls(0, kBound - 28) + " v='" + decls(200, 100) + "'>" + decls(300, 100) +
           "<!--<s" + decls(400, 100) + ">--><s v='" + decls(500, 50) + "'/></r>",
       std::nullopt},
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

// Every opening from which an XML reader guesses an encoding (XML 1.0 appendix F), and a NUL
// byte anywhere: refused before libxml2 sees a byte, whatever follows (here, what the check
// would otherwise stop at, had it seen it: a document type, 300 attributes).
TEST(OutsideXml, RefusesNulBytesAndUtf16Or32Openings) {
  const std::string opening(kXmlForeignOpeningRefusal);
  const std::string nul(kXmlNulByteRefusal);
  const std::string behind = "<!DOCTYPE r [<!ENTITY e \"lol\">]><r>" + element(300) + "&e;</r>";
  struct Case {
    const char* what;
    std::string head;
    std::string refusal;
  } cases[] = {
      {"UTF-16LE \"<?\"", bytes({0x3C, 0x00, 0x3F, 0x00}), opening},
      {"UTF-16BE \"<?\"", bytes({0x00, 0x3C, 0x00, 0x3F}), opening},
      {"UTF-16LE byte-order mark and \"<\"", bytes({0xFF, 0xFE, 0x3C, 0x00}), opening},
      {"UTF-16BE byte-order mark and \"<\"", bytes({0xFE, 0xFF, 0x00, 0x3C}), opening},
      {"UTF-16LE byte-order mark alone", bytes({0xFF, 0xFE}), opening},
      {"UTF-16BE byte-order mark alone", bytes({0xFE, 0xFF}), opening},
      {"UTF-32BE byte-order mark", bytes({0x00, 0x00, 0xFE, 0xFF}), opening},
      {"UTF-32LE byte-order mark", bytes({0xFF, 0xFE, 0x00, 0x00}), opening},
      {"UTF-32 (2143) byte-order mark", bytes({0x00, 0x00, 0xFF, 0xFE}), opening},
      {"UTF-32 (3412) byte-order mark", bytes({0xFE, 0xFF, 0x00, 0x00}), opening},
      {"UTF-32BE \"<\"", bytes({0x00, 0x00, 0x00, 0x3C}), opening},
      {"UTF-32LE \"<\"", bytes({0x3C, 0x00, 0x00, 0x00}), opening},
      {"UTF-32 (2143) \"<\"", bytes({0x00, 0x00, 0x3C, 0x00}), opening},
      {"UTF-32 (3412) \"<\"", bytes({0x00, 0x3C, 0x00, 0x00}), opening},
      {"EBCDIC \"<?xm\"", bytes({0x4C, 0x6F, 0xA7, 0x94}), opening},
      {"UTF-16LE white space ahead of \"<\"", bytes({0x20, 0x00, 0x3C, 0x00}), nul},
      {"a NUL after \"<\"", bytes({0x3C, 0x00}), nul},
      {"a NUL after a UTF-8 byte-order mark", bytes({0xEF, 0xBB, 0xBF, 0x00}), nul},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_bytes_refusal(c.head + behind), c.refusal) << c.what;
    EXPECT_EQ(xml_text_refusal(c.head + behind), c.refusal) << c.what;
    EXPECT_EQ(xml_refusal(c.head + behind), c.refusal) << c.what;
    auto opened = open_outside_xml(c.head + behind);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.refusal) << c.what;
    auto large = open_outside_xml_large_texts(c.head + behind);
    ASSERT_FALSE(large) << c.what;
    EXPECT_EQ(large.error(), c.refusal) << c.what;
  }
  // A NUL byte anywhere: in text, in a value, at the end.
  for (const std::string& doc : {"<r>a" + bytes({0}) + "b</r>", "<r a='" + bytes({0}) + "'/>",
                                 "<r/>" + bytes({0})})
    EXPECT_EQ(xml_refusal(doc), nul);
  // A UTF-8 byte-order mark is no foreign opening: the document is read without it.
  EXPECT_EQ(xml_bytes_refusal("\xEF\xBB\xBF<r/>"), std::nullopt);
  EXPECT_EQ(xml_bytes_refusal("<r>\xFF\xFE</r>"), std::nullopt);  // not at the start
  auto reader = open_outside_xml("\xEF\xBB\xBF<?xml version=\"1.0\"?><r>x</r>");
  ASSERT_TRUE(reader && *reader);
  int elements = 0;
  while (xmlTextReaderRead(reader->get()) == 1)
    elements += xmlTextReaderNodeType(reader->get()) == XML_READER_TYPE_ELEMENT;
  EXPECT_EQ(elements, 1);
}

// The fuzz reproducers, at 128 KB, 512 KB and 2 MB: an opening libxml2 would decode as UTF-16
// or UTF-32 ahead of what the check before parsing would then never see, and a NUL byte ahead
// of the same. Each is refused by the bytes before anything of it is parsed.
TEST(OutsideXml, FuzzReproducersOfForeignOpeningsAreRefused) {
  for (const std::size_t size : testing::kFuzzFormSizes)
    for (const auto& f : testing::foreign_opening_forms(size)) {
      EXPECT_EQ(xml_refusal(f.doc), f.refusal) << f.what;
      auto opened = open_outside_xml(f.doc);
      ASSERT_FALSE(opened) << f.what;
      EXPECT_EQ(opened.error(), f.refusal) << f.what;
    }
}

// The text of every text node the reader meets over `doc`, through LargeTextXml::value, and
// whether the reader came to the end without a fault.
struct ReadTexts {
  bool read = false;
  std::vector<std::string> texts;
  std::size_t lifted = 0;
};
ReadTexts read_texts(const std::string& doc) {
  ReadTexts out;
  auto opened = open_outside_xml_large_texts(doc);
  if (!opened || (*opened)->reader() == nullptr) return out;
  xmlTextReaderSetStructuredErrorHandler((*opened)->reader(), [](void*, xmlErrorPtr) {}, nullptr);
  int rc = 0;
  while ((rc = xmlTextReaderRead((*opened)->reader())) == 1)
    if (xmlTextReaderNodeType((*opened)->reader()) == XML_READER_TYPE_TEXT)
      out.texts.emplace_back((*opened)->value());
  out.read = rc == 0;
  out.lifted = (*opened)->lifted().size();
  return out;
}

// Long runs of white space before and after the root element are the document's own: they are
// never lifted (a placeholder there would be character data outside the root).
TEST(OutsideXml, LongWhiteSpaceOutsideTheRootIsNeverLifted) {
  const std::string blank_lines = [] {
    std::string s;
    while (s.size() < kLiftedTextBytes + 100'000) s += "\n  \r\n\t";
    return s;
  }();
  const std::string base64(kLiftedTextBytes + 10, 'Q');
  struct Case {
    const char* what;
    std::string doc;
    std::size_t lifted;
  } cases[] = {
      {"after the root", "<r>x</r>" + blank_lines, 0},
      {"before the root", "<?xml version=\"1.0\"?>" + blank_lines + "<r>x</r>", 0},
      {"before the root, behind a comment", "<!-- c -->" + blank_lines + "<r>x</r>", 0},
      {"around the root, an attachment inside",
       blank_lines + "<r><a/><b>" + base64 + "</b>x</r>" + blank_lines + "<?pi?>" + blank_lines, 1},
      {"after an empty root", "<r a='/>'/>" + blank_lines, 0},
  };
  for (const auto& c : cases) {
    const ReadTexts got = read_texts(c.doc);
    EXPECT_TRUE(got.read) << c.what;
    EXPECT_EQ(got.lifted, c.lifted) << c.what;
    if (c.doc.find("x</r>") == std::string::npos) {
      EXPECT_TRUE(got.texts.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(got.texts.empty()) << c.what;
    EXPECT_EQ(got.texts.back(), "x") << c.what;
    if (c.lifted == 1) {
      EXPECT_TRUE(got.texts.front() == base64) << c.what;
    }
  }
}

// A character reference to a placeholder character, in any of its forms (decimal or
// hexadecimal, up to 40 leading zeros), takes that character: the marker is another, and the
// text stays as written.
TEST(OutsideXml, NoReferenceCanNameThePlaceholder) {
  const std::string base64(kLiftedTextBytes + 10, 'Q');
  const std::string e000 = "\xEE\x80\x80", e001 = "\xEE\x80\x81";
  const std::vector<std::string> references = {
      "&#57344;", "&#0000000000000000057344;", "&#" + std::string(40, '0') + "57344;",
      "&#xE000;", "&#x" + std::string(40, '0') + "e000;", "&#x0000E000;"};
  for (const std::string& ref : references) {
    const ReadTexts got = read_texts("<r><id>" + ref + "0" + ref + "</id><b>" + base64 + "</b></r>");
    ASSERT_TRUE(got.read) << ref;
    EXPECT_EQ(got.lifted, 1u) << ref;
    ASSERT_EQ(got.texts.size(), 2u) << ref;
    EXPECT_EQ(got.texts[0], e000 + "0" + e000) << ref;
    EXPECT_TRUE(got.texts[1] == base64) << ref;
  }
  // The next candidate too, named with leading zeros in hexadecimal: a third marker.
  const ReadTexts got = read_texts("<r><id>&#57344;0&#57344;&#x000000000000000000E001;</id><b>" +
                                   base64 + "</b></r>");
  ASSERT_TRUE(got.read);
  ASSERT_EQ(got.texts.size(), 2u);
  EXPECT_EQ(got.texts[0], e000 + "0" + e000 + e001);
  EXPECT_TRUE(got.texts[1] == base64);
  // Every candidate named, each with 30 leading zeros: nothing is lifted, the text stays with
  // libxml2.
  std::string all;
  for (int k = 0; k < 16; ++k) all += "&#" + std::string(30, '0') + std::to_string(0xE000 + k) + ";";
  const ReadTexts none = read_texts("<r><id>" + all + "</id><b>" + base64 + "</b></r>");
  ASSERT_TRUE(none.read);
  EXPECT_EQ(none.lifted, 0u);
  ASSERT_EQ(none.texts.size(), 2u);
  EXPECT_TRUE(none.texts[1] == base64);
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

// Every piece of markup that libxml2 would read again with each 512 bytes is refused before it
// parses, at a size that would hold it for seconds; the same bytes in a form that costs nothing
// to read, and pieces at their bounds, read to the end.
TEST(OutsideXml, MarkupPastItsBoundIsRefusedBeforeParsing) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  for (const auto& f : testing::slow_markup_forms(kSize)) {
    auto opened = open_outside_xml(f.doc);
    ASSERT_FALSE(opened) << f.what;
    EXPECT_EQ(opened.error(), f.refusal) << f.what;
  }
  auto read_to_the_end = [](const std::string& doc) -> std::string {
    auto opened = open_outside_xml(doc);
    if (!opened) return opened.error();
    if (*opened == nullptr) return "(no reader)";
    int rc = 0;
    while ((rc = xmlTextReaderRead(opened->get())) == 1) {
    }
    return rc == 0 ? "(read)" : "(malformed)";
  };
  // A start tag of `bytes` bytes from its '<' to its '>'.
  auto tag_of = [](std::size_t bytes) { return "<r a='" + std::string(bytes - 9, 'v') + "'/>"; };
  // "&#" and `zeros` zeros before "65;": a reference of zeros + 5 bytes.
  auto reference_of = [](std::size_t zeros) {
    return "<r>&#" + std::string(zeros, '0') + "65;&amp;&#x41;</r>";
  };
  const std::string namespaces_refusal(testing::kNamespacesInScope);
  const std::string bound_refusal(testing::kMarkupTooLong);
  const std::string reference_refusal(testing::kReferenceTooLong);
  const struct {
    const char* what;
    std::string doc;
    std::string answer;
  } cases[] = {
      {"a tag at the bound", tag_of(kMaxXmlMarkupBytes), "(read)"},
      {"a tag a byte past it", tag_of(kMaxXmlMarkupBytes + 1), bound_refusal},
      {"a reference at the bound", reference_of(kMaxXmlReferenceBytes - 5), "(read)"},
      {"a reference a byte past it", reference_of(kMaxXmlReferenceBytes - 4), reference_refusal},
      {"a long CDATA section of Base64",
       "<r><![CDATA[" + std::string(kSize, 'Q') + "==]]></r>", "(read)"},
      {"a long comment without '>'", "<r><!-- " + std::string(kSize, 'x') + " - --></r>",
       "(read)"},
      {"long text of '>' and a reference", "<r>" + std::string(kSize, '>') + "&amp;</r>",
       "(read)"},
      {"the quote form without its quote", testing::quote_form_without_quote(kSize),
       "(malformed)"},
      // Nested tags of 250 declarations each, then elements of the outermost prefix: within
      // the bounds on markup, depth and attributes, and seconds for libxml2 unrefused.
      {"nested tags of 250 declarations each", testing::nested_namespaces(64, 64 * 250, kSize),
       namespaces_refusal},
      {"one below the bound in scope over five tags", testing::nested_namespaces(5, kMaxXmlNamespacesInScope - 1, kSize),
       "(read)"},
      {"siblings each declaring the bound's worth again, 200 times it in all",
       testing::sibling_namespaces(200, kMaxXmlNamespacesInScope), "(read)"},
      {"'&' in a comment, a CDATA section and an instruction",
       "<r><!-- " + std::string(200, '&') + " --><![CDATA[" + std::string(200, '&') + "]]><?pi " +
           std::string(200, '&') + "?></r>",
       "(read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_to_the_end(c.doc), c.answer) << c.what;
}

}  // namespace
}  // namespace korvanta::core
