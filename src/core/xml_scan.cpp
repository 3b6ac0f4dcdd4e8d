#include "core/xml_scan.h"

namespace korvanta::core {

bool xml_attributes_exceed(std::string_view xml, std::size_t max) {
  std::size_t i = 0;
  auto past = [&](std::string_view end, std::size_t from) {
    const auto at = xml.find(end, from);
    return at == std::string_view::npos ? xml.size() : at + end.size();
  };
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<!--")) {
      i = past("-->", i + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = past("]]>", i + 9);
    } else if (rest.starts_with("<?")) {
      i = past("?>", i + 2);
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      i += 2;
    } else {
      // A start tag: each attribute has one '=' outside its quoted value.
      std::size_t count = 0;
      char quote = 0;
      for (++i; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++count > max) return true;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
    }
  }
  return false;
}

}  // namespace korvanta::core
