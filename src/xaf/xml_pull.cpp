/*
 * Turns an XML text held in memory into start, end and text events, one for each call of `next`.
 * `next` looks at the character under the shared position and hands over to the tag reader or the
 * text reader, which both move that position forward. The tag reader keeps the stack of open
 * elements, the prefix declarations and the marks between them in step, so that an end tag can be
 * matched and its declarations dropped. A self-closing tag leaves its end event for the following
 * call. `is_nil` resolves prefixes against the current declarations, so ask it about a start event
 * before reading on.
 */
#include "xaf/xml_pull.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error.h"
#include "core/xml_scan.h"

namespace korvanta::xaf::xml {

namespace {

// Just the four characters XML counts as white space, whatever the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that end a name in a tag.
bool ends_name(char c) { return is_space(c) || c == '>' || c == '/' || c == '=' || c == '<'; }

// Returns the bare `std::unexpected`, which converts to the result type of every reading method,
// with or without an event.
std::unexpected<Fault> fault(std::string text) { return std::unexpected(std::move(text)); }

// Encodes one code point as one to four bytes: the lead byte tells the length and each later byte
// carries six bits. For example 0x20AC becomes E2 82 AC. It checks nothing itself; its caller has
// already refused surrogates and values above 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The result points into the caller's string and must not outlive it.
std::string_view local_name(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string quoted_string(std::string_view text) { return "string " + core::debug_quote(text); }

// Resolves one reference, appends its character to `out` and leaves the position after the
// semicolon, so callers go on without moving it themselves.
std::expected<void, Fault> PullReader::append_reference(std::string& out) {
  // pos_ is at '&'.
  auto semi = doc_.find(';', pos_);
  // A semicolon more than 32 bytes after the ampersand counts as missing, so at most 31 bytes can
  // stand between them.
  if (semi == std::string_view::npos || semi - pos_ > 32)
    return fault("syntax error: unterminated entity reference");
  std::string_view ref = doc_.substr(pos_ + 1, semi - pos_ - 1);
  pos_ = semi + 1;
  if (ref == "amp") out.push_back('&');
  else if (ref == "lt") out.push_back('<');
  else if (ref == "gt") out.push_back('>');
  else if (ref == "quot") out.push_back('"');
  else if (ref == "apos") out.push_back('\'');
  else if (ref.size() > 1 && ref[0] == '#') {
    // Only a small `x` marks hexadecimal. With `&#X41;` the `X` is taken as a decimal digit and
    // refused.
    bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return fault(fmt::format("syntax error: invalid character reference `&{};`", ref));
    char32_t cp = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return fault(fmt::format("syntax error: invalid character reference `&{};`", ref));
      // For `&#xE9;` this gives 14, then 14 * 16 + 9 = 233.
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
      // Checked after each digit and not once at the end: the value is then at most 0x10FFFF
      // before the next multiplication, so 32 bits cannot overflow however many digits follow.
      if (cp > 0x10FFFF)
        return fault(fmt::format("syntax error: invalid character reference `&{};`", ref));
    }
    // NUL and the surrogate range are not characters in XML, and a surrogate has no valid UTF-8
    // form.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
      return fault(fmt::format("syntax error: invalid character reference `&{};`", ref));
    append_utf8(out, cp);
  } else {
    // Any other name is unknown, because a document type declaration, the place where entities are
    // declared, is refused in `read_tag`.
    return fault(fmt::format("undefined entity `&{};`", ref));
  }
  return {};
}

std::expected<void, Fault> PullReader::skip_markup() {
  // pos_ is at "<!--" or "<?".
  if (doc_.compare(pos_, 4, "<!--") == 0) {
    // The search starts after the opening, so that `<!-->` does not count as a complete comment.
    // The same holds for `<?>` below.
    auto end = doc_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) return fault("syntax error: unterminated comment");
    pos_ = end + 3;
  } else {
    auto end = doc_.find("?>", pos_ + 2);
    if (end == std::string_view::npos)
      return fault("syntax error: unterminated processing instruction");
    pos_ = end + 2;
  }
  return {};
}

// Character data, CDATA sections, references, comments and processing instructions up to the
// next tag (or the end), trimmed as the header says.
std::expected<void, Fault> PullReader::read_text_run(std::string& text) {
  // Trailing white space of plain character data is dropped at the end; CDATA content that
  // ends the text keeps its blanks, so we remember where the literal part ends.
  std::size_t keep_until = 0;  // text.size() just after the last CDATA section
  bool at_start = true;        // nothing but white space taken so far
  while (pos_ < doc_.size()) {
    char c = doc_[pos_];
    if (c == '<') {
      if (doc_.compare(pos_, 9, "<![CDATA[") == 0) {
        auto end = doc_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return fault("syntax error: unterminated CDATA section");
        text.append(doc_.substr(pos_ + 9, end - pos_ - 9));
        // Everything up to here is protected from the trimming at the end. In `a <![CDATA[b ]]>`
        // followed by a line break, the text is `a b ` with its last blank kept and only the line
        // break removed.
        keep_until = text.size();
        at_start = false;
        pos_ = end + 3;
        continue;
      }
      // Markup inside a text is skipped without ending it: `ab<!-- x -->cd` gives the single text
      // `abcd`.
      if (doc_.compare(pos_, 4, "<!--") == 0 || doc_.compare(pos_, 2, "<?") == 0) {
        if (auto ok = skip_markup(); !ok) return ok;
        continue;
      }
      // The position stays on the `<`, where the next call of `next` picks it up.
      break;  // a tag
    }
    if (c == '&') {
      if (auto ok = append_reference(text); !ok) return ok;
      at_start = false;
      continue;
    }
    // Leading white space is dropped as it is read. Once anything else has been taken, blanks are
    // stored, since only the end of the run shows whether they are trailing.
    if (at_start && is_space(c)) {
      ++pos_;
      continue;
    }
    at_start = false;
    text.push_back(c);
    ++pos_;
  }
  std::size_t end = text.size();
  while (end > keep_until && is_space(text[end - 1])) --end;
  text.resize(end);
  return {};
}

// Reads up to and including the `>` or `/>`. Success also covers the end of the input, so the
// caller must check whether the tag was really closed.
std::expected<void, Fault> PullReader::read_attributes(Event& ev, bool& self_closing) {
  // The names as written, for the duplicate check: a set once the tag has a few, so that each
  // attribute is looked up once rather than compared with all before it.
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> name_set;
  while (true) {
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    if (pos_ >= doc_.size()) return {};  // the caller reports the open tag
    char c = doc_[pos_];
    if (c == '>') {
      ++pos_;
      return {};
    }
    if (c == '/') {
      if (pos_ + 1 < doc_.size() && doc_[pos_ + 1] == '>') {
        pos_ += 2;
        self_closing = true;
        return {};
      }
      return fault(fmt::format("syntax error: malformed start tag `<{}>`", ev.name));
    }
    // Tested before the attribute is read, so a tag with exactly the maximum passes and the first
    // one beyond it is refused.
    if (ev.attributes.size() >= kMaxAttributes)
      return fault(fmt::format("syntax error: more than {} attributes in `<{}>`", kMaxAttributes,
                               ev.name));
    std::size_t start = pos_;
    while (pos_ < doc_.size() && !ends_name(doc_[pos_])) ++pos_;
    // A view into the document, not into `name`, which is moved away below. The duplicate check
    // keeps these views for the whole tag, so they must point at text that stays put.
    const std::string_view raw_name = doc_.substr(start, pos_ - start);
    std::string name(raw_name);
    if (name.empty())
      return fault(fmt::format("syntax error: malformed attribute in `<{}>`", ev.name));
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    if (pos_ >= doc_.size() || doc_[pos_] != '=')
      return fault(fmt::format("syntax error: attribute `{}` has no value", name));
    ++pos_;
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\''))
      return fault(fmt::format("syntax error: value of attribute `{}` is not quoted", name));
    char quote = doc_[pos_++];
    std::string value;
    while (true) {
      if (pos_ >= doc_.size())
        return fault(fmt::format("syntax error: unterminated value of attribute `{}`", name));
      char v = doc_[pos_];
      // Only the quote that opened the value closes it; the other kind is an ordinary character.
      if (v == quote) {
        ++pos_;
        break;
      }
      if (v == '<')
        return fault(fmt::format("syntax error: `<` in the value of attribute `{}`", name));
      if (v == '&') {
        if (auto ok = append_reference(value); !ok) return ok;
        continue;
      }
      // The plain characters up to the next that means something, at once.
      std::size_t end = pos_ + 1;
      while (end < doc_.size() && doc_[end] != quote && doc_[end] != '<' && doc_[end] != '&') ++end;
      value.append(doc_.substr(pos_, end - pos_));
      pos_ = end;
    }
    constexpr std::size_t kScan = 8;
    bool duplicate = false;
    // The first eight names are compared one by one. At the ninth the set is filled with those
    // eight, and from then on one insertion both tests and records a name.
    if (names.size() < kScan) {
      duplicate = std::find(names.begin(), names.end(), raw_name) != names.end();
    } else {
      if (name_set.empty()) name_set.insert(names.begin(), names.end());
      duplicate = !name_set.insert(raw_name).second;
    }
    if (duplicate) return fault(fmt::format("syntax error: duplicate attribute `{}`", name));
    names.push_back(raw_name);
    ev.attributes.push_back({std::move(name), std::move(value)});
  }
}

// Reads one tag and updates the element stack with it. Faults return before the stack changes, so
// an element is pushed or popped only for a complete, accepted tag.
std::expected<Event, Fault> PullReader::read_tag() {
  // pos_ is at '<' of a start or end tag, or of a declaration.
  if (doc_.compare(pos_, 2, "<!") == 0) {
    // `next` has already sent comments and CDATA to the text reader, so what arrives here with
    // `<!` is a declaration.
    if (doc_.compare(pos_, 9, "<!DOCTYPE") == 0)
      return fault(std::string(core::kXmlDocumentTypeRefusal));
    return fault("syntax error: unexpected `<!`");
  }
  bool closing = doc_.compare(pos_, 2, "</") == 0;
  pos_ += closing ? 2 : 1;
  std::size_t start = pos_;
  while (pos_ < doc_.size() && !ends_name(doc_[pos_])) ++pos_;
  Event ev;
  ev.name = std::string(doc_.substr(start, pos_ - start));
  if (ev.name.empty()) return fault("syntax error: tag without a name");
  if (closing) {
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    if (pos_ >= doc_.size()) {
      // The input ends inside the end tag: the element it closes is still open.
      return fault(fmt::format("ill-formed document: start tag not closed: `</{}>` not found "
                               "before end of input",
                               open_.empty() ? ev.name : open_.back()));
    }
    if (doc_[pos_] != '>') return fault(fmt::format("syntax error: malformed end tag `</{}>`", ev.name));
    ++pos_;
    if (open_.empty())
      return fault(fmt::format("ill-formed document: unexpected end tag `</{}>`", ev.name));
    // Names are compared as written, prefix included: `<a:x>` is not closed by `</b:x>`.
    if (open_.back() != ev.name)
      return fault(fmt::format("ill-formed document: expected `</{}>`, but `</{}>` was found",
                               open_.back(), ev.name));
    open_.pop_back();
    // Drops exactly the declarations this element made. If there was one when it opened and it
    // added two, the list shrinks from three back to one.
    ns_.resize(ns_marks_.back());
    ns_marks_.pop_back();
    ev.kind = EventKind::End;
    return ev;
  }
  bool self_closing = false;
  if (auto ok = read_attributes(ev, self_closing); !ok) return std::unexpected(ok.error());
  // The position is at the end both after a complete `<a>` that ends the input and after a cut-off
  // `<a`; the last byte read tells them apart.
  if (pos_ >= doc_.size() && !self_closing && (pos_ == 0 || doc_[pos_ - 1] != '>'))
    return fault(fmt::format(
        "ill-formed document: start tag not closed: `</{}>` not found before end of input",
        ev.name));
  if (open_.size() >= kMaxDepth)
    return fault(fmt::format("elements nested deeper than {} levels", kMaxDepth));
  // The mark must be taken before the element's own declarations are added, otherwise they would
  // stay in scope after its end tag.
  ns_marks_.push_back(ns_.size());
  for (const auto& a : ev.attributes) {
    // A default `xmlns` is not kept: it does not apply to attributes, and `is_nil` looks up only
    // the prefixes of attributes.
    if (a.name.starts_with("xmlns:")) ns_.emplace_back(a.name.substr(6), a.value);
  }
  open_.push_back(ev.name);
  if (self_closing) {
    // The element stays open until the next call, so its own declarations are still in scope when
    // `is_nil` is asked about its start event.
    pending_end_ = true;
    pending_name_ = ev.name;
  }
  ev.kind = EventKind::Start;
  return ev;
}

std::expected<Event, Fault> PullReader::next() {
  // The text is read as UTF-8; a NUL byte, an opening in UTF-16 or UTF-32 and a declaration
  // naming an encoding in which its bytes would be other characters are refused before anything
  // is read, as every outside document's are (core::xml_text_refusal).
  if (pos_ == 0)
    if (auto refusal = core::xml_text_refusal(doc_)) return fault(std::move(*refusal));
  // Must come before the end-of-input check: after a final `<a/>` the element is still on the
  // stack and would be reported as not closed.
  if (pending_end_) {
    pending_end_ = false;
    open_.pop_back();
    ns_.resize(ns_marks_.back());
    ns_marks_.pop_back();
    Event ev;
    ev.kind = EventKind::End;
    ev.name = std::move(pending_name_);
    return ev;
  }
  while (true) {
    if (pos_ >= doc_.size()) {
      if (!open_.empty())
        return fault(fmt::format(
            "ill-formed document: start tag not closed: `</{}>` not found before end of input",
            open_.back()));
      // A default event is Eof, and further calls give it again.
      return Event{};
    }
    if (doc_[pos_] == '<' && doc_.compare(pos_, 9, "<![CDATA[") != 0 &&
        doc_.compare(pos_, 4, "<!--") != 0 && doc_.compare(pos_, 2, "<?") != 0)
      return read_tag();
    Event ev;
    if (auto ok = read_text_run(ev.text); !ok) return std::unexpected(ok.error());
    // The run held only white space or skipped markup. It consumed at least one byte, so the loop
    // moves on and ends.
    if (ev.text.empty()) continue;
    ev.kind = EventKind::Text;
    return ev;
  }
}

std::string_view PullReader::namespace_uri(std::string_view prefix, std::size_t,
                                           const std::vector<Attribute>* own) const {
  if (own)
    for (const auto& a : *own)
      if (a.name.size() == prefix.size() + 6 && a.name.starts_with("xmlns:") &&
          std::string_view(a.name).substr(6) == prefix)
        return a.value;
  // Searched from the innermost declaration outwards, so a prefix declared again hides the outer
  // one. An unknown prefix gives an empty view.
  for (auto it = ns_.rbegin(); it != ns_.rend(); ++it)
    if (it->first == prefix) return it->second;
  return {};
}

// Goes by the namespace and not by the prefix: `i:nil` counts if `i` is bound to the
// schema-instance namespace, while `xsi:nil` without a declaration does not.
bool PullReader::is_nil(const Event& start) const {
  for (const auto& a : start.attributes) {
    std::string_view name = a.name;
    auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "nil") continue;
    // The element's own declarations are in scope already (it is the innermost open element).
    if (namespace_uri(name.substr(0, colon), 0, nullptr) != kXsiNamespace) continue;
    if (a.value == "true" || a.value == "1") return true;
  }
  return false;
}

}  // namespace korvanta::xaf::xml
