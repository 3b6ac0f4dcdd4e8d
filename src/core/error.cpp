/*
 * Turns domain errors into text and holds no state of its own. A DomainError stores one
 * alternative of a variant; kind_name reads its name from a table by the variant's index, while
 * text and debug visit the alternative and format its fields. The display form passes strings
 * through unchanged. The debug form quotes and escapes string fields through debug_quote, then
 * lays them out on one line or, when pretty, one field per line.
 */
#include "core/error.h"

#include <fmt/format.h>

namespace korvanta::core {

namespace {
// Inherits from each lambda given and brings all their call operators into one overload set, so
// std::visit picks the handler by ordinary overload resolution on the alternative's type.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// Deduces the base list from the constructor arguments, so that `overloaded{...}` can be written
// over lambdas, whose types have no names.
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Must keep exactly the order of DomainError::Variant, because kind_name indexes this table with
// the variant's index: index 3 is PeriodClosed in both. An alternative added or moved in the
// variant has to be added or moved here at the same position.
constexpr std::string_view kNames[] = {"NotFound",     "AlreadyExists", "Validation",
                                       "PeriodClosed", "NotBalanced",   "AuthFailed",
                                       "AccessDenied", "RateLimited",   "Storage",
                                       "Import",       "Export",        "Internal"};

// Renders "Name { a: x, b: y }" or its pretty form.
std::string named_fields(std::string_view name,
                         std::initializer_list<std::pair<std::string_view, std::string>> fields,
                         bool pretty) {
  std::string out(name);
  if (pretty) {
    out += " {\n";
    // In the pretty form the last field gets a comma and line break too, so no first-field flag is
    // needed. Values are inserted as given; callers quote strings beforehand.
    for (const auto& [k, v] : fields) out += fmt::format("    {}: {},\n", k, v);
    out += "}";
  } else {
    out += " { ";
    bool first = true;
    for (const auto& [k, v] : fields) {
      if (!first) out += ", ";
      first = false;
      out += fmt::format("{}: {}", k, v);
    }
    out += " }";
  }
  return out;
}

// Indents every line of a field's value by four blanks, so that a value spanning lines
// (an internal error with its causes) stays inside its parentheses in the pretty form.
std::string indented(std::string_view value) {
  // The first line has no line break before it, so its blanks are put in up front. Empty lines are
  // indented too: "a\n\nb" becomes "    a\n    \n    b".
  std::string out = "    ";
  for (char c : value) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

std::string tuple_field(std::string_view name, const std::string& value, bool pretty) {
  // The value is indented only here; on one line it goes in untouched, so an Internal error with
  // causes still spans several lines between the parentheses.
  if (pretty) return fmt::format("{}(\n{},\n)", name, indented(value));
  return fmt::format("{}({})", name, value);
}
}  // namespace

// Works byte by byte and looks ahead only for the two-byte C1 controls. Bytes of other multi-byte
// characters fall through to the default case and are copied, so é stays readable while a line
// break becomes a backslash and n.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and the
    // comparisons with 0xC2 and 0x20 would go wrong.
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 control characters (U+0080 to U+009F) are two bytes in UTF-8: 0xC2 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", next);
        // Steps over the second byte, which the loop's own increment would otherwise visit and
        // copy as a stray byte.
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// With causes "a" and "b", message "m" gives "m" by default and "m: a: b" in the alternate form.
std::string GeneralError::text(bool alternate) const {
  std::string out = message;
  if (alternate) {
    for (const auto& c : causes) out += ": " + c;
  }
  return out;
}

std::string GeneralError::debug() const {
  // Without causes the debug form is the bare message, neither quoted nor escaped, unlike the
  // strings of the other error kinds.
  if (causes.empty()) return message;
  std::string out = message + "\n\nCaused by:";
  // Causes are numbered from 0 in stored order, the outermost first.
  for (std::size_t i = 0; i < causes.size(); ++i) out += fmt::format("\n    {}: {}", i, causes[i]);
  return out;
}

std::string_view DomainError::kind_name() const { return kNames[v_.index()]; }

// Every handler returns std::string, as std::visit needs one common return type. The alternate
// flag reaches only the Internal handler, so all other kinds read the same either way.
std::string DomainError::text(bool alternate) const {
  return std::visit(
      overloaded{
          [](const NotFound& e) { return fmt::format("Not found: {} with id '{}'", e.entity, e.id); },
          [](const AlreadyExists& e) {
            return fmt::format("Already exists: {} with id '{}'", e.entity, e.id);
          },
          [](const Validation& e) { return "Validation error: " + e.text; },
          [](const PeriodClosed& e) {
            return fmt::format("Period {} of year {} is closed - no mutations allowed",
                               static_cast<unsigned>(e.period), e.year);
          },
          [](const NotBalanced& e) {
            return fmt::format("Transaction not balanced: debit {} != credit {}",
                               e.debit.to_string(), e.credit.to_string());
          },
          [](const AuthFailed& e) { return "Authentication failed: " + e.text; },
          [](const AccessDenied& e) { return "Access denied: " + e.text; },
          [](const RateLimited& e) { return "Too many requests: " + e.text; },
          [](const Storage& e) { return "Storage error: " + e.text; },
          [](const Import& e) { return "Import error: " + e.text; },
          [](const Export& e) { return "Export error: " + e.text; },
          [alternate](const Internal& e) { return e.error.text(alternate); },
      },
      v_);
}

std::string DomainError::debug(bool pretty) const {
  const auto name = kind_name();
  // The last handler is generic and takes each alternative without a handler of its own, all of
  // which have a `text` member; a new alternative without one fails to compile until it gets its
  // own handler. Storage lands there too, so its code is not printed. Internal passes its debug
  // text unquoted, which keeps the line breaks between its causes real.
  return std::visit(
      overloaded{
          [&](const NotFound& e) {
            return named_fields(name, {{"entity", debug_quote(e.entity)}, {"id", debug_quote(e.id)}},
                                pretty);
          },
          [&](const AlreadyExists& e) {
            return named_fields(name, {{"entity", debug_quote(e.entity)}, {"id", debug_quote(e.id)}},
                                pretty);
          },
          [&](const PeriodClosed& e) {
            return named_fields(name,
                                {{"year", std::to_string(e.year)},
                                 {"period", std::to_string(static_cast<unsigned>(e.period))}},
                                pretty);
          },
          [&](const NotBalanced& e) {
            return named_fields(
                name, {{"debit", e.debit.to_string()}, {"credit", e.credit.to_string()}}, pretty);
          },
          [&](const Internal& e) { return tuple_field(name, e.error.debug(), pretty); },
          [&](const auto& e) { return tuple_field(name, debug_quote(e.text), pretty); },
      },
      v_);
}

DomainError validation_error(std::string_view text) {
  return DomainError::validation(std::string(text));
}

}  // namespace korvanta::core
