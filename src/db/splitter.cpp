/*
 * Cuts a schema script into statements line by line, and judges from SQLite's error text whether a
 * failed statement had merely been applied before. The splitter gathers lines into a buffer and
 * moves it out at each statement end, with one flag marking a trigger body. The error checks share
 * one classifier; giving the statement as well narrows the missing-column case.
 */
#include "db/splitter.h"

#include "core/text.h"

namespace korvanta::db {
namespace {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether the statement begins with these words, in any letter case.
bool starts_with_words(std::string_view statement, std::initializer_list<std::string_view> words) {
  auto rest = trim_white_space(statement);
  for (auto w : words) {
    if (!core::starts_with_ci(rest, w)) return false;
    const auto tail = std::string_view(rest).substr(w.size());
    auto after = core::trim_start(tail);
    // "UPDATED" against UPDATE leaves the tail "D", which trimming does not shorten, so it is
    // refused; "UPDATE t" leaves " t" and passes.
    if (!tail.empty() && after.size() == tail.size()) return false;  // the word goes on
    rest = std::move(after);
  }
  return true;
}

enum class Repeat { None, Exists, NoSuchColumn };

// What a failure says about a repeated run, read from SQLite's message in any letter case.
Repeat repeat_kind(const DbError& error) {
  const auto text =
      core::ascii_lower(error.kind == DbError::Kind::Database ? error.message : error.text());
  if (text.find("duplicate column name") != std::string::npos ||
      text.find("already exists") != std::string::npos)
    return Repeat::Exists;
  if (text.find("no such column") != std::string::npos) return Repeat::NoSuchColumn;
  return Repeat::None;
}

}  // namespace

std::string trim_white_space(std::string_view text) { return core::trim(text); }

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
    // Blank lines stay in the text but cannot end a statement.
    if (trimmed.empty()) continue;

    auto key = ascii_upper(trimmed);
    if (in_trigger) {
      // Semicolons on the lines inside a trigger do not cut; only this line closes it.
      if (key == "END;") {
        out.push_back(std::move(current));
        // A moved-from string has unspecified content, so it is emptied before reuse.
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
  // A last statement without a semicolon is still returned; leftover blank lines are not.
  if (!trim_white_space(current).empty()) out.push_back(std::move(current));
  return out;
}

bool is_already_applied_error(const DbError& error) {
  return repeat_kind(error) != Repeat::None;
}

bool is_already_applied_error(const DbError& error, std::string_view statement) {
  switch (repeat_kind(error)) {
    case Repeat::None:
      return false;
    case Repeat::Exists:
      return true;
    case Repeat::NoSuchColumn:
      // A CREATE INDEX naming a missing column gives false here and so stays a real failure.
      return starts_with_words(statement, {"UPDATE"}) ||
             starts_with_words(statement, {"ALTER", "TABLE"});
  }
  return false;
}

}  // namespace korvanta::db
