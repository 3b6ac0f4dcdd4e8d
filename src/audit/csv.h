#pragma once
// CSV fields for files that people open in spreadsheets: ';'-separated, LF line ends.

#include <string>
#include <string_view>

namespace korvanta::audit {

// Appends one field. It is enclosed in double quotes, each inner quote doubled, when it holds
// ';', '"', CR or LF, or when always_quote is set, so no text can break a row. A text that
// begins with '=', '+', '-' or '@' gets a leading apostrophe, so a spreadsheet shows it instead
// of running it as a formula.
void append_csv_field(std::string& out, std::string_view value, bool always_quote = false);

}  // namespace korvanta::audit
