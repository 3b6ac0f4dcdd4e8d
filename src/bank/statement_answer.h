#pragma once
// The answer of a statement import, written while it is sent.

#include "bank/statement.h"
#include "http/response.h"

namespace korvanta::bank {

// The statement file as its JSON record (the text json::to_text gives it), made in pieces while
// the server sends them: each entry is let go once written, so that the answer of a large
// statement never holds the entries a second time as text.
http::Response statement_answer(BankStatementFile file);

}  // namespace korvanta::bank
