#include "core/xml_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/text.h"
#include "core/xml_scan.h"

namespace korvanta::core {

namespace {

std::string_view as_view(const xmlChar* s) {
  return s == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(s));
}

// Where `needle` next stands in `xml` from `from`, or npos. memmem rather than
// string_view::find, which tries every position of a run of '-' against "-->" one by one.
std::size_t find_in(std::string_view xml, std::string_view needle, std::size_t from) {
  if (from >= xml.size()) return std::string_view::npos;
  const void* at = memmem(xml.data() + from, xml.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(at) - xml.data());
}

// The text libxml2 reads: without a UTF-8 byte-order mark, which the reader would otherwise
// take for a character before the first element (it is told the encoding, so it looks for no
// mark of one).
std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

std::expected<void, std::string> check_before_parsing(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected("the document is larger than the XML reader takes");
  if (auto refusal = xml_refusal(text)) return std::unexpected(std::move(*refusal));
  if (auto refusal = xml_markup_refusal(text)) return std::unexpected(std::move(*refusal));
  return {};
}

// ---- the bounds on each piece of markup ------------------------------------------------------

std::string markup_too_long() {
  return "a piece of markup runs longer than " + std::to_string(kMaxXmlMarkupBytes) + " bytes";
}

// Where a reference that starts at `amp` ends: at its ';', or before the first character that
// ends any reference (markup, white space, a quote), or at the end of the text.
std::size_t reference_end(std::string_view xml, std::size_t amp) {
  std::size_t k = amp + 1;
  for (; k < xml.size() && k - amp <= kMaxXmlReferenceBytes; ++k) {
    const char c = xml[k];
    if (c == ';') return k + 1;
    if (c == '<' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' ||
        c == '\'')
      return k;
  }
  return k;
}

// Where the tag that opens at `lt` ends, as core::xml_refusal's pass ends it: past its '>'
// outside quoted values, or at a '<' outside them, or at the end of the text. Quoted values are
// passed with one search for their closing quote each, so a value that never closes costs one
// pass.
std::size_t tag_end(std::string_view xml, std::size_t lt) {
  std::size_t k = lt + 1;
  while (true) {
    const std::size_t at = xml.find_first_of("\"'<>", k);
    if (at == std::string_view::npos) return xml.size();
    const char c = xml[at];
    if (c == '>') return at + 1;
    if (c == '<') return at;
    const std::size_t close = xml.find(c, at + 1);
    if (close == std::string_view::npos) return xml.size();
    k = close + 1;
  }
}

}  // namespace

std::optional<std::string> xml_markup_refusal(std::string_view xml) {
  // The next '<' and the next '&', each found by a search of its own: text between markup is
  // passed at the speed of a search for one byte.
  std::size_t next_lt = xml.find('<'), next_amp = xml.find('&');
  std::size_t i = 0;
  while (true) {
    if (next_lt != std::string_view::npos && next_lt < i) next_lt = xml.find('<', i);
    if (next_amp != std::string_view::npos && next_amp < i) next_amp = xml.find('&', i);
    const std::size_t at = std::min(next_lt, next_amp);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == next_amp) {
      const std::size_t end = reference_end(xml, at);
      if (end - at > kMaxXmlReferenceBytes)
        return "a reference runs longer than " + std::to_string(kMaxXmlReferenceBytes) + " bytes";
      i = end;
      continue;
    }
    const std::string_view rest = xml.substr(at);
    if (rest.starts_with("<!--")) {
      // The first "--" must be the comment's end, "-->" (or the end of the text).
      const std::size_t hyphens = find_in(xml, "--", at + 4);
      const std::size_t stop = hyphens == std::string_view::npos ? xml.size() : hyphens;
      if (stop + 2 < xml.size() && xml[stop + 2] != '>')
        return std::string("a comment holds \"--\"");
      i = std::min(stop + 3, xml.size());
      if (i - at > kMaxXmlMarkupBytes &&
          xml.substr(at + 4, stop - at - 4).find('>') != std::string_view::npos)
        return markup_too_long();
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t found = find_in(xml, "]]>", at + 9);
      const std::size_t stop = found == std::string_view::npos ? xml.size() : found;
      i = found == std::string_view::npos ? xml.size() : found + 3;
      if (i - at > kMaxXmlMarkupBytes &&
          xml.substr(at + 9, stop - at - 9).find('>') != std::string_view::npos)
        return markup_too_long();
    } else if (rest.starts_with("<?")) {
      const std::size_t found = find_in(xml, "?>", at + 2);
      i = found == std::string_view::npos ? xml.size() : found + 2;
      if (i - at > kMaxXmlMarkupBytes) return markup_too_long();
    } else {
      i = tag_end(xml, at);
      if (i - at > kMaxXmlMarkupBytes) return markup_too_long();
    }
  }
}

namespace {

XmlReader reader_over(std::string_view text) {
  // UTF-8 named and the declaration ignored: libxml2 would otherwise switch to the encoding the
  // document declares, and read characters the check before parsing never saw. No DTD options:
  // no external subset, no default attributes, no entity substitution. No XML_PARSE_HUGE:
  // libxml2's bounds on names, texts and entity amplification stay.
  const int options =
      XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // A reader made over a text of four bytes or more guesses an encoding from them before it
  // takes the one it is given, and decodes those four bytes in it (xmlCreatePushParserCtxt):
  // "3C 00 3F 00" would be "<?" to libxml2 and "<", NUL, "?" to the check. A reader started on
  // no text and then set up over the document (xmlReaderNewMemory) takes the given encoding
  // before it reads a byte and guesses none. The openings it would guess from are refused
  // before parsing as well (xml_bytes_refusal).
  XmlReader reader(xmlReaderForMemory("", 0, nullptr, "UTF-8", options));
  if (reader == nullptr || xmlReaderNewMemory(reader.get(), text.data(),
                                              static_cast<int>(text.size()), nullptr, "UTF-8",
                                              options) != 0)
    return nullptr;
  return reader;
}

// ---- long texts ------------------------------------------------------------------------------

bool is_base64_or_blank(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The runs of character data between two pieces of markup that are to be lifted, inside
// element content only: before the first start tag and after the end tag that closes the root
// the text is the document's prolog and epilogue, where a placeholder would be character data
// libxml2 refuses, so white space there stays as it is. The pieces of markup are found as
// core::xml_refusal's pass finds them (comments, CDATA sections and processing instructions to
// their ends, tags to their '>' outside quoted values), and elements are counted as it counts
// them (a start tag opens one unless it ends in "/>", an end tag closes one).
std::vector<std::pair<std::size_t, std::size_t>> long_runs(std::string_view xml) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  auto past = [&](std::string_view end, std::size_t from) {
    const auto at = find_in(xml, end, from);
    return at == std::string_view::npos ? xml.size() : at + end.size();
  };
  std::size_t i = 0;
  std::size_t depth = 0;
  while (i < xml.size()) {
    const std::size_t lt = std::min(xml.find('<', i), xml.size());
    if (depth > 0 && lt - i > kLiftedTextBytes) {
      const std::string_view run = xml.substr(i, lt - i);
      if (std::all_of(run.begin(), run.end(), is_base64_or_blank)) runs.emplace_back(i, lt - i);
    }
    if (lt == xml.size()) break;
    const std::string_view rest = xml.substr(lt);
    if (rest.starts_with("<!--")) {
      i = past("-->", lt + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = past("]]>", lt + 9);
    } else if (rest.starts_with("<?")) {
      i = past("?>", lt + 2);
    } else {
      const bool end_tag = rest.starts_with("</");
      char quote = 0;
      for (i = lt + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          ++i;
          break;
        } else if (c == '<') {
          break;
        }
      }
      const bool closed_at_once = i >= lt + 3 && xml[i - 1] == '>' && xml[i - 2] == '/';
      if (end_tag) {
        if (depth > 0) --depth;
      } else if (!closed_at_once) {
        ++depth;
      }
    }
  }
  return runs;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The private-use characters U+E000 to U+E00F the document holds, as bytes or named by a
// character reference in any of its forms ("&#57344;", "&#xE000;", "&#x0000e000;", any number
// of leading zeros, as libxml2 reads them), one bit each. One pass: a reference's digits are
// read forward and its value saturates, so no length of digits escapes the check.
std::uint32_t private_use_taken(std::string_view xml) {
  std::uint32_t taken = 0;
  for (auto at = xml.find("\xEE\x80"); at != std::string_view::npos; at = xml.find("\xEE\x80", at + 1))
    if (at + 2 < xml.size()) {
      const auto third = static_cast<unsigned char>(xml[at + 2]);
      if (third >= 0x80 && third <= 0x8F) taken |= 1u << (third - 0x80);
    }
  constexpr std::uint32_t kPastUnicode = 0x110000;
  for (auto at = xml.find("&#"); at != std::string_view::npos; at = xml.find("&#", at)) {
    std::size_t k = at + 2;
    // XML writes "&#x"; a capital X is no reference to libxml2, and taken as one here all the
    // same (a character more counted as taken only narrows the choice of marker).
    const bool hex = k < xml.size() && (xml[k] == 'x' || xml[k] == 'X');
    if (hex) ++k;
    const std::uint32_t base = hex ? 16 : 10;
    std::uint32_t cp = 0;
    const std::size_t first = k;
    for (; k < xml.size() && (hex ? is_hex_digit(xml[k]) : (xml[k] >= '0' && xml[k] <= '9'));
         ++k)
      cp = std::min(cp * base + static_cast<std::uint32_t>(digit_value(xml[k])), kPastUnicode);
    if (k > first && k < xml.size() && xml[k] == ';' && cp >= 0xE000 && cp <= 0xE00F)
      taken |= 1u << (cp - 0xE000);
    at = k;
  }
  return taken;
}

}  // namespace

std::expected<XmlReader, std::string> open_outside_xml(std::string_view text) {
  text = without_byte_order_mark(text);
  if (auto ok = check_before_parsing(text); !ok) return std::unexpected(std::move(ok.error()));
  return reader_over(text);
}

std::optional<std::string> xml_node_refusal(xmlTextReader* reader,
                                            std::optional<std::string_view> value) {
  if (!is_valid_utf8(value ? *value : as_view(xmlTextReaderConstValue(reader))) ||
      !is_valid_utf8(as_view(xmlTextReaderConstName(reader))))
    return std::string(kXmlTextNotUtf8);
  if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
      xmlTextReaderHasAttributes(reader) != 1)
    return std::nullopt;
  bool valid = true;
  if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
    do {
      valid = is_valid_utf8(as_view(xmlTextReaderConstName(reader))) &&
              is_valid_utf8(as_view(xmlTextReaderConstValue(reader)));
    } while (valid && xmlTextReaderMoveToNextAttribute(reader) == 1);
    xmlTextReaderMoveToElement(reader);
  }
  if (!valid) return std::string(kXmlTextNotUtf8);
  return std::nullopt;
}

std::string_view LargeTextXml::value() const {
  const std::string_view own = as_view(xmlTextReaderConstValue(reader_.get()));
  if (marker_.empty() || own.size() <= 2 * marker_.size() || !own.starts_with(marker_) ||
      !own.ends_with(marker_) || xmlTextReaderNodeType(reader_.get()) != XML_READER_TYPE_TEXT)
    return own;
  const std::string_view number = own.substr(marker_.size(), own.size() - 2 * marker_.size());
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
  if (ec != std::errc{} || end != number.data() + number.size() || index >= lifted_.size())
    return own;
  return lifted_[index];
}

std::expected<std::unique_ptr<LargeTextXml>, std::string> open_outside_xml_large_texts(
    std::string_view text) {
  text = without_byte_order_mark(text);
  if (auto ok = check_before_parsing(text); !ok) return std::unexpected(std::move(ok.error()));
  std::unique_ptr<LargeTextXml> out(new LargeTextXml());
  const auto runs = long_runs(text);
  const std::uint32_t taken = runs.empty() ? 0 : private_use_taken(text);
  if (runs.empty() || taken == 0xFFFF) {
    out->reader_ = reader_over(text);
    return out;
  }
  std::uint32_t free_bit = 0;
  while ((taken & (1u << free_bit)) != 0) ++free_bit;
  out->marker_ = {'\xEE', '\x80', static_cast<char>(0x80 + free_bit)};
  std::size_t from = 0;
  for (const auto& [at, size] : runs) {
    out->parsed_.append(text.substr(from, at - from));
    out->parsed_ += out->marker_ + std::to_string(out->lifted_.size()) + out->marker_;
    std::string& lifted = out->lifted_.emplace_back();
    lifted.reserve(size);
    const std::string_view run = text.substr(at, size);
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] != '\r') {
        lifted.push_back(run[k]);
      } else {
        lifted.push_back('\n');
        if (k + 1 < run.size() && run[k + 1] == '\n') ++k;
      }
    }
    from = at + size;
  }
  out->parsed_.append(text.substr(from));
  out->reader_ = reader_over(out->parsed_);
  return out;
}

}  // namespace korvanta::core
