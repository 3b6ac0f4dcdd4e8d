#include "core/xml_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"

namespace korvanta::core {

namespace {

enum class Exceeded { None, Attributes, Depth, Namespaces, DocumentType };

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "xmlns" declares the default namespace, "xmlns:p" the prefix p.
bool is_namespace_declaration(std::string_view name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}

// One pass over the markup, as the XML reader will see it: start tags open an element unless
// they close at once ("/>"), end tags close one; comments, CDATA sections and processing
// instructions are passed over. A document type declaration ends the pass where it stands:
// what follows its "<!DOCTYPE" (quoted literals that hold "<!--", an internal subset with its
// attribute defaults and entities) is never read, here or by libxml2.
//
// The namespace declarations in scope on an element are its own and those of the elements
// open around it, each declaration counted (one that declares a prefix again counts again):
// libxml2 looks a prefix up through all of them for every element, so that many in scope make
// each element cost as much. A stack of each open element's own count keeps the sum in scope
// as elements open and close; siblings' declarations never add up. With `max_namespaces`
// unbounded no stack is kept.
Exceeded scan(std::string_view xml, std::size_t max_attributes, std::size_t max_depth,
              std::size_t max_namespaces) {
  std::size_t i = 0;
  std::size_t depth = 0;
  const bool count_namespaces = max_namespaces != kUnbounded;
  std::vector<std::size_t> declared_on_open;  // each open element's own declarations
  std::size_t in_scope = 0;                   // their sum
  // memmem rather than string_view::find, which tries every position of a run of '-' against
  // "-->" one by one.
  auto past = [&](std::string_view end, std::size_t from) {
    const void* at = from < xml.size() ? memmem(xml.data() + from, xml.size() - from, end.data(),
                                                end.size())
                                       : nullptr;
    return at == nullptr ? xml.size()
                         : static_cast<std::size_t>(static_cast<const char*>(at) - xml.data()) +
                               end.size();
  };
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<!--")) {
      i = past("-->", i + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = past("]]>", i + 9);
    } else if (rest.starts_with("<?")) {
      i = past("?>", i + 2);
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      if (!declared_on_open.empty()) {
        in_scope -= declared_on_open.back();
        declared_on_open.pop_back();
      }
      i += 2;
    } else if (rest.starts_with("<!")) {
      // Any letter case: libxml2 takes only "<!DOCTYPE", but no other spelling is markup it
      // should see.
      if (iequals_ascii(rest.substr(0, 9), "<!DOCTYPE")) return Exceeded::DocumentType;
      i += 2;
    } else {
      // A start tag: each attribute has one '=' outside its quoted value, and its name is the
      // last run of characters before that '=' outside quoted values and white space.
      std::size_t count = 0;
      std::size_t declarations = 0;
      std::size_t name_start = std::string_view::npos, name_end = 0;
      bool in_name = false;
      for (++i; i < xml.size(); ++i) {
        const char c = xml[i];
        if (c == '"' || c == '\'') {
          // A quoted value at once to its closing quote (or the end of the text).
          const std::size_t close = xml.find(c, i + 1);
          if (close == std::string_view::npos) {
            i = xml.size();
            break;
          }
          i = close;
          in_name = false;
          name_start = std::string_view::npos;
        } else if (c == '=') {
          if (++count > max_attributes) return Exceeded::Attributes;
          if (in_name) name_end = i;
          if (name_start != std::string_view::npos &&
              is_namespace_declaration(xml.substr(name_start, name_end - name_start)))
            ++declarations;
          in_name = false;
          name_start = std::string_view::npos;
        } else if (c == '>' || c == '<') {
          break;
        } else if (is_blank(c)) {
          if (in_name) name_end = i;
          in_name = false;
        } else if (!in_name) {
          in_name = true;
          name_start = i;
        }
      }
      if (count_namespaces && in_scope + declarations > max_namespaces)
        return Exceeded::Namespaces;
      const bool closed_at_once = i < xml.size() && xml[i] == '>' && xml[i - 1] == '/';
      if (!closed_at_once) {
        if (++depth > max_depth) return Exceeded::Depth;
        if (count_namespaces) {
          declared_on_open.push_back(declarations);
          in_scope += declarations;
        }
      }
    }
  }
  return Exceeded::None;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The encoding the XML declaration at the start of the text names, as written; none when there
// is no declaration or it names none.
std::optional<std::string_view> declared_encoding(std::string_view xml) {
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
  if (!xml.starts_with("<?xml") || xml.size() < 6 || !is_blank(xml[5])) return std::nullopt;
  // The pseudo-attributes in their fixed order: version, then encoding.
  std::size_t i = 5;
  auto blanks = [&] {
    while (i < xml.size() && is_blank(xml[i])) ++i;
  };
  auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
    blanks();
    if (xml.substr(i, name.size()) != name) return std::nullopt;
    i += name.size();
    blanks();
    if (i >= xml.size() || xml[i] != '=') return std::nullopt;
    ++i;
    blanks();
    if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return std::nullopt;
    const auto close = xml.find(xml[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = xml.substr(i + 1, close - i - 1);
    i = close + 1;
    return value;
  };
  if (!value_of("version")) return std::nullopt;
  return value_of("encoding");
}

}  // namespace

bool xml_attributes_exceed(std::string_view xml, std::size_t max) {
  return scan(xml, max, kUnbounded, kUnbounded) == Exceeded::Attributes;
}

std::optional<std::string> xml_bytes_refusal(std::string_view xml) {
  // XML 1.0 appendix F: the byte-order marks of UTF-16 and UTF-32 (in every byte order), "<"
  // in UTF-32 of every byte order, "<?" in UTF-16 (either byte order) and EBCDIC. Every one of
  // them but the two UTF-16 marks and EBCDIC also holds a NUL byte, which is refused below in
  // any case; they are named here so that the refusal says what the document is.
  static constexpr std::array<std::string_view, 13> kForeign = {
      std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("\xFF\xFE\x00\x00", 4),
      std::string_view("\x00\x00\xFF\xFE", 4), std::string_view("\xFE\xFF\x00\x00", 4),
      std::string_view("\x00\x00\x00\x3C", 4), std::string_view("\x3C\x00\x00\x00", 4),
      std::string_view("\x00\x00\x3C\x00", 4), std::string_view("\x00\x3C\x00\x00", 4),
      std::string_view("\x00\x3C\x00\x3F", 4), std::string_view("\x3C\x00\x3F\x00", 4),
      std::string_view("\x4C\x6F\xA7\x94", 4), std::string_view("\xFE\xFF", 2),
      std::string_view("\xFF\xFE", 2)};
  for (const std::string_view opening : kForeign)
    if (xml.starts_with(opening)) return std::string(kXmlForeignOpeningRefusal);
  if (xml.find('\0') != std::string_view::npos) return std::string(kXmlNulByteRefusal);
  return std::nullopt;
}

std::optional<std::string> xml_text_refusal(std::string_view xml) {
  if (auto refusal = xml_bytes_refusal(xml)) return refusal;
  return xml_encoding_refusal(xml);
}

std::optional<std::string> xml_encoding_refusal(std::string_view xml) {
  if (const auto declared = declared_encoding(xml)) {
    static constexpr std::array<std::string_view, 10> kRead = {
        "utf-8",  "utf8",    "us-ascii",     "ascii",  "iso-8859-1",
        "iso_8859-1", "latin1", "latin-1", "windows-1252", "cp1252"};
    // A name that is no encoding name at all makes the declaration malformed: the XML reader
    // says so in its own words.
    const bool is_name =
        !declared->empty() && is_ascii_letter((*declared)[0]) &&
        std::all_of(declared->begin(), declared->end(), [](char c) {
          return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        });
    if (is_name && std::find(kRead.begin(), kRead.end(), ascii_lower(*declared)) == kRead.end())
      return fmt::format("the declared encoding \"{}\" is not read: documents are read as UTF-8",
                         declared->substr(0, 64));
  }
  return std::nullopt;
}

std::optional<std::string> xml_refusal(std::string_view xml) {
  if (auto refusal = xml_text_refusal(xml)) return refusal;
  switch (scan(xml, kMaxXmlAttributes, kMaxXmlDepth, kMaxXmlNamespacesInScope)) {
    case Exceeded::Attributes:
      return fmt::format("an element carries more than {} attributes", kMaxXmlAttributes);
    case Exceeded::Depth:
      return fmt::format("elements nested deeper than {} levels", kMaxXmlDepth);
    case Exceeded::Namespaces:
      return fmt::format("an element has more than {} namespace declarations in scope",
                         kMaxXmlNamespacesInScope);
    case Exceeded::DocumentType:
      return std::string(kXmlDocumentTypeRefusal);
    case Exceeded::None:
      break;
  }
  return std::nullopt;
}

}  // namespace korvanta::core
