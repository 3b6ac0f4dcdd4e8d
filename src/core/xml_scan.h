#pragma once
// A look over an outside XML document before the XML reader gets it: libxml2 compares each
// attribute of an element with all the ones before it, so a start tag of many thousands of
// attributes takes seconds, and it looks each element's prefix up through all the namespace
// declarations in scope. The readers of outside documents refuse such a document first
// (core/xml_reader.h opens every one of them).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::core {

// The most attributes one element of an outside document may carry.
inline constexpr std::size_t kMaxXmlAttributes = 256;
// The deepest nesting of elements an outside document may have.
inline constexpr std::size_t kMaxXmlDepth = 256;
// The most namespace declarations ("xmlns" and "xmlns:…" attributes) that may be in scope on one
// element of an outside document: its own and those of the elements around it, a prefix declared
// again counting again. libxml2 looks each element's prefix up through every declaration in
// scope, so nested start tags of many declarations each make every element below them cost as
// much. Real documents have a few dozen at most; at this bound a document whose elements all
// use the outermost of the declarations reads in under four times the time of the same nesting
// without them (nesting a hundred deep costs of itself once a prefix is used at all: libxml2
// walks every ancestor for it).
inline constexpr std::size_t kMaxXmlNamespacesInScope = 96;

// The refusal of a document with a document type declaration: it may declare entities and
// attribute defaults, which no outside document needs.
inline constexpr std::string_view kXmlDocumentTypeRefusal =
    "a document type declaration is not allowed";

// Whether some start tag carries more than `max` attributes (one '=' outside its quoted value
// each); comments, CDATA sections and processing instructions are passed over. One pass.
bool xml_attributes_exceed(std::string_view xml, std::size_t max = kMaxXmlAttributes);

// The refusal of a document that opens as UTF-16, UTF-32 or EBCDIC: a byte-order mark of UTF-16
// or UTF-32, or "<" (or "<?") written in one of them, the openings from which an XML reader
// guesses its encoding (XML 1.0, appendix F).
inline constexpr std::string_view kXmlForeignOpeningRefusal =
    "the document opens as UTF-16, UTF-32 or EBCDIC: documents are read as UTF-8";
// The refusal of a document that holds a NUL byte: no XML character, and a byte every UTF-16
// or UTF-32 text of markup holds.
inline constexpr std::string_view kXmlNulByteRefusal =
    "the document holds a NUL byte, which is no XML character";

// Why an outside document's bytes are not read at all (one of the two refusals above, the
// opening first): libxml2 would guess an encoding from such an opening, and the check before
// parsing, which reads the bytes as UTF-8, would see other characters than the reader. A UTF-8
// byte-order mark is no foreign opening. None when it may be read.
std::optional<std::string> xml_bytes_refusal(std::string_view xml);

// Why an outside document is refused for the encoding its XML declaration names (at the start,
// after a UTF-8 byte-order mark): "the declared encoding \"IBM037\" is not read: documents are
// read as UTF-8" for anything but UTF-8, US-ASCII, ISO-8859-1 or windows-1252. Those four read
// the same as UTF-8 below 128, and the readers that take the last two decode the text before;
// any other would make the bytes mean other characters than the ones the readers see. Only the
// declaration's opening is read, so a declaration whose own "?>" is written in the declared
// encoding is found as well. None when it may be read.
std::optional<std::string> xml_encoding_refusal(std::string_view xml);

// Why an outside document is not read as the UTF-8 text its bytes are: xml_bytes_refusal, then
// xml_encoding_refusal. Every reader of outside XML asks this before it reads a byte (the
// audit-file readers' own reader included); xml_refusal asks it first.
std::optional<std::string> xml_text_refusal(std::string_view xml);

// Why an outside document is refused before it is parsed: its bytes and declared encoding
// (xml_text_refusal); then,
// at the first that the pass over the markup meets, a document type declaration ("<!DOCTYPE"
// in any letter case, outside comments, CDATA sections and processing instructions: the
// kXmlDocumentTypeRefusal), "an element carries more than 256 attributes", "elements nested
// deeper than 256 levels" or "an element has more than 96 namespace declarations in scope".
// None when it may be read. One pass.
std::optional<std::string> xml_refusal(std::string_view xml);

}  // namespace korvanta::core
