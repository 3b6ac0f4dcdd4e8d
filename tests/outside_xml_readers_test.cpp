// Every reader of outside XML refuses, in its own words and before libxml2 parses the document,
// an element of more attributes than the bound and a declaration of an encoding in which the
// bytes would be other characters than the ones the check before parsing saw.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bank/camt053.h"
#include "core/xml_scan.h"
#include "exports/zip_archive.h"
#include "integrations/payroll/nmbrs.h"
#include "ubl/reader.h"
#include "xaf/import_data.h"
#include "xlsx/workbook.h"

namespace korvanta {
namespace {

// <e a0="v" ... /> with `n` attributes.
std::string many_attributes(std::size_t n) {
  std::string tag = "<e";
  for (std::size_t i = 0; i < n; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
  return tag + "/>";
}

// A document declaring IBM037 (EBCDIC) whose element carries `n` attributes in that encoding.
// Each name is written with capitals B to I and small letters a to i (bytes 0xC2 to 0xC9 and
// 0x81 to 0x89), each such pair one two-byte character in UTF-8, so the bytes are valid UTF-8
// that hold no ASCII '<' or '=' at all: '<' is 0x4C, ' ' 0x40, '=' 0x7E, '"' 0x7F, "/>" 0x61 0x6E.
std::string ebcdic_document(std::size_t n) {
  auto pair = [](std::size_t k) {
    return std::string{static_cast<char>(0xC2 + k % 8), static_cast<char>(0x81 + k / 8 % 9)};
  };
  std::string doc = "<?xml version=\"1.0\" encoding=\"IBM037\"\x6F\x6E\x4C" + pair(0);
  for (std::size_t i = 0; i < n; ++i)
    doc += "\x40" + pair(i % 72) + pair(i / 72) + "\x7E\x7F" + pair(0) + "\x7F";
  return doc + "\x61\x6E";
}

std::string camt(const std::string& doc) {
  auto r = bank::camt053::parse_camt053(doc);
  return r ? "(read)" : r.error().text();
}

std::string ubl(const std::string& doc) {
  auto r = ubl::parse_invoice(doc);
  return r ? "(read)" : r.error().display();
}

// The audit-file reader looks for its namespace before it reads; a comment after the document
// carries it.
std::string xaf(const std::string& doc) {
  auto r = xaf::parse_auditfile(doc + "<!-- xmlns=\"" + std::string(xaf::kXafNamespace) + "\" -->");
  return r ? "(read)" : r.error().text();
}

// The smallest workbook: its main part alone.
std::string xlsx(const std::string& doc) {
  auto zip = exports::ZipArchive::open();
  if (!zip || !zip->add("xl/workbook.xml", doc)) return "(no zip)";
  auto file = zip->finish();
  if (!file) return "(no zip)";
  auto bytes = (*file)->bytes();
  if (!bytes) return "(no zip)";
  auto book = xlsx::Workbook::open(*bytes);
  return book ? "(read)" : book.error();
}

std::string payroll(const std::string& doc) {
  auto r = integrations::nmbrs::read_journal(doc, "text/xml; charset=utf-8");
  return r ? "(read)" : r.error().detail();
}

TEST(OutsideXmlReaders, RefuseManyAttributesAndForeignEncodingsBeforeParsing) {
  const std::string ebcdic = ebcdic_document(300);
  // What the check on the bytes saw before: no attribute at all.
  ASSERT_FALSE(core::xml_attributes_exceed(ebcdic));
  const std::string attributes = "an element carries more than 256 attributes";
  const std::string encoding =
      "the declared encoding \"IBM037\" is not read: documents are read as UTF-8";
  struct Reader {
    const char* name;
    std::function<std::string(const std::string&)> read;
    std::string prefix;
    std::string too_many;  // the refusal of 300 attributes, after the prefix
  } readers[] = {
      {"CAMT.053", camt, "Import error: CAMT.053 parse error: ", attributes},
      {"UBL", ubl, "XML-parsefout: ", attributes},
      // The audit-file reader has a reader of its own, with the same bound.
      {"XAF", xaf, "Import error: XAF parse error: ",
       "syntax error: more than 256 attributes in `<e>`"},
      {"XLSX", xlsx, "xl/workbook.xml: ", attributes},
      {"payroll SOAP answer", payroll, "parse XML: ", attributes},
  };
  for (const auto& r : readers) {
    EXPECT_EQ(r.read(many_attributes(300)), r.prefix + r.too_many) << r.name;
    EXPECT_EQ(r.read(ebcdic), r.prefix + encoding) << r.name;
  }
}

}  // namespace
}  // namespace korvanta
