#pragma once
// Test support: pieces of markup that libxml2's pull reader reads again from their start with
// every 512 bytes it is fed, so that their cost grows with the square of their length, each at
// about `size` bytes; and the same bytes in forms it reads at once. Shared by the guard's tests,
// the readers' tests and the readers' benchmark.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::core::testing {

struct MarkupForm {
  std::string what;
  std::string doc;
  std::string_view refusal;  // what the check before parsing answers
};

inline constexpr std::string_view kMarkupTooLong = "a piece of markup runs longer than 16384 bytes";
inline constexpr std::string_view kCommentHyphens = "a comment holds \"--\"";
inline constexpr std::string_view kReferenceTooLong = "a reference runs longer than 64 bytes";

// A '<', a name and an apostrophe that never closes, then `size` bytes of '>': the form that
// held a worker for seconds.
inline std::string quote_form(std::size_t size) { return "<a b='" + std::string(size, '>'); }
// The same bytes without the apostrophe, which libxml2 refuses at its first '>'.
inline std::string quote_form_without_quote(std::size_t size) {
  return "<a b=" + std::string(size + 1, '>');
}

inline std::vector<MarkupForm> slow_markup_forms(std::size_t size) {
  const std::string gt(size, '>');
  return {
      {"an apostrophe never closed ahead of '>'", quote_form(size), kMarkupTooLong},
      {"a quotation mark never closed ahead of '>'", "<a b=\"" + gt, kMarkupTooLong},
      {"a closed value of '>' in an element", "<r><a b='" + gt + "'/></r>", kMarkupTooLong},
      {"a value of '&' in an element", "<r><a b='" + std::string(size, '&') + "'/></r>",
       kMarkupTooLong},
      {"a processing instruction of '>'", "<r><?pi " + gt + "?></r>", kMarkupTooLong},
      {"a comment of '>'", "<r><!-- " + gt + " --></r>", kMarkupTooLong},
      {"a CDATA section of '>'", "<r><![CDATA[" + gt + "]]></r>", kMarkupTooLong},
      {"a CDATA section of '>' never closed", "<r><![CDATA[" + gt, kMarkupTooLong},
      // A run of hyphens costs libxml2 more than the square of its length: a sixteenth of the
      // size holds it for seconds.
      {"a comment of hyphens", "<r><!--" + std::string(size / 16, '-') + "-x--></r>",
       kCommentHyphens},
      {"an entity name that runs on", "<r>&" + std::string(size, 'x') + ";</r>",
       kReferenceTooLong},
      {"a character reference of leading zeros", "<r>&#" + std::string(size, '0') + "65;</r>",
       kReferenceTooLong},
  };
}

inline constexpr std::string_view kNamespacesInScope =
    "an element has more than 96 namespace declarations in scope";

// " xmlns:p<first>=\"urn:p<first>\"" and on, `count` declarations of prefixes of their own.
inline std::string namespace_declarations(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t k = first; k < first + count; ++k)
    out += " xmlns:p" + std::to_string(k) + "=\"urn:p" + std::to_string(k) + "\"";
  return out;
}

// `levels` start tags nested one in the other that declare `in_scope` prefixes of their own
// between them (p0 on the outermost, the outer tags one more where they do not divide evenly),
// then empty elements of the first prefix to about `size` bytes in all (one at least): the form
// whose every element libxml2 looks up through all the declarations in scope. With `in_scope`
// 0 the same nesting of elements without any prefix, the plain document of its size.
inline std::string nested_namespaces(std::size_t levels, std::size_t in_scope, std::size_t size) {
  std::string open, close;
  std::size_t declared = 0;
  for (std::size_t l = 0; l < levels; ++l) {
    const std::size_t here = in_scope / levels + (l < in_scope % levels ? 1 : 0);
    open += "<w" + namespace_declarations(declared, here) + ">";
    declared += here;
    close += "</w>";
  }
  const std::string element = in_scope == 0 ? "<p0_e/>" : "<p0:e/>";
  std::string body;
  body.reserve(size);
  do body += element;
  while (open.size() + body.size() + close.size() < size);
  return open + body + close;
}

// `siblings` elements side by side, each declaring the same `per_tag` prefixes again and holding
// an element of the first one: many times any bound on what is in scope, none of it at once.
inline std::string sibling_namespaces(std::size_t siblings, std::size_t per_tag) {
  const std::string declarations = namespace_declarations(0, per_tag);
  std::string out = "<r>";
  for (std::size_t k = 0; k < siblings; ++k) out += "<s" + declarations + "><p0:e/></s>";
  return out + "</r>";
}

}  // namespace korvanta::core::testing
