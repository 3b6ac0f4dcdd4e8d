// Every reader of outside XML refuses, in its own words and before libxml2 parses the document,
// an element of more attributes than the bound, a declaration of an encoding in which the bytes
// would be other characters than the ones the check before parsing saw, and a document type in
// any form; a text that is not valid UTF-8 is refused wherever it stands, CDATA included; and an
// invoice's long Base64 attachment still reads, without lifting libxml2's bounds.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "bank/camt053.h"
#include "core/text.h"
#include "core/xml_reader.h"
#include "core/xml_scan.h"
#include "exports/zip_archive.h"
#include "integrations/payroll/nmbrs.h"
#include "ubl/reader.h"
#include "xaf/import_data.h"
#include "testing/workbook.h"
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

// Nested entities, each level ten references to the one below: `levels` levels above the first.
std::string entity_bomb(int levels) {
  std::string doc = "<!DOCTYPE r [<!ENTITY e0 \"lol\">";
  for (int i = 1; i <= levels; ++i) {
    doc += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&e" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  return doc + "]><r>&e" + std::to_string(levels) + ";</r>";
}

TEST(OutsideXmlReaders, RefuseDocumentTypesAndBrokenUtf8) {
  const std::string doctype(core::kXmlDocumentTypeRefusal);
  const std::string not_utf8(core::kXmlTextNotUtf8);
  struct Case {
    std::string name;
    std::string doc;
    std::string refusal;      // after each reader's prefix, empty where libxml2 words it
    std::string xaf_refusal;  // the audit-file reader's, when not the same
    bool broken_utf8 = false;
  };
  std::vector<Case> cases = {
      // A quoted literal that holds "<!--" ahead of elements libxml2 would refuse in words of
      // its own, had it read them: a repeated attribute, then many attributes.
      {"DOCTYPE with a comment opening in its literal",
       "<!DOCTYPE r SYSTEM \"<!--\"><r a=\"1\" a=\"1\">" + many_attributes(300) + "</r>",
       doctype, ""},
      {"DOCTYPE with attribute defaults",
       "<!DOCTYPE r [<!ATTLIST r a0 CDATA \"v\" a1 CDATA \"v\" a2 CDATA \"v\">]><r/>", doctype, ""},
      {"DOCTYPE after a comment and a processing instruction",
       "<?xml version=\"1.0\"?><!-- x --><?pi x?><!doctype r><r/>", doctype,
       "syntax error: unexpected `<!`"},
      {"overlong two-byte form in CDATA", "<r><![CDATA[a\xC1\xBA]]></r>", not_utf8, "", true},
      {"overlong three-byte form in CDATA", "<r><![CDATA[\xE0\x81\x81z]]></r>", not_utf8, "", true},
      {"surrogate in CDATA", "<r><![CDATA[\xED\xA0\x80]]></r>", "", "", true},
      {"overlong form in text", "<r>a\xC1\xBA</r>", "", "", true},
      {"overlong form in an attribute", "<r a=\"\xE0\x81\x81\"/>", "", "", true},
  };
  for (int levels = 5; levels <= 9; ++levels)
    cases.push_back({"entities nested " + std::to_string(levels) + " levels", entity_bomb(levels),
                     doctype, ""});
  struct Reader {
    const char* name;
    std::function<std::string(const std::string&)> read;
    std::string prefix;
    // How the readers that check the whole document as UTF-8 before they parse refuse one that
    // is not (its start); empty for those that leave it to the check of each text.
    std::string not_utf8;
  } readers[] = {
      {"CAMT.053", camt, "Import error: CAMT.053 parse error: ",
       "Import error: Failed to read CAMT.053 file: stream did not contain valid UTF-8"},
      {"UBL", ubl, "XML-parsefout: ", ""},
      {"XAF", xaf, "Import error: XAF parse error: ",
       "Import error: Failed to read XAF file: stream did not contain valid UTF-8"},
      {"XLSX", xlsx, "xl/workbook.xml: ", ""},
      {"payroll SOAP answer", payroll, "parse XML: ", "read body: invalid UTF-8 text at byte "},
  };
  for (const auto& c : cases) {
    for (const auto& r : readers) {
      const std::string got = r.read(c.doc);
      if (c.broken_utf8 && !r.not_utf8.empty()) {
        EXPECT_TRUE(got.starts_with(r.not_utf8)) << r.name << ", " << c.name << ": " << got;
        continue;
      }
      const bool is_xaf = std::string_view(r.name) == "XAF";
      const std::string expected = is_xaf && !c.xaf_refusal.empty() ? c.xaf_refusal : c.refusal;
      if (expected.empty()) {
        // libxml2's own words for a malformed document.
        EXPECT_TRUE(got.starts_with(r.prefix)) << r.name << ", " << c.name << ": " << got;
        EXPECT_NE(got, r.prefix + not_utf8) << r.name << ", " << c.name;
      } else {
        EXPECT_EQ(got, r.prefix + expected) << r.name << ", " << c.name;
      }
    }
  }
}

// A UBL invoice around one attachment text; `note` goes into the invoice's Note.
std::string invoice_with_attachment(const std::string& base64, const std::string& note) {
  return "<Invoice><ID>F1</ID><Note>" + note +
         "</Note><AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName></Party>"
         "</AccountingSupplierParty><AdditionalDocumentReference><Attachment>"
         "<EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"a.pdf\">" +
         base64 + "</EmbeddedDocumentBinaryObject></Attachment></AdditionalDocumentReference>"
                  "</Invoice>";
}

TEST(OutsideXmlReaders, LongAttachmentsReadPastTheBoundOnOneText) {
  // 12 MB of Base64 in lines of 76 with CR LF ends: more than libxml2 takes in one text.
  std::string written, read;
  for (int line = 0; line < 160'000; ++line) {
    const std::string chars = std::string(75, static_cast<char>('A' + line % 26)) + "=";
    written += chars + "\r\n";
    read += chars + "\n";
  }
  read.pop_back();  // the content trimmed
  auto inv = ubl::parse_invoice(invoice_with_attachment("\r\n" + written, "n"));
  ASSERT_TRUE(inv) << inv.error().display();
  ASSERT_EQ(inv->attachments.size(), 1u);
  EXPECT_EQ(inv->attachments[0].filename, "a.pdf");
  EXPECT_TRUE(inv->attachments[0].data_base64 == read);
  EXPECT_EQ(inv->note, "n");

  // A text that looks like the placeholder of the first private-use character stays as it
  // stands: that character is taken, and so is the next one, named by a reference.
  const std::string look_alike = "\xEE\x80\x80" "0" "\xEE\x80\x80";
  const std::string base64(2'000'000, 'Q');
  inv = ubl::parse_invoice(
      invoice_with_attachment(base64, look_alike + "&#xE001;"));
  ASSERT_TRUE(inv) << inv.error().display();
  EXPECT_EQ(inv->note, look_alike + "\xEE\x80\x81");
  ASSERT_EQ(inv->attachments.size(), 1u);
  EXPECT_TRUE(inv->attachments[0].data_base64 == base64);

  // Every candidate character taken: nothing is lifted, and libxml2's own bound holds.
  std::string all;
  for (int k = 0; k < 16; ++k) all += "&#" + std::to_string(0xE000 + k) + ";";
  EXPECT_TRUE(ubl::parse_invoice(invoice_with_attachment(base64, all)));
  const std::string eleven_mb(11'000'000, 'Q');
  EXPECT_TRUE(ubl::parse_invoice(invoice_with_attachment(eleven_mb, "n")));
  EXPECT_FALSE(ubl::parse_invoice(invoice_with_attachment(eleven_mb, all)));
  // A long text that is no Base64 stays with libxml2 and its bound.
  std::string dashes(11'000'000, '-');
  EXPECT_FALSE(ubl::parse_invoice(invoice_with_attachment(dashes, "n")));
}

// A trial balance whose account name (an inline string) holds overlong UTF-8 in a CDATA
// section: the answer is the workbook's refusal, in valid UTF-8.
TEST(OutsideXmlReaders, TrialBalanceWithBrokenUtf8IsRefusedInValidUtf8) {
  const std::string book = testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws["C1"] = "Brugstaat 2024"
ws["C3"] = "Rekening"; ws["D3"] = "Correctie beginbalans"; ws["F3"] = "Jaarrekening"
ws["C4"] = "MARK"; ws["F4"] = 5
wb.save(out)
with zipfile.ZipFile(out) as zin:
    items = [(i.filename, zin.read(i.filename)) for i in zin.infolist()]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in items:
        if name == "xl/worksheets/sheet1.xml":
            data = data.replace(b"MARK", b"<![CDATA[1000 Kas \xc1\xba\xe0\x81\x81]]>")
        z.writestr(name, data)
)PY");
  testing::TestServer server;
  const auto keeper = server.login(server.add_user("boekhouder", "default", "Boekhouder"));
  const auto answer = server.request(
      "POST", "/api/v1/journals/parse-saldibalans", keeper,
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.xlsx\"\r\n\r\n" + book +
          "\r\n--b--\r\n",
      "multipart/form-data; boundary=b");
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_TRUE(core::is_valid_utf8(answer.body));
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["status"], "parse_error");
  EXPECT_EQ(body["error"], "kan sheet niet lezen: xl/worksheets/sheet1.xml: " +
                               std::string(core::kXmlTextNotUtf8))
      << body;
}

}  // namespace
}  // namespace korvanta
