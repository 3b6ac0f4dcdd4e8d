#include "core/xml_reader.h"

#include <limits>

#include "core/xml_scan.h"

namespace korvanta::core {

std::expected<XmlReader, std::string> open_outside_xml(std::string_view text,
                                                       XmlTextNodes nodes) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected("the document is larger than the XML reader takes");
  if (auto refusal = xml_refusal(text)) return std::unexpected(std::move(*refusal));
  // UTF-8 named here and the declaration ignored: libxml2 would otherwise switch to the
  // encoding the document declares (or that its first bytes suggest), and read characters the
  // check above never saw. No DTD options: no external subset, no default attributes, no
  // entity substitution.
  int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (nodes == XmlTextNodes::Large) options |= XML_PARSE_HUGE;
  return XmlReader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
}

}  // namespace korvanta::core
