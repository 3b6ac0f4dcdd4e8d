#pragma once
// The answer of a statement import, written while it is sent, and the cut of a record's text
// around its list that such answers are written from.

#include "bank/statement.h"
#include "http/response.h"

#include <string>
#include <string_view>
#include <utility>

namespace korvanta::bank {

// The text of a record whose list `member` is empty, cut inside that list: what comes before
// its items (up to "[") and what comes after them (from "]"), for an answer that writes the
// items between them while it is sent. Inside a JSON string every quote is escaped, so only the
// member itself reads as `"member":[]`.
std::pair<std::string, std::string> text_around_list(const std::string& text,
                                                     std::string_view member);

// The statement file as its JSON record (the text json::to_text gives it), made in pieces while
// the server sends them: each entry is let go once written, so that the answer of a large
// statement never holds the entries a second time as text.
http::Response statement_answer(BankStatementFile file);

}  // namespace korvanta::bank
