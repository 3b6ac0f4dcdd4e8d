/*
 * Reads and writes records through tables of members: each RecordInfo entry carries the functions
 * that read, write or settle one field, and `fields` holds the matching field addresses in the
 * same order. read_record picks the object or array form, fills the fields it meets, then settles
 * the members not given. A union takes two calls on the same reader: collect_union finds the tag,
 * and read_union_members then reads the members of the alternative it names. A false return means
 * the reader holds a fault; path and budget are not unwound then, and some fields may already be
 * written.
 */
#include "json/record.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assert.h"
#include "core/error.h"

namespace korvanta::json {

namespace {

// Which members were given; records hold far fewer than 256 members.
class GivenSet {
 public:
  explicit GivenSet(std::size_t n) {
    // The four 64-bit words of bits_ hold 256 flags, so a larger index would run past the array.
    KORVANTA_ASSERT(n <= 256, "record with more than 256 members");
  }
  // Member 70, for example, is bit 6 of word 1. The shift binds tighter than the `&`, so the mask
  // applies to the shifted word.
  bool test(std::size_t i) const { return bits_[i / 64] >> (i % 64) & 1; }
  void set(std::size_t i) { bits_[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  std::uint64_t bits_[4] = {};
};

// Answers members.size() when no name matches; callers must compare against it before indexing.
std::size_t find_member(const RecordInfo& info, std::string_view name) {
  for (std::size_t i = 0; i < info.members.size(); ++i)
    if (info.members[i].name == name) return i;
  return info.members.size();
}

// Applies to the array form only. There an Optional or Clear member must have its element, while
// in the object form just Required members must be present.
bool may_be_left_off(Presence p) {
  return p == Presence::Defaulted || p == Presence::OptionalTail || p == Presence::ClearTail;
}

// Members not given in the object form: the first required one is the fault, the others take
// their default or become none.
bool settle_object(Reader& r, const RecordInfo& info, void* const* fields, const GivenSet& given) {
  for (std::size_t i = 0; i < info.members.size(); ++i) {
    if (given.test(i)) continue;
    const MemberInfo& m = info.members[i];
    if (m.presence == Presence::Required)
      return r.fail_data(fmt::format("missing field `{}`", m.name));
    // The settle function gets the default whatever the presence.
    m.settle(fields[i], m.dflt);
  }
  return true;
}

// Members after the end of an array form, from position `from` on.
bool settle_array(Reader& r, const RecordInfo& info, void* const* fields, std::size_t from) {
  for (std::size_t i = from; i < info.members.size(); ++i) {
    const MemberInfo& m = info.members[i];
    // The length reported is the position of the first member that cannot be left off. With two
    // elements given, a Defaulted member at 2 and a Required one at 3, the text says "invalid
    // length 3".
    if (!may_be_left_off(m.presence))
      return r.fail_data(fmt::format("invalid length {}, expected {}", i, info.length_text()));
    m.settle(fields[i], m.dflt);
  }
  return true;
}

bool read_object(Reader& r, const RecordInfo& info, void* const* fields) {
  if (!r.begin_object()) return false;
  GivenSet given(info.members.size());
  bool first = true, has = false;
  std::string_view key;
  r.push_unknown();
  for (;;) {
    if (!r.next_key(first, has, key)) return false;
    if (!has) break;
    std::size_t i = find_member(info, key);
    if (i < info.members.size()) {
      const MemberInfo& m = info.members[i];
      if (given.test(i)) {
        // Drops the member's segment first, so the fault is reported at the record's path.
        r.pop();
        return r.fail_data(fmt::format("duplicate field `{}`", m.name));
      }
      // Uses the table's name because the path keeps a view, and `key` lasts only until the next
      // string read.
      r.set_top_name(m.name);
      if (!r.read_colon() || !m.read(r, fields[i])) return false;
      given.set(i);
    } else {
      // Unknown members are passed over, their value checked for syntax only.
      std::string name(key);
      // The path views this copy while the value is skipped.
      r.set_top_name(name);
      if (!r.read_colon() || !r.skip_value()) return false;
    }
    // Replaces the view before next_key can record a fault; the copy made for an unknown member is
    // already gone here.
    r.set_top_unknown();
  }
  r.pop();
  return settle_object(r, info, fields, given);
}

bool read_array(Reader& r, const RecordInfo& info, void* const* fields) {
  // read_record has already seen the "[", so the expected-kind text is not needed.
  if (!r.begin_sequence({})) return false;
  bool first = true, has = false;
  for (std::size_t i = 0; i < info.members.size(); ++i) {
    if (!r.next_element(first, has)) return false;
    if (!has) {
      // The "]" is consumed before settling, so a length fault is placed at the end of the array.
      r.end_sequence();
      return settle_array(r, info, fields, i);
    }
    r.push_index(i);
    if (!info.members[i].read(r, fields[i])) return false;
    r.pop();
  }
  // All members are read, so "]" must come next; a further element is a fault here rather than
  // being counted as in the union's array form.
  return r.end_fixed_sequence();
}

bool read_tag(Reader& r, const UnionInfo& u, std::size_t& alternative) {
  if (r.peek() != '"') return r.fail_invalid_type("variant identifier");
  std::string_view tag;
  if (!r.read_string(tag)) return false;
  for (std::size_t i = 0; i < u.tags.size(); ++i) {
    if (u.tags[i] == tag) {
      alternative = i;
      return true;
    }
  }
  return r.fail_data(fmt::format("unknown variant `{}`, expected {}", tag, expected_names(u.tags)));
}

const char* presence_text(Presence p) {
  switch (p) {
    case Presence::Required: return "required";
    case Presence::Optional: return "optional";
    case Presence::OptionalTail: return "optional, may be left off";
    case Presence::Defaulted: return "default";
    case Presence::Clear: return "clearable";
    case Presence::ClearTail: return "clearable, may be left off";
  }
  return "";
}

}  // namespace

// For owner Shape and name Circle this gives "struct variant Shape::Circle", or "unit variant
// Shape::Circle" when it has no members.
std::string RecordInfo::expected() const {
  if (owner.empty()) return fmt::format("struct {}", name);
  if (members.empty()) return fmt::format("unit variant {}::{}", owner, name);
  return fmt::format("struct variant {}::{}", owner, name);
}

std::string RecordInfo::length_text() const {
  if (!owner.empty() && members.empty()) return expected();
  return fmt::format("{} with {} element{}", expected(), members.size(),
                     members.size() == 1 ? "" : "s");
}

// `fields` must hold one address per member, in table order and of the type that member's
// functions work on.
bool read_record(Reader& r, const RecordInfo& info, void* const* fields) {
  int c = r.peek();
  if (c == '{') return read_object(r, info, fields);
  if (c == '[') return read_array(r, info, fields);
  return r.fail_invalid_type(info.expected());
}

// Writes no braces, so the caller must have an object open.
void write_members(Writer& w, const RecordInfo& info, const void* const* fields) {
  for (std::size_t i = 0; i < info.members.size(); ++i) {
    const MemberInfo& m = info.members[i];
    // An absent Optional member without omit_absent is still written, through its own write
    // function.
    if (m.absent(fields[i]) &&
        (m.omit_absent || m.presence == Presence::Clear || m.presence == Presence::ClearTail))
      continue;
    w.key(m.name);
    m.write(w, fields[i]);
  }
}

void write_record(Writer& w, const RecordInfo& info, const void* const* fields) {
  w.begin_object();
  write_members(w, info, fields);
  w.end_object();
}

// On success the object form leaves the reader past the "}", but the array form leaves it inside
// the array just after the tag, for read_union_members to go on from. Names are not checked
// against an alternative here, as the tag may still be to come; unknown and repeated members are
// all kept in c.items.
bool collect_union(Reader& r, const UnionInfo& u, UnionCollect& c) {
  int ch = r.peek();
  if (ch == '{') {
    // The whole object is taken in first: the tag may stand anywhere among the members.
    if (!r.begin_object()) return false;
    bool first = true, has = false, tag_seen = false;
    std::string_view key;
    r.push_unknown();
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      if (key == "type") {
        if (tag_seen) {
          r.pop();
          return r.fail_data("duplicate field `type`");
        }
        r.set_top_name("type");
        if (!r.read_colon() || !read_tag(r, u, c.alternative)) return false;
        tag_seen = true;
      } else {
        std::string name(key);
        r.set_top_name(name);
        if (!r.read_colon()) return false;
        // Skips whitespace so that the offset kept is that of the value's first byte.
        r.peek();
        std::size_t offset = r.offset();
        if (!r.skip_value()) return false;
        c.items.push_back({std::move(name), offset});
      }
      r.set_top_unknown();
    }
    r.pop();
    c.end = r.offset();
    if (!tag_seen) return r.fail_data("missing field `type`");
    return true;
  }
  if (ch == '[') {
    // The array form: the tag first, then the variant's members in order.
    if (!r.begin_sequence({})) return false;
    bool first = true, has = false;
    if (!r.next_element(first, has)) return false;
    if (!has) {
      r.end_sequence();
      return r.fail_data("missing field `type`");
    }
    r.push_index(0);
    if (!read_tag(r, u, c.alternative)) return false;
    r.pop();
    c.array_form = true;
    return true;
  }
  return r.fail_invalid_type(fmt::format("internally tagged enum {}", u.name));
}

// `alt` must be the record for c.alternative, and `r` the reader that filled `c`, since the item
// offsets point into its bytes.
bool read_union_members(Reader& r, const RecordInfo& alt, void* const* fields,
                        const UnionCollect& c) {
  // Every fault from here on is reported at the union's own path.
  r.freeze_path();
  // The members were taken in whole with the tag, so they are read as buffered values.
  r.begin_buffered();
  // Undoes both counters on every return. A `return r.fail_...` records its fault before the
  // destructor runs, so the path is still frozen at that moment.
  struct Thaw {
    Reader& r;
    ~Thaw() {
      r.end_buffered();
      r.thaw_path();
    }
  } thaw{r};
  const std::size_t n = alt.members.size();
  if (!c.array_form) {
    if (!r.enter()) return false;  // the members sit inside the union's object
    GivenSet given(n);
    for (const auto& item : c.items) {
      std::size_t i = find_member(alt, item.name);
      // The value of an unknown member was already checked for syntax by skip_value while
      // collecting.
      if (i >= n) continue;
      // Moves before the duplicate check, so that the fault is placed at the repeated member
      // rather than at the end of the object.
      r.seek(item.offset);
      if (given.test(i)) return r.fail_data(fmt::format("duplicate field `{}`", alt.members[i].name));
      if (!alt.members[i].read(r, fields[i])) return false;
      given.set(i);
    }
    r.leave();
    // The last item's value ends short of the closing brace, so the reader returns to the end of
    // the object for whatever follows, and for the position of a missing field fault.
    r.seek(c.end);
    return settle_object(r, alt, fields, given);
  }
  // The tag was the first element, so a comma is due before the next one.
  bool first = false, has = false;
  // `i` counts members without the tag: in ["Circle", 5] the 5 is member 0.
  for (std::size_t i = 0; i < n; ++i) {
    if (!r.next_element(first, has)) return false;
    if (!has) {
      r.end_sequence();
      return settle_array(r, alt, fields, i);
    }
    if (!alt.members[i].read(r, fields[i])) return false;
  }
  // Surplus elements are passed over to learn the full length. With two members, ["Circle", 1, 2,
  // 3, 4] leaves extra at 2 and gives "invalid length 4, expected 2 elements in sequence".
  std::size_t extra = 0;
  for (;;) {
    if (!r.next_element(first, has)) return false;
    if (!has) break;
    if (!r.skip_value()) return false;
    ++extra;
  }
  r.end_sequence();
  if (extra)
    return r.fail_data(fmt::format("invalid length {}, expected {} element{} in sequence",
                                   n + extra, n, n == 1 ? "" : "s"));
  return true;
}

// Starts with the length text, then adds an indented line for each member; only Defaulted members
// show their default.
std::string describe_record(const RecordInfo& info) {
  std::string out = info.length_text();
  for (const MemberInfo& m : info.members) {
    out += fmt::format("\n  {}: {}, {}", m.name, m.kind_text(), presence_text(m.presence));
    if (m.presence == Presence::Defaulted) out += " " + m.default_text(m.dflt);
    if (m.omit_absent) out += ", left out when absent";
  }
  return out;
}

std::string compact_text(const nlohmann::ordered_json& v) {
  // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
  // With `replace`, invalid UTF-8 becomes the replacement character instead of making dump throw.
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
std::string describe_value(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case nlohmann::ordered_json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case nlohmann::ordered_json::value_t::string:
      return "string " + core::debug_quote(v.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array: return "sequence";
    default: return "map";
  }
}
}  // namespace

// Serves Reader::read_enum for buffered values, which turns the error text into a data fault.
// Accepts "Name" or {"Name": null}.
std::expected<std::size_t, std::string> enum_index_from_value(
    const nlohmann::ordered_json& v, std::span<const std::string_view> names) {
  auto match = [&](std::string_view name) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected {}", name, expected_names(names)));
  };
  if (v.is_string()) return match(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // An empty object fails here too, which keeps v.begin() below valid.
    if (v.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    auto it = v.begin();
    auto index = match(it.key());
    // The name is judged before the value, so {"Nope": 5} reports the unknown variant, while a
    // known name with 5 reports "invalid type: integer `5`, expected unit".
    if (!index) return index;
    if (!it.value().is_null())
      return std::unexpected(fmt::format("invalid type: {}, expected unit", describe_value(it.value())));
    return index;
  }
  return std::unexpected(fmt::format("invalid type: {}, expected string or map", describe_value(v)));
}

}  // namespace korvanta::json
