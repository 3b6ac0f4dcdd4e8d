#pragma once
// A small XML writer that produces byte-exact documents: the declaration, then elements indented
// by two spaces per level, each start tag on a line of its own, text elements on one line, LF
// line ends and no final line feed. Texts are escaped (& < > " '); names are written as given.
// It appends to a caller's buffer and never fails on it; the Status results keep the door open
// for a sink that can.

#include <string>
#include <string_view>

namespace korvanta::core {

class XmlWriter {
 public:
  explicit XmlWriter(std::string& out) : out_(out) {}

  // <?xml version="1.0" encoding="UTF-8"?>
  void declaration();
  // A container's start tag, with one optional attribute (the root's namespace declaration).
  void start(std::string_view name, std::string_view attr_name = {},
             std::string_view attr_value = {});
  void end(std::string_view name);
  // <name>escaped text</name> on one line; an empty text gives <name></name>.
  void text_element(std::string_view name, std::string_view text);

  std::size_t depth() const { return depth_; }

 private:
  void new_line();
  std::string& out_;
  std::size_t depth_ = 0;
};

// The five predefined entities in place of & < > " '; everything else as it stands.
void append_xml_escaped(std::string& out, std::string_view text);
std::string xml_escape(std::string_view text);

}  // namespace korvanta::core
