/*
 * Checks how CSV text becomes a table, how header names are looked up and how an uploaded form
 * field turns into such a table. The reader and upload tests run through lists of input and
 * expected text: csv_shape flattens the parsed rows into one string, so a case compares as a
 * whole, cell borders included. The upload cases wrap their CSV bytes with csv_field and csv_form
 * before the multipart reader sees them.
 */
#include "imports/csv.h"

#include <gtest/gtest.h>

#include <string>

namespace korvanta::imports {
namespace {

// Rows joined by "/" and cells by "|", so that a case reads as one line.
std::string csv_shape(const CsvTable& table) {
  std::string out;
  for (const auto& row : table) {
    // The slash is written only once out holds text, so a first row of one empty cell would leave
    // no mark; the cases with blank rows start with a filled one. "a;;b\n\n;\n" gives a||b, then a
    // slash for the blank line, then a slash and one bar for the two empty cells.
    if (!out.empty()) out += "/";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += "|";
      out += row[i];
    }
  }
  return out;
}

TEST(CsvReader, SplitsCellsAndRowsAsSpreadsheetsWriteThem) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string text;
    std::string rows;
  } cases[] = {
      {"plain rows, final line feed adds no row", "a;b\n1;2\n", "a|b/1|2"},
      {"no final line feed", "a;b\n1;2", "a|b/1|2"},
      {"CRLF reads as LF; a CR inside an unquoted cell disappears", "a;b\r\n1\r2;3\r\n", "a|b/12|3"},
      {"a lone CR is no line end", "a;b\r1;2", "a|b1|2"},
      {"quoted semicolon, doubled quote, line feed in quotes", "\"x;y\";\"say \"\"hi\"\"\";\"l1\nl2\"\n",
       "x;y|say \"hi\"|l1\nl2"},
      {"a quote inside an unquoted cell is data", "ab\"c;d\n", "ab\"c|d"},
      {"text right after a closing quote joins the cell", "\"ab\"c;d", "abc|d"},
      {"an open quote runs to the end of the text", "\"abc;def\nxyz", "abc;def\nxyz"},
      {"blank lines and empty cells", "a;;b\n\n;\n", "a||b//|"},
      {"a byte-order mark before the header is dropped, also twice", bom + bom + "id;naam\n", "id|naam"},
      {"before a quoted first cell the mark makes the quotes data", bom + "\"id\";naam\n", "\"id\"|naam"},
      {"an empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(csv_shape(parse_csv(c.text)), c.rows);
  }
}

TEST(CsvReader, FindsHeaderNamesWithoutRegardToAsciiCase) {
  const CsvTable table = parse_csv("ID; naam;Naam;naam;straße\n");
  const CsvRow header = table.front();
  EXPECT_EQ(find_column(header, "id"), 0u);
  EXPECT_EQ(find_column(header, "naam"), 2u);  // the first match; the blank keeps " naam" out
  // Only ASCII letters fold: ß is not expanded to SS, while in STRAßE its bytes match as they are
  // and the letters around it fold, which gives index 4.
  EXPECT_EQ(find_column(header, "STRASSE"), std::nullopt);
  EXPECT_EQ(find_column(header, "STRAßE"), 4u);
  EXPECT_EQ(find_column(header, "plaats"), std::nullopt);
}

// The closing boundary starts a line of its own only when fields ends with a line break, as
// csv_field leaves it.
std::string csv_form(const std::string& fields) {
  return fields + "--B--\r\n";
}
std::string csv_field(const std::string& name, const std::string& data) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"x.csv\"\r\n\r\n" +
         data + "\r\n";
}

TEST(CsvUpload, TakesTheFirstFileFieldDecodedAndWithoutBlankRows) {
  // Some literals are split, as in "\xA4" "ckerei", because a hex escape takes in every hex digit
  // that follows and would swallow the c.
  struct Case {
    const char* what;
    std::string body;
    std::string rows;  // or the refusal text
  } cases[] = {
      {"fields before the file are passed over, after it not read",
       csv_form(csv_field("note", "x") + csv_field("file", "a;b\n  \n\t\n1;2\n;\n") +
                "--B\r\nbroken"),
       "a|b/1|2/|"},
      {"a file that is no UTF-8 reads as Windows-1252",
       csv_form(csv_field("file", "naam\nCaf\xE9 R\xF6od \x80\x96\x81\n")),
       "naam/Caf\xC3\xA9 R\xC3\xB6od \xE2\x82\xAC\xE2\x80\x93\xC2\x81"},
      {"valid UTF-8 reads as it stands", csv_form(csv_field("file", "naam\nCaf\xC3\xA9\n")),
       "naam/Caf\xC3\xA9"},
      {"each cell is read on its own",
       csv_form(csv_field("file", "naam;plaats\nB\xC3\xA4" "ckerei M\xC3\xBCller;K\xF6ln\n"
                                  "Caf\xC3\xA9;\"R\xF6od; \xE9\"\n")),
       "naam|plaats/B\xC3\xA4" "ckerei M\xC3\xBCller|K\xC3\xB6ln/"
       "Caf\xC3\xA9|R\xC3\xB6od; \xC3\xA9"},
      {"the byte-order mark goes before the code page is chosen",
       csv_form(csv_field("file", "\xEF\xBB\xBFid;naam\n1;Caf\xE9\n")), "id|naam/1|Caf\xC3\xA9"},
      {"a quoted first header keeps no mark",
       csv_form(csv_field("file", "\xEF\xBB\xBF\"id\";naam\n1;x\n")), "id|naam/1|x"},
      {"a field named otherwise", csv_form(csv_field("File", "a\n1\n")), "!error.no_csv_uploaded"},
      {"a malformed form", "--B\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nno end",
       "!multipart: Error parsing `multipart/form-data` request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http::MultipartReader form("B", c.body);
    auto table = read_csv_upload(form);
    // A Validation error is compared by its bare text, since text() puts "Validation error: " in
    // front; another kind of error is compared by text().
    const auto* refusal = table ? nullptr : table.error().get_if<core::DomainError::Validation>();
    EXPECT_EQ(table ? csv_shape(*table) : "!" + (refusal ? refusal->text : table.error().text()), c.rows);
  }
}

}  // namespace
}  // namespace korvanta::imports
