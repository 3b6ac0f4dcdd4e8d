#pragma once
// The one opening of libxml2 for documents from outside (bank statements, invoices, workbooks,
// providers' answers). The bytes are read as UTF-8 whatever the document's declaration says, no
// DTD is loaded, no entity substituted, nothing fetched from the network, and the bounds of
// core/xml_scan.h are checked before any of the document is parsed: the reader then sees the
// very characters the check saw. A reader still refuses a document type node itself, in its
// own words, and sets its own error handler (libxml2 prints nothing).

#include <libxml/xmlreader.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace korvanta::core {

struct XmlReaderFree {
  void operator()(xmlTextReader* reader) const noexcept { xmlFreeTextReader(reader); }
};
using XmlReader = std::unique_ptr<xmlTextReader, XmlReaderFree>;

// Whether one text node may exceed libxml2's own bound of 10 MB (an invoice's embedded
// attachment may; the upload's size limit bounds it).
enum class XmlTextNodes { Bounded, Large };

// The pull reader over `text`, which must outlive it, or why the document is refused before it
// is parsed (core::xml_refusal, or a text larger than libxml2 takes). The reader is null when
// libxml2 could not start one (no text to read, no memory).
std::expected<XmlReader, std::string> open_outside_xml(std::string_view text,
                                                       XmlTextNodes nodes = XmlTextNodes::Bounded);

}  // namespace korvanta::core
