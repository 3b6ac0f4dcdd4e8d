#pragma once
// The pull reader under the audit-file readers: start tags with their attributes, end tags and
// text, one event at a time, over a document held in memory. It resolves the five predefined
// entities and character references and takes CDATA literally; it refuses a document type
// declaration (so no entity can be declared and nothing outside the document is ever loaded),
// nesting deeper than kMaxDepth, a start tag of more than kMaxAttributes attributes, a NUL byte,
// an opening in UTF-16 or UTF-32 and an XML declaration naming an encoding the text cannot be
// read in as UTF-8 (the bounds and encodings of every outside document, core/xml_scan.h). A self-closing tag gives a start and an end event.
//
// Text: adjacent character data and CDATA sections form one text; white space at the start of
// the text and at its end is removed unless it comes from CDATA, and a text that is empty then
// gives no event at all, so indentation never counts.
//
// Ill-formed documents end in the audit-file readers' own words: an end tag that does not
// match, or the end of the input inside an element, is "ill-formed document: ...".

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml_scan.h"

namespace korvanta::xaf::xml {

inline constexpr std::size_t kMaxDepth = core::kMaxXmlDepth;
// The most attributes one start tag may carry.
inline constexpr std::size_t kMaxAttributes = core::kMaxXmlAttributes;
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct Attribute {
  std::string name;   // as written, prefix included
  std::string value;  // references resolved
};

enum class EventKind { Start, End, Text, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  std::string name;  // Start, End: the tag name as written
  std::vector<Attribute> attributes;  // Start
  std::string text;  // Text
};

using Fault = std::string;

class PullReader {
 public:
  explicit PullReader(std::string_view document) : doc_(document) {}

  // The next event; Eof only at the end of the input with no element open.
  std::expected<Event, Fault> next();

  // Whether the start tag carries xsi:nil (the XML Schema instance namespace, through a prefix
  // declared on it or an enclosing element) with the value "true" or "1".
  bool is_nil(const Event& start) const;

 private:
  std::expected<void, Fault> read_text_run(std::string& text);
  std::expected<Event, Fault> read_tag();
  std::expected<void, Fault> read_attributes(Event& ev, bool& self_closing);
  std::expected<void, Fault> skip_markup();  // comments, processing instructions
  std::expected<void, Fault> append_reference(std::string& out);
  std::string_view namespace_uri(std::string_view prefix, std::size_t extra_scope,
                                 const std::vector<Attribute>* own) const;

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string> open_;                      // tag names of the open elements
  std::vector<std::pair<std::string, std::string>> ns_;  // prefix declarations in scope
  std::vector<std::size_t> ns_marks_;                  // ns_.size() when each element opened
  bool pending_end_ = false;                           // a self-closing tag's end event
  std::string pending_name_;
};

// The local part of a tag name: after the first colon, or the whole name.
std::string_view local_name(std::string_view name);

// How a text stands in the readers' messages: string "..." with backslash escapes.
std::string quoted_string(std::string_view text);

}  // namespace korvanta::xaf::xml
