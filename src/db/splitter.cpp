#include "db/splitter.h"

#include <array>
#include <cstdint>

namespace korvanta::db {
namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length in bytes of the white-space code point that starts at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return is_white_space(c) ? 1 : 0;
  if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
    std::uint32_t cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    return (b(i + 1) & 0xC0) == 0x80 && is_white_space(cp) ? 2 : 0;
  }
  if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
    std::uint32_t cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    return (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80 && is_white_space(cp) ? 3 : 0;
  }
  return 0;
}

// Start of the UTF-8 code point that ends just before position end.
std::size_t code_point_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether the statement begins with these words, in any letter case.
bool starts_with_words(std::string_view statement, std::initializer_list<std::string_view> words) {
  auto rest = trim_white_space(statement);
  for (auto w : words) {
    if (rest.size() < w.size() || ascii_upper(rest.substr(0, w.size())) != w) return false;
    rest.remove_prefix(w.size());
    if (!rest.empty() && white_space_at(rest, 0) == 0) return false;
    rest = trim_white_space(rest);
  }
  return true;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto start = code_point_start(text, end);
    if (white_space_at(text, start) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> split_sql_statements(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  bool in_trigger = false;

  std::size_t pos = 0;
  while (pos < script.size()) {
    auto lf = script.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = script.substr(pos);  // a last line without a line feed keeps everything
      pos = script.size();
    } else {
      line = script.substr(pos, lf - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = lf + 1;
    }

    auto trimmed = trim_white_space(line);
    if (trimmed.starts_with("--")) continue;
    current.append(line);
    current.push_back('\n');
    if (trimmed.empty()) continue;

    auto key = ascii_upper(trimmed);
    if (in_trigger) {
      if (key == "END;") {
        out.push_back(std::move(current));
        current.clear();
        in_trigger = false;
      }
    } else if (key == "BEGIN" || key.ends_with(" BEGIN")) {
      in_trigger = true;
    } else if (trimmed.ends_with(';')) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!trim_white_space(current).empty()) out.push_back(std::move(current));
  return out;
}

bool is_already_applied_error(const DbError& error) {
  const auto text =
      ascii_lower(error.kind == DbError::Kind::Database ? error.message : error.text());
  for (std::string_view needle : {"duplicate column name", "already exists", "no such column"}) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool is_already_applied_error(const DbError& error, std::string_view statement) {
  if (!is_already_applied_error(error)) return false;
  const auto text =
      ascii_lower(error.kind == DbError::Kind::Database ? error.message : error.text());
  if (text.find("duplicate column name") != std::string::npos ||
      text.find("already exists") != std::string::npos)
    return true;
  // "no such column"
  return starts_with_words(statement, {"UPDATE"}) || starts_with_words(statement, {"ALTER", "TABLE"});
}

}  // namespace korvanta::db
