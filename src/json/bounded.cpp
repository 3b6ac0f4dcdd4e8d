#include "json/bounded.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta::json {

namespace {

// The library's own value builder, told each event first: it counts the open containers and the
// entries of each open list, and stops the reading (false) at the first one past the bounds, so
// that nothing deeper or longer is built. The library's reading itself keeps its own stack.
template <class J>
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;

 public:
  BoundedBuilder(J& root, const OutsideBounds& bounds) : Base(root, false), bounds_(bounds) {}

  bool null() { return entry() && Base::null(); }
  bool boolean(bool v) { return entry() && Base::boolean(v); }
  bool number_integer(typename J::number_integer_t v) { return entry() && Base::number_integer(v); }
  bool number_unsigned(typename J::number_unsigned_t v) {
    return entry() && Base::number_unsigned(v);
  }
  bool number_float(typename J::number_float_t v, const typename J::string_t& text) {
    if (!entry()) return false;
    if (!bounds_.keep_fraction_text) return Base::number_float(v, text);
    typename J::binary_t kept(std::vector<std::uint8_t>(text.begin(), text.end()));
    return Base::binary(kept);
  }
  bool string(typename J::string_t& v) { return entry() && Base::string(v); }
  bool binary(typename J::binary_t& v) { return entry() && Base::binary(v); }
  bool key(typename J::string_t& k) { return Base::key(k); }
  bool start_object(std::size_t n) { return open(false) && Base::start_object(n); }
  bool start_array(std::size_t n) { return open(true) && Base::start_array(n); }
  bool end_object() {
    open_.pop_back();
    return Base::end_object();
  }
  bool end_array() {
    open_.pop_back();
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    if (fault_.text.empty()) fault_ = {OutsideFault::Kind::Syntax, ex.what()};
    return Base::parse_error(position, last_token, ex);
  }

  bool stopped() const { return !fault_.text.empty(); }
  OutsideFault take_fault() { return std::move(fault_); }

 private:
  struct Open {
    bool list;
    std::size_t entries;
  };
  // A value inside a list counts as one of its entries.
  bool entry() {
    if (open_.empty() || !open_.back().list) return true;
    if (++open_.back().entries <= bounds_.list_entries) return true;
    return stop(OutsideFault::Kind::TooManyEntries,
                "a list holds more than " + std::to_string(bounds_.list_entries) + " entries");
  }
  bool open(bool list) {
    if (!entry()) return false;
    if (open_.size() >= static_cast<std::size_t>(bounds_.depth))
      return stop(OutsideFault::Kind::TooDeep,
                  "nested deeper than " + std::to_string(bounds_.depth) + " levels");
    open_.push_back({list, 0});
    return true;
  }
  bool stop(OutsideFault::Kind kind, std::string text) {
    fault_ = {kind, std::move(text)};
    return false;
  }

  const OutsideBounds& bounds_;
  std::vector<Open> open_;
  OutsideFault fault_;
};

}  // namespace

template <class J>
std::expected<J, OutsideFault> parse_bounded(std::string_view text, OutsideBounds bounds) {
  J root;
  {
    BoundedBuilder<J> builder(root, bounds);
    if (J::sax_parse(text, &builder) && !builder.stopped() && !builder.is_errored()) return root;
    if (builder.stopped()) return std::unexpected(builder.take_fault());
  }
  // The builder refused without a text of its own: the library's fault has none either.
  return std::unexpected(OutsideFault{OutsideFault::Kind::Syntax, "the text is no JSON value"});
}

template std::expected<nlohmann::json, OutsideFault> parse_bounded<nlohmann::json>(
    std::string_view, OutsideBounds);
template std::expected<nlohmann::ordered_json, OutsideFault>
parse_bounded<nlohmann::ordered_json>(std::string_view, OutsideBounds);

}  // namespace korvanta::json
