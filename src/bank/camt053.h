#pragma once
// The CAMT.053 reader: an ISO 20022 bank-to-customer statement (XML) into statements, one per
// Stmt, each with one entry per Ntry.
//
// The document is first read into a record tree that names only the elements the system uses
// (the record types below); every other element, attribute and text is passed over. A required
// field that is missing, a single field given twice and a list interrupted by another element
// refuse the whole document.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/statement.h"
#include "core/error.h"
#include "core/xml_scan.h"

namespace korvanta::bank::camt053 {

// ---- the record tree

struct RecordType;

enum class FieldKind {
  Text,      // a child element holding text only
  Record,    // a child element read as a record
  List,      // a run of child elements, each a record
  TextList,  // a run of child elements, each holding text
  OwnText,   // the element's own text ($text); the empty text when it has none
  Attribute  // an attribute (@Ccy), matched by its local name
};

struct FieldDef {
  std::string_view name;
  FieldKind kind = FieldKind::Text;
  const RecordType* type = nullptr;  // Record and List
  bool required = false;
  std::string_view alias;        // a second element name filling the same field (BICFI)
  std::string_view either;       // required, but satisfied as well by this other field
};

struct RecordType {
  std::string_view name;
  std::vector<FieldDef> fields;
};

// One read record: per field of its type, whether it was present and what it holds.
struct Record {
  struct Slot {
    bool present = false;
    std::string text;                 // Text, OwnText, Attribute
    std::vector<std::string> texts;   // TextList
    std::vector<Record> records;      // Record (one) and List
  };
  const RecordType* type = nullptr;
  std::vector<Slot> slots;

  const Slot* slot(std::string_view field) const;
  // A text field when present.
  std::optional<std::string> text(std::string_view field) const;
  // A record field when present.
  const Record* child(std::string_view field) const;
  // A list field (empty when absent).
  const std::vector<Record>& list(std::string_view field) const;
  const std::vector<std::string>& texts(std::string_view field) const;
};

// The type of the document's first element.
const RecordType& document_type();

// Reads the XML text (namespace declarations already removed) into a record of document_type();
// the error is the reader's message ("missing field `Amt`", ...).
std::expected<Record, std::string> read_document(std::string_view xml);

// ---- the reader

// The text with every " xmlns...=" declaration removed up to its closing quote.
std::string strip_namespaces(std::string_view text);

// The most attributes one element may carry.
inline constexpr std::size_t kMaxAttributes = core::kMaxXmlAttributes;
// Why the document is refused before it is read: an element with more than kMaxAttributes
// attributes (comments, CDATA and processing instructions are passed over); none when it is not.
std::optional<std::string> attribute_overflow(std::string_view xml);

// The amount of the first balance of that code (Tp/CdOrPrtry/Cd); none when there is none or
// its amount is no decimal. A balance marked DBIT is negative.
std::optional<core::Decimal> find_balance(const std::vector<Record>& balances,
                                          std::string_view code);
core::Result<core::Decimal> parse_amount(std::string_view text);
core::Result<core::Date> parse_date(std::string_view text);

core::Result<BankStatementFile> parse_camt053(std::string_view bytes);

}  // namespace korvanta::bank::camt053
