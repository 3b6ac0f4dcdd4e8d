#pragma once
// The one opening of libxml2 for documents from outside (bank statements, invoices, workbooks'
// parts, providers' answers). The bytes are read as UTF-8 whatever the document's declaration
// or its first bytes suggest (libxml2 is given UTF-8 before it reads a byte, so it guesses no
// encoding from the opening; a UTF-8 byte-order mark is taken off first), no DTD is loaded, no
// entity substituted, nothing fetched from the network, libxml2's own bounds stay on (never
// XML_PARSE_HUGE, which would also lift its check on entity amplification), and the checks of
// core/xml_scan.h run before any of the document is parsed: a NUL byte, an opening in UTF-16 or
// UTF-32 and a document type are refused before libxml2 sees a byte, and the reader then sees
// the very characters the check saw. Every text taken from the reader is checked as UTF-8 (xml_node_refusal): libxml2 passes
// overlong forms inside CDATA sections. A reader sets its own error handler (libxml2 prints
// nothing).

#include <libxml/xmlreader.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::core {

struct XmlReaderFree {
  void operator()(xmlTextReader* reader) const noexcept { xmlFreeTextReader(reader); }
};
using XmlReader = std::unique_ptr<xmlTextReader, XmlReaderFree>;

// libxml2's pull reader feeds its parser 512 bytes at a time, and while a piece of markup is not
// yet finished it reads that piece again from its start with every 512 bytes: a tag whose quoted
// value runs on holding '>', a comment or a CDATA section holding '>', a comment that runs on
// in hyphens, a reference that runs on, each cost the square of their length (4 MiB: tens of
// seconds). Each piece of markup is therefore bounded before the reader sees it, which keeps the
// cost of every document linear in its length; no piece of a real document comes near the
// bounds. Tags (start and end tags, declarations, processing instructions) may run to
// kMaxXmlMarkupBytes from their '<' to their '>'; a comment or CDATA section may be longer only
// when it holds no '>' but its end (an attachment in CDATA reads as before); a comment may not
// hold "--" (which no XML comment may); a reference may run to kMaxXmlReferenceBytes from its '&'.
inline constexpr std::size_t kMaxXmlMarkupBytes = std::size_t{16} << 10;
inline constexpr std::size_t kMaxXmlReferenceBytes = 64;

// Why an outside document is refused for a piece of markup past the bounds above: "a piece of
// markup runs longer than 16384 bytes", "a comment holds \"--\"" or "a reference runs longer
// than 64 bytes", at the first such piece. None when it may be read. One pass.
std::optional<std::string> xml_markup_refusal(std::string_view xml);

// The pull reader over `text`, which must outlive it, or why the document is refused before it
// is parsed (core::xml_refusal, xml_markup_refusal, or a text larger than libxml2 takes). The reader is null when
// libxml2 could not start one (no text to read, no memory).
std::expected<XmlReader, std::string> open_outside_xml(std::string_view text);

// The refusal of a text taken from outside XML that is not valid UTF-8.
inline constexpr std::string_view kXmlTextNotUtf8 = "a text that is not valid UTF-8";

// Why the node the reader stands on is refused (kXmlTextNotUtf8): its value (a text, a CDATA
// section, white space), its name, or for an element the name or value of one of its
// attributes, is not valid UTF-8. None when it may be read. `value` is the node's value as the
// caller takes it (LargeTextXml::value), or libxml2's own when left out.
std::optional<std::string> xml_node_refusal(xmlTextReader* reader,
                                            std::optional<std::string_view> value = std::nullopt);

// The texts longer than this that LargeTextXml keeps out of libxml2.
inline constexpr std::size_t kLiftedTextBytes = std::size_t{1} << 20;

// An outside document whose long Base64 texts are read without libxml2: an invoice's embedded
// attachment may run to the upload's size limit, past libxml2's bound of 10 MB for one text
// node, which only XML_PARSE_HUGE would lift. Each run of character data inside element
// content (never before the root element or after it, where white space is the document's own)
// between two pieces of markup, longer than kLiftedTextBytes, that holds nothing but Base64
// characters and white space is taken out of the text libxml2 reads, and a placeholder stands
// in its place: a private-use character (U+E000 to U+E00F) that the document neither holds nor
// names by a character reference in any form (decimal or hexadecimal, with any number of
// leading zeros), the run's number and that character again, so that no text of the document
// can look like one. Any other text stays with libxml2 and its bounds. When every candidate
// character is taken, no text is lifted.
class LargeTextXml {
 public:
  LargeTextXml(const LargeTextXml&) = delete;
  LargeTextXml& operator=(const LargeTextXml&) = delete;

  // The reader over the document with its long texts taken out; null when libxml2 could not
  // start one.
  xmlTextReader* reader() const { return reader_.get(); }
  // The value of the node the reader stands on: for a placeholder the text it stands for, with
  // its line ends read as libxml2 reads them (CR LF and a lone CR as LF).
  std::string_view value() const;
  // The texts taken out, in document order.
  const std::vector<std::string>& lifted() const { return lifted_; }

 private:
  friend std::expected<std::unique_ptr<LargeTextXml>, std::string> open_outside_xml_large_texts(
      std::string_view text);
  LargeTextXml() = default;
  std::string parsed_;  // what libxml2 reads, when a text was lifted
  std::vector<std::string> lifted_;
  std::string marker_;
  XmlReader reader_;
};

// As open_outside_xml, with the long Base64 texts lifted out (LargeTextXml). `text` must outlive
// the result.
std::expected<std::unique_ptr<LargeTextXml>, std::string> open_outside_xml_large_texts(
    std::string_view text);

}  // namespace korvanta::core
