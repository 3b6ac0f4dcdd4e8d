#pragma once
// A look over an outside XML document before the XML reader gets it: libxml2 compares each
// attribute of an element with all the ones before it, so a start tag of many thousands of
// attributes takes seconds. The readers of outside documents refuse such a document first.

#include <cstddef>
#include <string_view>

namespace korvanta::core {

// The most attributes one element of an outside document may carry.
inline constexpr std::size_t kMaxXmlAttributes = 256;

// Whether some start tag carries more than `max` attributes (one '=' outside its quoted value
// each); comments, CDATA sections and processing instructions are passed over. One pass.
bool xml_attributes_exceed(std::string_view xml, std::size_t max = kMaxXmlAttributes);

}  // namespace korvanta::core
