/*
 * Builds indented XML text in one string buffer. The methods that write tags go through new_line,
 * which indents by the current depth; start raises that depth after its tag and end lowers it
 * before its own, so a pair lines up. Open names are not kept, so the caller must nest the calls
 * and pass end the matching name.
 */
#include "core/xml_writer.h"

namespace korvanta::core {

void append_xml_escaped(std::string& out, std::string_view text) {
  // Start of the run not yet copied: "a<b" appends "a", then "&lt;", and the tail "b" after the
  // loop.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      default: continue;
    }
    out.append(text.substr(from, i - from));
    out.append(rep);
    from = i + 1;
  }
  out.append(text.substr(from));
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

void XmlWriter::declaration() { out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); }

void XmlWriter::new_line() {
  // The declaration, or an empty buffer, starts the first line without a line feed before it
  // only when nothing has been written yet.
  if (!out_.empty()) out_.push_back('\n');
  out_.append(depth_ * 2, ' ');
}

void XmlWriter::start(std::string_view name, std::string_view attr_name,
                      std::string_view attr_value) {
  new_line();
  out_.push_back('<');
  out_.append(name);
  if (!attr_name.empty()) {
    out_.push_back(' ');
    out_.append(attr_name);
    out_.append("=\"");
    out_.append(attr_value);
    out_.push_back('"');
  }
  out_.push_back('>');
  ++depth_;
}

void XmlWriter::end(std::string_view name) {
  // An end without a start stays at depth zero and still writes its tag.
  if (depth_ > 0) --depth_;
  new_line();
  out_.append("</");
  out_.append(name);
  out_.push_back('>');
}

void XmlWriter::text_element(std::string_view name, std::string_view text) {
  new_line();
  out_.push_back('<');
  out_.append(name);
  out_.push_back('>');
  // Kept on the tag's line, so indentation adds no white space to the content.
  append_xml_escaped(out_, text);
  out_.append("</");
  out_.append(name);
  out_.push_back('>');
}

}  // namespace korvanta::core
