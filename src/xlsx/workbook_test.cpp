/*
 * Runs Python snippets through build_workbook to produce real xlsx bytes, then checks what
 * Workbook reads from them or why it refuses them. One fixture with many kinds of cell is read as
 * written and again after edits to its namespaces and prefixes, with the same expectations each
 * time. The refusal tests cover input that is no workbook, a document type declaration, and files
 * that go past the default limits.
 */
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include "testing/workbook.h"

namespace korvanta::xlsx {
namespace {

using testing::build_workbook;

// Every kind of cell, in a used area that starts at C3 of a sheet behind a hidden first sheet.
const char* kAllKinds = R"PY(
wb = openpyxl.Workbook()
hidden = wb.active
hidden.title = "Verborgen"
hidden.sheet_state = "hidden"
hidden["A1"] = "verborgen blad"
ws = wb.create_sheet("Data")
ws["C3"] = "tekst"
ws["D3"] = 1500
ws["E3"] = 1234.5
ws["F3"] = 12.5
ws["F3"].number_format = "0.00"
ws["C4"] = datetime.datetime(2024, 12, 31)
ws["D4"] = True
ws["E4"] = "=1+2"
ws["F4"] = '=A1&"x"'
ws["C5"] = "RICH"
ws["D5"] = "INLINE"
ws["E5"] = "ERROR"
ws["F5"] = 45000
ws["F5"].number_format = 'd" van "mmmm yyyy'
ws["G5"] = 7
ws["G5"].number_format = '"dagen "0'
wb.save(out)

def sheet(text):
    text = text.replace("<f>1+2</f><v></v>", "<f>1+2</f><v>3</v>").replace("<f>1+2</f><v/>", "<f>1+2</f><v>3</v>")
    text = re.sub(r'<c r="F4"[^>]*>.*?</c>', '<c r="F4" t="str"><f>A1&amp;"x"</f><v>abc</v></c>', text)
    text = re.sub(r'<c r="D5"[^>]*>.*?</c>', '<c r="D5" t="inlineStr"><is><r><t xml:space="preserve">In </t></r><r><rPr><b/></rPr><t>regel</t></r></is></c>', text)
    text = re.sub(r'<c r="E5"[^>]*>.*?</c>', '<c r="E5" t="e"><v>#DIV/0!</v></c>', text)
    return text

def strings(text):
    return text.replace("<si><t>RICH</t></si>", '<si><r><t xml:space="preserve">Saldi </t></r><r><rPr><b/></rPr><t>interne</t></r><rPh sb="0" eb="5"><t>FONETISCH</t></rPh></si>')

patch(out, {"xl/worksheets/sheet2.xml": sheet})
to_shared_strings(out)
patch(out, {"xl/sharedStrings.xml": strings})
)PY";

// Shared by the tests that read kAllKinds, so the variants are held to identical results. A failed
// ASSERT here ends only this function, and the calling test carries on.
void expect_all_kinds(Workbook& book) {
  ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Verborgen", "Data"}));
  auto grid = book.read_sheet("Data");
  ASSERT_TRUE(grid) << grid.error();
  // C3 is row 2, column 2 when counted from 0. The area runs to G5, so it has three rows of five
  // columns.
  EXPECT_EQ(grid->first_row, 2u);
  EXPECT_EQ(grid->first_col, 2u);
  ASSERT_EQ(grid->rows.size(), 3u);
  for (const auto& row : grid->rows) ASSERT_EQ(row.size(), 5u);
  const auto& g = grid->rows;
  EXPECT_EQ(g[0][0], Cell{std::string("tekst")});
  EXPECT_EQ(g[0][1], Cell{1500.0});
  EXPECT_EQ(g[0][2], Cell{1234.5});
  EXPECT_EQ(g[0][3], Cell{12.5});  // a number format without date letters
  // G3 has no value, but G5 widens the area to column G, so the gap is filled with Empty.
  EXPECT_EQ(g[0][4], Cell{Empty{}});
  EXPECT_TRUE(std::holds_alternative<DateTime>(g[1][0]));
  EXPECT_EQ(g[1][1], Cell{true});
  // The snippet writes the 3 into the XML by hand beside the formula =1+2. The reader computes
  // nothing and returns what is stored.
  EXPECT_EQ(g[1][2], Cell{3.0});  // the cached value of a formula
  // A formula with a text result keeps its text in the cell itself, as type str, and not among the
  // shared strings.
  EXPECT_EQ(g[1][3], Cell{std::string("abc")});
  EXPECT_EQ(g[2][0], Cell{std::string("Saldi interne")});  // rich runs joined, phonetics left out
  // This text comes from two runs inside the cell. The space after "In" belongs to the first run
  // and has to survive the join.
  EXPECT_EQ(g[2][1], Cell{std::string("In regel")});
  EXPECT_EQ(g[2][2], Cell{Error{"#DIV/0!"}});
  EXPECT_TRUE(std::holds_alternative<DateTime>(g[2][3]));  // custom date format with a literal
  // G5 and F5 form a pair: both format codes contain a quoted literal, but only the one for F5 has
  // date letters outside it.
  EXPECT_EQ(g[2][4], Cell{7.0});  // "d" inside a quoted literal is no date letter
}

TEST(XlsxWorkbook, ReadsEveryCellKindInTheUsedArea) {
  auto book = Workbook::open(build_workbook(kAllKinds));
  ASSERT_TRUE(book) << book.error();
  expect_all_kinds(*book);
  // A second sheet read from the same Workbook shows that reading one sheet leaves the archive
  // usable for the next.
  auto hidden = book->read_sheet("Verborgen");
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_EQ(hidden->rows.at(0).at(0), Cell{std::string("verborgen blad")});
}

TEST(XlsxWorkbook, ReadsStrictAndPrefixedFilesAlike) {
  // Three edits: Strict namespaces, prefixed element names, and both together. The third swaps the
  // Strict namespace for MAIN before prefixing and puts it back afterwards. Relationship parts are
  // left without prefixes.
  for (const char* edit : {"to_strict(out)",
                           "patch(out, {n: prefix_elements for n in xml_parts(out) if n.startswith('xl/') and not n.endswith('.rels')})",
                           "to_strict(out)\npatch(out, {n: lambda t: prefix_elements(t.replace(STRICT_MAIN, MAIN)).replace(MAIN, STRICT_MAIN) for n in xml_parts(out) if n.startswith('xl/') and not n.endswith('.rels')})"}) {
    SCOPED_TRACE(edit);
    // The edit is appended to the fixture script, so it works on the finished file at out.
    auto bytes = build_workbook(std::string(kAllKinds) + "\n" + edit);
    auto book = Workbook::open(bytes);
    ASSERT_TRUE(book) << book.error();
    expect_all_kinds(*book);
  }
}

TEST(XlsxWorkbook, RefusesWhatIsNoWorkbook) {
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0'), 512);
  for (const std::string& bytes : {std::string(), ole, std::string("naam;bedrag\n1000 Kas;12\n")}) {
    auto book = Workbook::open(bytes);
    EXPECT_FALSE(book);
  }
  // A DTD (and with it any entity declaration) is refused in every part.
  auto bytes = build_workbook(R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
patch(out, {"xl/workbook.xml": lambda t: t.replace("<workbook", '<!DOCTYPE workbook [<!ENTITY a "aaaa">]><workbook', 1)})
)PY");
  // The workbook part is parsed while opening, so the refusal already comes from open(). A
  // declaration in a sheet's part would surface in read_sheet().
  auto book = Workbook::open(bytes);
  ASSERT_FALSE(book);
  EXPECT_NE(book.error().find("document type"), std::string::npos) << book.error();
}

TEST(XlsxWorkbook, RefusesFilesBeyondTheLimits) {
  // name labels a failure in the output, python builds the file, and fault is a substring the
  // error text must contain.
  struct Case {
    const char* name;
    const char* python;
    const char* fault;
  };
  // The numbers lie just past the defaults where that is practical. 17 MiB of spaces exceeds the
  // 16 MiB entry limit. Three parts padded by 15 MiB each stay under it, but styles and strings
  // take 30 MiB at opening and the sheet then passes 32. 1,000 cells in 1,001 rows make 1,001,000.
  // A1 and XFD1000 are two cells that span 1,000 * 16,384 = 16,384,000.
  const Case cases[] = {
      {"one entry inflating beyond 16 MiB", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
patch(out, {"xl/worksheets/sheet1.xml": lambda t: t.replace("</worksheet>", " " * (17 << 20) + "</worksheet>")})
)PY", "xl/worksheets/sheet1.xml: entry inflates beyond 16777216 bytes"},
      {"an entry whose declared size lies", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
patch(out, {"xl/worksheets/sheet1.xml": lambda t: t.replace("</worksheet>", " " * (17 << 20) + "</worksheet>")})
import struct
data = bytearray(open(out, "rb").read())
name = b"xl/worksheets/sheet1.xml"
for sig, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
    pos = data.find(sig)
    while pos >= 0:
        n = struct.unpack_from("<H", data, pos + (26 if sig == b"PK\x03\x04" else 28))[0]
        start = pos + (30 if sig == b"PK\x03\x04" else 46)
        if bytes(data[start:start + n]) == name:
            struct.pack_into("<I", data, pos + at, 1000)
        pos = data.find(sig, pos + 4)
open(out, "wb").write(bytes(data))
)PY", "sheet1.xml: entry inflates beyond"},
      {"entries inflating beyond 32 MiB together", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
to_shared_strings(out)
pad = lambda t: t + " " * (15 << 20)
patch(out, {"xl/worksheets/sheet1.xml": pad, "xl/styles.xml": pad, "xl/sharedStrings.xml": pad})
)PY", "workbook inflates beyond"},
      {"one long shared string shown by a thousand cells", R"PY(
wb = openpyxl.Workbook()
for i in range(1, 1001): wb.active.cell(row=i, column=1, value="x")
wb.save(out)
to_shared_strings(out)
patch(out, {"xl/worksheets/sheet1.xml": lambda t: re.sub(r'<v>\d+</v>', "<v>0</v>", t),
            "xl/sharedStrings.xml": lambda t: t.replace("<t>x</t>", "<t>" + "a" * 9500000 + "</t>", 1)})
)PY", "cell text beyond"},
      {"more than 10 000 entries", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
with zipfile.ZipFile(out, "a") as z:
    for i in range(10001):
        z.writestr("extra/%d.txt" % i, "")
)PY", "entries"},
      {"more than a million cells", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
cells = ("<row>" + "<c/>" * 1000 + "</row>") * 1001
patch(out, {"xl/worksheets/sheet1.xml": lambda t: re.sub(r"<sheetData>.*</sheetData>|<sheetData\s*/>", "<sheetData>" + cells + "</sheetData>", t)})
)PY", "cells"},
      {"a used area of more than a million cells", R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.active["XFD1000"] = "y"; wb.save(out)
)PY", "used area"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = build_workbook(c.python);
    EXPECT_LT(bytes.size(), 2u << 20);  // small on disk: the size is all in the inflation
    auto book = Workbook::open(bytes);
    std::string fault;
    if (!book) {
      // The entry count is checked in open(), so that case yields no Workbook to ask for
      // limits_exceeded() and only the text is compared.
      fault = book.error();
    } else {
      // The other limits are passed while the sheet is read, after a successful open. The flag
      // must then be set, which tells a limit from a damaged sheet.
      auto grid = book->read_sheet(book->sheet_names().at(0));
      ASSERT_FALSE(grid);
      EXPECT_TRUE(book->limits_exceeded());
      fault = grid.error();
    }
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

}  // namespace
}  // namespace korvanta::xlsx
