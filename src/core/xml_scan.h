#pragma once
// A look over an outside XML document before the XML reader gets it: libxml2 compares each
// attribute of an element with all the ones before it, so a start tag of many thousands of
// attributes takes seconds. The readers of outside documents refuse such a document first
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

// The refusal of a document with a document type declaration: it may declare entities and
// attribute defaults, which no outside document needs.
inline constexpr std::string_view kXmlDocumentTypeRefusal =
    "a document type declaration is not allowed";

// Whether some start tag carries more than `max` attributes (one '=' outside its quoted value
// each); comments, CDATA sections and processing instructions are passed over. One pass.
bool xml_attributes_exceed(std::string_view xml, std::size_t max = kMaxXmlAttributes);

// Why an outside document is refused for the encoding its XML declaration names (at the start,
// after a UTF-8 byte-order mark): "the declared encoding \"IBM037\" is not read: documents are
// read as UTF-8" for anything but UTF-8, US-ASCII, ISO-8859-1 or windows-1252. Those four read
// the same as UTF-8 below 128, and the readers that take the last two decode the text before;
// any other would make the bytes mean other characters than the ones the readers see. Only the
// declaration's opening is read, so a declaration whose own "?>" is written in the declared
// encoding is found as well. None when it may be read.
std::optional<std::string> xml_encoding_refusal(std::string_view xml);

// Why an outside document is refused before it is parsed: its declared encoding (above); then,
// at the first that the pass over the markup meets, a document type declaration ("<!DOCTYPE"
// in any letter case, outside comments, CDATA sections and processing instructions: the
// kXmlDocumentTypeRefusal), "an element carries more than 256 attributes" or "elements nested
// deeper than 256 levels". None when it may be read. One pass.
std::optional<std::string> xml_refusal(std::string_view xml);

}  // namespace korvanta::core
