// Every reader of outside XML refuses, in its own words and before libxml2 parses the document,
// an element of more attributes than the bound, a declaration of an encoding in which the bytes
// would be other characters than the ones the check before parsing saw, a NUL byte or an opening
// in UTF-16 or UTF-32, and a document type in any form; a text that is not valid UTF-8 is
// refused wherever it stands, CDATA included; markup that libxml2 would read again and again
// is refused before it costs seconds; and an invoice's long Base64 attachment still
// reads, without lifting libxml2's bounds, while white space around the invoice and references
// that name the placeholder character stay as the document has them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "bank/camt053.h"
#include "core/text.h"
#include "core/xml_fuzz_forms_test.h"
#include "core/xml_reader.h"
#include "core/xml_reader_forms_test.h"
#include "core/xml_scan.h"
#include "exports/zip_archive.h"
#include "xaf/export_spill.h"
#include "integrations/payroll/nmbrs.h"
#include "ubl/reader.h"
#include "xaf/import_data.h"
#include "testing/paths.h"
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
  auto bytes = xaf::file_bytes(**file);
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

// A reader of outside XML with its words: the prefix of its refusals, and how a reader that
// checks the whole document as UTF-8 before it parses refuses one that is not (its start;
// empty for those that leave it to the check of each text), and whether it refuses a UTF-16 or
// UTF-32 opening so too (its bytes may be valid UTF-8: "<?" in UTF-16 is).
struct OutsideReader {
  const char* name;
  std::function<std::string(const std::string&)> read;
  std::string prefix;
  std::string not_utf8;
  bool opening_is_not_utf8 = false;
};

// The four readers that open libxml2 and the audit-file reader.
std::vector<OutsideReader> libxml2_readers_and_xaf() {
  return {
      {"CAMT.053", camt, "Import error: CAMT.053 parse error: ",
       "Import error: Failed to read CAMT.053 file: stream did not contain valid UTF-8", true},
      {"UBL", ubl, "XML-parsefout: ", ""},
      {"XAF", xaf, "Import error: XAF parse error: ",
       "Import error: Failed to read XAF file: stream did not contain valid UTF-8"},
      {"XLSX", xlsx, "xl/workbook.xml: ", ""},
      {"payroll SOAP answer", payroll, "parse XML: ", "read body: invalid UTF-8 text at byte "},
  };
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
  const std::vector<OutsideReader> readers = libxml2_readers_and_xaf();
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

// The CLAIR reader (the audit-file reader's other form), told by its marker in the first bytes:
// a comment just after the document's first four.
std::string clair(const std::string& doc) {
  auto r = xaf::parse_auditfile(doc.substr(0, 4) + "<!-- CLAIR2. -->" + doc.substr(4));
  return r ? "(read)" : r.error().text();
}

// The fuzz reproducers (core/xml_fuzz_forms_test.h), at 128 KB, 512 KB and 2 MB: "3C 00 3F 00"
// ahead of a quote that would hide an attribute bomb from the check; a UTF-16LE byte-order mark
// ahead of a document type of attribute-list defaults; UTF-32 openings ahead of an attribute
// bomb; a NUL byte ahead of one. Every reader refuses each before it parses, in its usual words
// (the readers that check the whole document as UTF-8 first refuse the openings that are not
// UTF-8 so, and the bank statement reader every UTF-16 or UTF-32 opening); outside_xml_bench
// times them.
TEST(OutsideXmlReaders, RefuseNulBytesAndUtf16Or32OpeningsBeforeParsing) {
  std::vector<OutsideReader> readers = libxml2_readers_and_xaf();
  readers.push_back({"CLAIR", clair, "Import error: CLAIR parse error: ", ""});
  for (const std::size_t size : core::testing::kFuzzFormSizes)
    for (const auto& f : core::testing::foreign_opening_forms(size))
      for (const auto& r : readers) {
        const std::string got = r.read(f.doc);
        const std::string where = std::string(r.name) + ", " + f.what;
        const bool as_not_utf8 =
            !f.utf8 || (r.opening_is_not_utf8 && f.refusal == core::kXmlForeignOpeningRefusal);
        if (as_not_utf8 && !r.not_utf8.empty())
          EXPECT_TRUE(got.starts_with(r.not_utf8)) << where << ": " << got;
        else
          EXPECT_EQ(got, r.prefix + std::string(f.refusal)) << where;
      }
}

// Markup that libxml2's pull reader would read again from its start with every 512 bytes, at a
// size that would hold it for seconds: each reader that opens libxml2 refuses it before parsing,
// in its usual words; the audit-file reader, which reads in one pass of its own, says what is
// wrong in its own. outside_xml_bench times the quote form at 4 MiB.
TEST(OutsideXmlReaders, RefuseMarkupThatWouldBeReadAgainAndAgain) {
  // The audit-file reader's words for each form, in the order of slow_markup_forms; the helper
  // puts a comment after each document, so a value that never closes meets its '<'.
  const std::string_view xaf_words[] = {
      "syntax error: `<` in the value of attribute `b`",
      "syntax error: `<` in the value of attribute `b`",
      "missing field `header`",
      "syntax error: unterminated entity reference",
      "missing field `header`",
      "missing field `header`",
      "missing field `header`",
      "syntax error: unterminated CDATA section",
      "missing field `header`",
      "syntax error: unterminated entity reference",
      "syntax error: unterminated entity reference",
  };
  const auto forms = core::testing::slow_markup_forms(std::size_t{1} << 20);
  ASSERT_EQ(forms.size(), std::size(xaf_words));
  const std::vector<OutsideReader> readers = libxml2_readers_and_xaf();
  for (std::size_t i = 0; i < forms.size(); ++i)
    for (const auto& r : readers) {
      const bool is_xaf = std::string_view(r.name) == "XAF";
      EXPECT_EQ(r.read(forms[i].doc),
                r.prefix + std::string(is_xaf ? xaf_words[i] : forms[i].refusal))
          << r.name << ", " << forms[i].what;
    }
}

// The same document without its namespace declarations and with "p0_" for the prefix "p0:".
std::string without_namespaces(const std::string& doc) {
  std::string out;
  out.reserve(doc.size());
  for (std::size_t i = 0; i < doc.size();) {
    if (doc.compare(i, 8, " xmlns:p") == 0) {
      i = doc.find('"', doc.find('"', i) + 1) + 1;  // past the value's closing quote
    } else if (doc.compare(i, 4, "<p0:") == 0) {
      out += "<p0_";
      i += 4;
    } else {
      out += doc[i++];
    }
  }
  return out;
}

// Namespace declarations in scope on an element past their bound, nested tags of 250 each
// before 1 MiB of elements of the outermost prefix, are refused before libxml2 looks a prefix
// up through them; the bank statement reader, which takes the declarations out first, and the
// audit-file reader, which reads in one pass of its own, read it as they read it without them.
// One below the bound in scope, and siblings that each declare the bound's worth again, read
// as the same documents without declarations.
TEST(OutsideXmlReaders, RefuseNamespaceDeclarationsInScopePastTheirBound) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  const std::size_t bound = core::kMaxXmlNamespacesInScope;
  const struct {
    const char* what;
    std::string doc;
    bool past_the_bound;
  } cases[] = {
      {"nested tags of 250 declarations each", core::testing::nested_namespaces(64, 64 * 250, kSize),
       true},
      {"one past the bound over three tags", core::testing::nested_namespaces(3, bound + 1, kSize),
       true},
      {"one below the bound over five tags", core::testing::nested_namespaces(5, bound - 1, kSize),
       false},
      {"siblings each declaring the bound's worth again, 200 times it in all",
       core::testing::sibling_namespaces(200, bound), false},
  };
  const std::vector<OutsideReader> readers = libxml2_readers_and_xaf();
  for (const auto& c : cases) {
    const std::string twin = without_namespaces(c.doc);
    ASSERT_EQ(twin.find("xmlns"), std::string::npos) << c.what;
    for (const auto& r : readers) {
      const std::string_view name = r.name;
      const std::string got = r.read(c.doc);
      if (c.past_the_bound && name != "CAMT.053" && name != "XAF")
        EXPECT_EQ(got, r.prefix + std::string(core::testing::kNamespacesInScope))
            << r.name << ", " << c.what;
      else
        EXPECT_EQ(got, r.read(twin)) << r.name << ", " << c.what;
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

// The Peppol BIS example invoice, as its validators' fixtures hold it.
std::string peppol_invoice() {
  std::ifstream in(testing::source_dir() / "tests/fixtures/validators/peppol-bis-3/examples/base-example.xml",
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A valid e-invoice with more than the lifted bound of white space before or after its root
// element (and around an attachment that is lifted) is read: white space outside the root is
// never lifted.
TEST(OutsideXmlReaders, LongWhiteSpaceAroundTheInvoiceIsRead) {
  const std::string invoice = peppol_invoice();
  ASSERT_TRUE(invoice.starts_with("<?xml")) << "fixture missing";
  ASSERT_TRUE(ubl::parse_invoice(invoice));
  auto blank = [](std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += s.size() % 3 == 0 ? "\n" : " ";
    return s;
  };
  const std::size_t mib = std::size_t{1} << 20;
  const std::size_t declaration_end = invoice.find("?>") + 2;
  const std::string base64(mib + mib / 2, 'Q');
  std::string with_attachment = invoice;
  with_attachment.insert(
      with_attachment.find("<cac:AccountingSupplierParty>"),
      "<cac:AdditionalDocumentReference><cbc:ID>A1</cbc:ID><cac:Attachment>"
      "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"a.pdf\">" +
          base64 + "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>"
                   "</cac:AdditionalDocumentReference>");
  const struct {
    const char* what;
    std::string doc;
    bool attachment;
  } cases[] = {
      {"1 MiB + 100 000 bytes after", invoice + blank(mib + 100'000), false},
      {"16 bytes less than 1 MiB after", invoice + blank(mib - 16), false},
      {"1 MiB + 100 000 bytes before the root",
       invoice.substr(0, declaration_end) + blank(mib + 100'000) + invoice.substr(declaration_end),
       false},
      {"after, with an attachment lifted", with_attachment + blank(mib + 100'000), true},
      {"before and after, with an attachment lifted",
       with_attachment.substr(0, declaration_end) + blank(2 * mib) +
           with_attachment.substr(declaration_end) + blank(2 * mib),
       true},
  };
  for (const auto& c : cases) {
    auto inv = ubl::parse_invoice(c.doc);
    ASSERT_TRUE(inv) << c.what << ": " << inv.error().display();
    EXPECT_EQ(inv->invoice_id, "Snippet1") << c.what;
    ASSERT_EQ(inv->attachments.size(), c.attachment ? 1u : 0u) << c.what;
    if (c.attachment) {
      EXPECT_TRUE(inv->attachments[0].data_base64 == base64) << c.what;
    }
  }
}

// An invoice whose ID names the placeholder character by a reference with leading zeros,
// beside a 1.5 MiB attachment, is read with the ID as written: the reference takes that
// character, and the lift's marker is another.
TEST(OutsideXmlReaders, NoReferenceInTheInvoicePosesAsTheAttachment) {
  const std::string invoice = peppol_invoice();
  ASSERT_TRUE(invoice.starts_with("<?xml")) << "fixture missing";
  const std::string base64((std::size_t{3} << 20) / 2, 'Q');
  const std::string e000 = "\xEE\x80\x80";
  for (const std::string ref : {"&#0000000000000000057344;", "&#x00000000000000000000E000;",
                                "&#57344;"}) {
    std::string doc = invoice;
    doc.replace(doc.find("<cbc:ID>Snippet1</cbc:ID>"), 25, "<cbc:ID>" + ref + "0" + ref + "</cbc:ID>");
    doc.insert(doc.find("<cac:AccountingSupplierParty>"),
               "<cac:AdditionalDocumentReference><cbc:ID>A1</cbc:ID><cac:Attachment>"
               "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"a.pdf\">" +
                   base64 + "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>"
                            "</cac:AdditionalDocumentReference>");
    auto inv = ubl::parse_invoice(doc);
    ASSERT_TRUE(inv) << ref << ": " << inv.error().display();
    EXPECT_EQ(inv->invoice_id, e000 + "0" + e000) << ref;
    ASSERT_EQ(inv->attachments.size(), 1u) << ref;
    EXPECT_TRUE(inv->attachments[0].data_base64 == base64) << ref;
  }
}

// A trial balance whose sheet is refused by the workbook reader: an account name (an inline
// string) with overlong UTF-8 in a CDATA section, a sheet that opens with a UTF-16LE
// byte-order mark ahead of 2 MB of attribute-list defaults, which libxml2 would read as a
// document type, and a sheet of the quote form. The answer is the workbook's refusal, in valid UTF-8.
TEST(OutsideXmlReaders, TrialBalanceWithABrokenSheetIsRefusedInValidUtf8) {
  const struct {
    const char* what;
    std::string sheet;  // Python: the sheet's new bytes, from its bytes `data`
    std::string_view refusal;
  } cases[] = {
      {"overlong UTF-8 in CDATA",
       R"PY(data.replace(b"MARK", b"<![CDATA[1000 Kas \xc1\xba\xe0\x81\x81]]>"))PY",
       core::kXmlTextNotUtf8},
      {"a UTF-16LE opening ahead of attribute-list defaults",
       R"PY(b"\xff\xfe\x3c\x00!DOCTYPE worksheet [<!ATTLIST worksheet" + b"".join(b' a%d CDATA "v"' % i for i in range(150000)) + b">]><worksheet/>")PY",
       core::kXmlForeignOpeningRefusal},
      {"an apostrophe never closed ahead of 1 MiB of '>'",
       R"PY(b"<worksheet a='" + b">" * (1 << 20))PY", core::testing::kMarkupTooLong},
  };
  for (const auto& c : cases) {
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
            data = )PY" + c.sheet + R"PY(
        z.writestr(name, data)
)PY");
    testing::TestServer server;
    const auto keeper = server.login(server.add_user("boekhouder", "default", "Boekhouder"));
    const auto answer = server.request(
        "POST", "/api/v1/journals/parse-saldibalans", keeper,
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.xlsx\"\r\n\r\n" + book +
            "\r\n--b--\r\n",
        "multipart/form-data; boundary=b");
    ASSERT_EQ(answer.status, 200) << c.what << ": " << answer.body;
    ASSERT_TRUE(core::is_valid_utf8(answer.body)) << c.what;
    const auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["status"], "parse_error") << c.what;
    EXPECT_EQ(body["error"], "kan sheet niet lezen: xl/worksheets/sheet1.xml: " +
                                 std::string(c.refusal))
        << c.what << ": " << body;
  }
}

}  // namespace
}  // namespace korvanta
