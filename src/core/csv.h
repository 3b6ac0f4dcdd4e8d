#pragma once
// Fields of the system's ';'-separated files (CSV lists, the audit export, the ICP listing).

#include <string>
#include <string_view>

namespace korvanta::core {

struct CsvQuoting {
  bool always_quote = false;   // quote even a field that does not need it
  bool guard_formula = false;  // a file that people open in spreadsheets
};

// Appends one field. It is enclosed in double quotes, each inner quote doubled, when it holds
// ';', '"', CR or LF, or when always_quote is set, so no text can break a row. With
// guard_formula, a text that begins with '=', '+', '-' or '@' gets a leading apostrophe, so a
// spreadsheet shows it instead of running it as a formula.
void append_csv_field(std::string& out, std::string_view value, CsvQuoting how = {});

}  // namespace korvanta::core
