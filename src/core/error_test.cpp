/*
 * Pins the exact wording of each error kind in its display, debug and pretty forms, and the order
 * of the variant's alternatives. A table drives the kinds whose alternate text equals the plain
 * one; Internal with causes, where the forms differ, has its own test. The last test covers typed
 * access to the fields and the passage of an error through fail into a Result.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace korvanta::core {
namespace {

// Dereferences the parse result without looking at it, so it is meant only for literals known to
// parse.
Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// Each row builds an error through its factory function and lists what every form must give. Rows
// with an empty id, an empty text, a negative year and the largest period show that such values
// are printed as they are, without a check or a substitute.
TEST(DomainError, TextAndDebugForms) {
  struct Case {
    DomainError error;
    // Compared with kind_name, so each row also checks that the name table lines up with the
    // variant's order.
    const char* kind;
    const char* text;
    const char* debug;
    // The output of debug(true): each field on a line of its own with a trailing comma, the
    // closing bracket at the margin.
    const char* pretty;
  } cases[] = {
      {DomainError::not_found("account", "1000"), "NotFound", "Not found: account with id '1000'",
       R"(NotFound { entity: "account", id: "1000" })",
       "NotFound {\n    entity: \"account\",\n    id: \"1000\",\n}"},
      {DomainError::not_found("relation", ""), "NotFound", "Not found: relation with id ''",
       R"(NotFound { entity: "relation", id: "" })",
       "NotFound {\n    entity: \"relation\",\n    id: \"\",\n}"},
      {DomainError::already_exists("journal", "MEM"), "AlreadyExists",
       "Already exists: journal with id 'MEM'", R"(AlreadyExists { entity: "journal", id: "MEM" })",
       "AlreadyExists {\n    entity: \"journal\",\n    id: \"MEM\",\n}"},
      // The text form names the period first, the debug form keeps the field order.
      {DomainError::period_closed(2024, 3), "PeriodClosed",
       "Period 3 of year 2024 is closed - no mutations allowed",
       "PeriodClosed { year: 2024, period: 3 }", "PeriodClosed {\n    year: 2024,\n    period: 3,\n}"},
      {DomainError::period_closed(-1, 255), "PeriodClosed",
       "Period 255 of year -1 is closed - no mutations allowed",
       "PeriodClosed { year: -1, period: 255 }", "PeriodClosed {\n    year: -1,\n    period: 255,\n}"},
      // Each amount keeps its own scale.
      {DomainError::not_balanced(dec("100.00"), dec("99")), "NotBalanced",
       "Transaction not balanced: debit 100.00 != credit 99",
       "NotBalanced { debit: 100.00, credit: 99 }",
       "NotBalanced {\n    debit: 100.00,\n    credit: 99,\n}"},
      {DomainError::not_balanced(dec("-0.5"), dec("0.500")), "NotBalanced",
       "Transaction not balanced: debit -0.5 != credit 0.500",
       "NotBalanced { debit: -0.5, credit: 0.500 }",
       "NotBalanced {\n    debit: -0.5,\n    credit: 0.500,\n}"},
      {DomainError::validation(""), "Validation", "Validation error: ", R"(Validation(""))",
       "Validation(\n    \"\",\n)"},
      // Texts go in unchanged; the debug form escapes quotes, backslashes and controls.
      {DomainError::validation("say \"hi\"\nC:\\x\t\x01\x7f\xc2\x85 é"), "Validation",
       "Validation error: say \"hi\"\nC:\\x\t\x01\x7f\xc2\x85 é",
       R"(Validation("say \"hi\"\nC:\\x\t\u{1}\u{7f}\u{85} é"))",
       "Validation(\n    \"say \\\"hi\\\"\\nC:\\\\x\\t\\u{1}\\u{7f}\\u{85} é\",\n)"},
      {DomainError::auth_failed("error.auth.invalid_session"), "AuthFailed",
       "Authentication failed: error.auth.invalid_session",
       R"(AuthFailed("error.auth.invalid_session"))",
       "AuthFailed(\n    \"error.auth.invalid_session\",\n)"},
      {DomainError::access_denied("no"), "AccessDenied", "Access denied: no",
       R"(AccessDenied("no"))", "AccessDenied(\n    \"no\",\n)"},
      {DomainError::rate_limited("wait"), "RateLimited", "Too many requests: wait",
       R"(RateLimited("wait"))", "RateLimited(\n    \"wait\",\n)"},
      {DomainError::storage("UNIQUE constraint failed: accounts.id"), "Storage",
       "Storage error: UNIQUE constraint failed: accounts.id",
       R"(Storage("UNIQUE constraint failed: accounts.id"))",
       "Storage(\n    \"UNIQUE constraint failed: accounts.id\",\n)"},
      {DomainError::import_error("bad file"), "Import", "Import error: bad file",
       R"(Import("bad file"))", "Import(\n    \"bad file\",\n)"},
      {DomainError::export_error("disk full"), "Export", "Export error: disk full",
       R"(Export("disk full"))", "Export(\n    \"disk full\",\n)"},
      {DomainError::internal("Invalid TOTP secret"), "Internal", "Invalid TOTP secret",
       "Internal(Invalid TOTP secret)", "Internal(\n    Invalid TOTP secret,\n)"},
  };
  for (const auto& c : cases) {
    // Adds the row's display text to any failure message, which tells the rows of the table apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind_name(), c.kind);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.text(true), c.text);  // only Internal with causes differs
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.debug(true), c.pretty);
  }
}

// Two causes are the smallest case that shows both their order and the separator between them. The
// plain text must leave them out.
TEST(DomainError, InternalCausesShowOnlyInTheAlternateAndDebugForms) {
  const DomainError e = DomainError::internal("backup failed", {"cannot open file", "no space"});
  EXPECT_EQ(e.text(), "backup failed");
  EXPECT_EQ(e.text(true), "backup failed: cannot open file: no space");
  // The one-line form still contains line breaks here, since the causes are not escaped.
  EXPECT_EQ(e.debug(),
            "Internal(backup failed\n\nCaused by:\n    0: cannot open file\n    1: no space)");
  // Every line of the inner text moves in by four blanks: the empty line before "Caused by:"
  // becomes four blanks, and the cause lines, already indented by four, end up at eight. The
  // trailing comma follows the last cause.
  EXPECT_EQ(e.debug(true),
            "Internal(\n    backup failed\n    \n    Caused by:\n        0: cannot open file\n"
            "        1: no space,\n)");
}

// Code that relies on index() depends on the order of the alternatives, so one near the start and
// the last one are pinned by number.
TEST(DomainError, VariantsKeepTheirOrderAndFields) {
  // Goes through the free function, which copies its view into the error; the text comes back
  // unchanged, the bar and the parameter after it included.
  const DomainError e = validation_error("error.invalid_date|year=2024");
  EXPECT_EQ(e.index(), 2u);
  ASSERT_TRUE(e.is<DomainError::Validation>());
  EXPECT_EQ(e.get_if<DomainError::Validation>()->text, "error.invalid_date|year=2024");
  // Asking for a kind the error does not hold gives a null pointer, not an exception, so callers
  // can probe one kind after another.
  EXPECT_EQ(e.get_if<DomainError::Storage>(), nullptr);
  // Twelve alternatives counted from 0 make Internal, the last, number 11. Inserting one before it
  // shifts this number.
  EXPECT_EQ(DomainError::internal("x").index(), 11u);
  // fail wraps the error in std::unexpected, which converts to a Result of any value type; here
  // the value type is int, although no int is ever made.
  const Result<int> r = fail(DomainError::period_closed(2024, 12));
  ASSERT_FALSE(r.has_value());
  // The period is an unsigned 8-bit number and is compared as an integer, 12, not as a character.
  EXPECT_EQ(r.error().get_if<DomainError::PeriodClosed>()->period, 12);
}

}  // namespace
}  // namespace korvanta::core
