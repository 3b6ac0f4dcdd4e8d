#pragma once
// The JSON pull reader: one pass over the bytes, front to back, straight into the caller's
// values. It keeps the position for fault texts, the member path of the value being read and
// the nesting budget. The first fault stops it; every read function then answers false.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvanta::core {
class Decimal;
class Date;
}  // namespace korvanta::core

namespace korvanta::json {

// Syntax: the bytes are not well-formed JSON (400 for a body). Data: well-formed JSON that does
// not fit the record (422 for a body).
enum class FaultClass { Syntax, Data };

struct PathSegment {
  enum Kind : std::uint8_t { Name, Index, Unknown };
  Kind kind = Unknown;
  std::string name;
  std::size_t index = 0;
};

struct Fault {
  FaultClass cls = FaultClass::Syntax;
  std::string message;
  std::vector<PathSegment> path;
  std::size_t line = 1;
  std::size_t column = 0;

  // "entries[0].amount"; empty when the path is empty or holds unknown segments only.
  std::string path_text() const;
  // The path and ": " (when written), the message and " at line L column C".
  std::string text() const;
  // The message and " at line L column C" without the path: the form of a stored text's fault.
  std::string positioned() const;
};

class Reader {
 public:
  static constexpr int kDefaultBudget = 128;

  explicit Reader(std::string_view bytes, int budget = kDefaultBudget);

  bool failed() const { return failed_; }
  const Fault& fault() const { return fault_; }
  Fault take_fault() { return std::move(fault_); }

  // --- position and raw bytes
  std::size_t offset() const { return pos_; }
  void seek(std::size_t offset) { pos_ = offset; }
  // Skips whitespace; the next byte, or -1 at the end.
  int peek();
  bool at_end() { return peek() < 0; }

  // --- path tracking
  void push_name(std::string_view name);
  void push_index(std::size_t index);
  void push_unknown();
  void set_top_name(std::string_view name);
  void set_top_index(std::size_t index);
  void set_top_unknown();
  void pop();
  // While frozen, pushes and pops leave the path alone, so that every fault is reported at
  // the path the freeze began at.
  void freeze_path() { ++frozen_; }
  void thaw_path() { --frozen_; }
  // While buffered, the value being read was taken in whole before (a parsed configuration
  // value, the kept members of a tagged union): an enumeration then describes a value of the
  // wrong shape as a data fault ("expected string or map"), as a reader of parsed values does,
  // instead of the syntax fault of a reader of text.
  void begin_buffered() { ++buffered_; }
  void end_buffered() { --buffered_; }

  // --- faults; they answer false so a caller can `return r.fail_...`.
  bool fail_syntax(std::string_view message);          // at the next byte
  bool fail_syntax_consumed(std::string_view message);  // at the last byte read
  bool fail_data(std::string message);                  // at the last byte read
  bool fail_invalid_type(std::string_view expected);    // describes the next value
  // Re-marks the recorded fault's path (the union reader moves faults to its own path).
  void set_fault_path(const std::vector<PathSegment>& path) { fault_.path = path; }
  std::vector<PathSegment> current_path() const;

  // --- nesting budget; enter fails with "recursion limit exceeded"
  bool enter();
  void leave() { ++budget_; }

  // --- tokens
  // Reads the string at the next byte (which must be '"'); the view is valid until the next
  // string read.
  bool read_string(std::string_view& out);
  bool read_null();  // the literal null at the next byte
  // Passes over one JSON value of any depth without using the budget.
  bool skip_value();
  // Describes the next value for "invalid type" texts, consuming scalars.
  bool describe_next(std::string& out);

  // Object mechanics: after '{' was consumed, next_key reads "," and the next name; has is
  // false at the closing "}" (consumed).
  bool begin_object();  // budget + '{'
  bool next_key(bool& first, bool& has, std::string_view& key);
  bool read_colon();
  // Sequence mechanics: after '[' was consumed, next_element reads "," and tells whether an
  // element follows; the closing "]" is left for end_sequence.
  bool begin_sequence(std::string_view expected);  // invalid type unless '['; budget + '['
  bool next_element(bool& first, bool& has);
  bool end_sequence();        // consumes "]" of a sequence whose end next_element found
  bool end_fixed_sequence();  // "]" after the last fixed element, else trailing characters

  // --- typed values; each describes a wrong kind by its expected text
  bool read_text(std::string& out);
  bool read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name);
  bool read_u64(std::uint64_t& out, std::uint64_t max, std::string_view name);
  bool read_f64(double& out);
  bool read_bool(bool& out);
  bool read_decimal(core::Decimal& out);
  bool read_date(core::Date& out);
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);
  bool read_free(nlohmann::ordered_json& out);

 private:
  struct Number {
    bool integer = true;
    bool negative = false;
    std::uint64_t magnitude = 0;
    double value = 0;
  };
  bool scan_number(Number& n);
  bool scan_string(bool decode);
  bool read_literal(std::string_view word);
  bool read_free_inner(nlohmann::ordered_json& out);
  void set_fault(FaultClass cls, std::string message, std::size_t end);

  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int budget_;
  int frozen_ = 0;
  int buffered_ = 0;
  bool failed_ = false;
  Fault fault_;
  std::string scratch_;
  std::string_view last_string_;
  struct Seg {
    PathSegment::Kind kind;
    std::string_view name;
    std::size_t index;
  };
  std::vector<Seg> path_;  // names are views of static member names or of caller-held keys
  std::vector<char> skip_stack_;
};

// The list of names in "unknown variant" texts: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);
// "floating point" text of a number: shortest form that reads back, whole numbers with ".0".
std::string float_text(double v);

}  // namespace korvanta::json
