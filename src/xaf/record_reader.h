#pragma once
// Reading one record of an audit file from its element: the members are child elements named
// in a table, taken in any order; an element that is no member is skipped with its content;
// text beside the members is ignored; a member given twice is "duplicate field `x`"; a list is
// one run of consecutive elements of the same tag name (a second run is a duplicate, non-blank
// text inside the run "invalid type: ..., expected struct Item"); at the end tag the first
// required member missing, in table order, is "missing field `x`". An optional member is absent
// when its element, or the record's own element, carries xsi:nil="true" (or "1").
//
// Both audit-file formats read their records with these rules; each record supplies its table
// and a function that reads the member element at hand into the record.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "xaf/xml_pull.h"

namespace korvanta::xaf::xml {

using Status = std::expected<void, Fault>;

enum class Presence {
  Required,  // missing: "missing field"
  Optional,  // missing or nil: absent
  Default,   // missing: the record's default
  List,      // one run of items; missing: empty
};

struct MemberSpec {
  std::string_view name;
  Presence presence = Presence::Default;
  std::string_view item_record{};  // lists: the item record's name, for the text fault
};

// Passes over the element whose start tag was just read, with everything inside it.
Status skip_element(PullReader& r);
// The text of a text member whose start tag was just read; a child element inside is a fault.
std::expected<std::string, Fault> read_text(PullReader& r, const Event& start);
// "invalid type: string \"x\", expected {what}".
Fault invalid_type(std::string_view text, std::string_view expected);

// Integer members (read by the member's reader itself): an optional sign, then digits.
std::expected<std::int32_t, Fault> read_i32(PullReader& r, const Event& start);
std::expected<std::int64_t, Fault> read_i64(PullReader& r, const Event& start);
// An optional '+', then digits; 0 to 255.
std::expected<std::uint8_t, Fault> read_u8(PullReader& r, const Event& start);

// Reads the members of the record whose start tag `start` was just read, up to and including
// its end tag. on_member(index, reader, member start tag) reads one member element (for a list,
// one item) and answers a Status.
template <class OnMember>
Status read_record(PullReader& r, const Event& start, std::span<const MemberSpec> members,
                   OnMember&& on_member) {
  const bool record_nil = r.is_nil(start);
  std::vector<bool> seen(members.size(), false);
  std::size_t run = members.size();  // the list whose run is open
  std::string run_tag;
  while (true) {
    auto ev = r.next();
    if (!ev) return std::unexpected(std::move(ev.error()));
    switch (ev->kind) {
      case EventKind::Eof:  // the reader reports the open element first; kept for safety
        return std::unexpected(fmt::format(
            "ill-formed document: start tag not closed: `</{}>` not found before end of input",
            start.name));
      case EventKind::End:
        for (std::size_t i = 0; i < members.size(); ++i)
          if (!seen[i] && members[i].presence == Presence::Required)
            return std::unexpected(fmt::format("missing field `{}`", members[i].name));
        return {};
      case EventKind::Text:
        if (run < members.size())
          return std::unexpected(invalid_type(
              ev->text, fmt::format("struct {}", members[run].item_record)));
        continue;  // text beside the members
      case EventKind::Start:
        break;
    }
    if (run < members.size()) {
      if (ev->name == run_tag) {
        if (auto ok = on_member(run, r, *ev); !ok) return ok;
        continue;
      }
      run = members.size();
    }
    std::string_view local = local_name(ev->name);
    std::size_t index = members.size();
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].name == local) {
        index = i;
        break;
      }
    if (index == members.size()) {
      if (auto ok = skip_element(r); !ok) return ok;
      continue;
    }
    if (seen[index]) return std::unexpected(fmt::format("duplicate field `{}`", local));
    seen[index] = true;
    const auto presence = members[index].presence;
    if (presence == Presence::Optional && (record_nil || r.is_nil(*ev))) {
      if (auto ok = skip_element(r); !ok) return ok;
      continue;
    }
    if (presence == Presence::List) {
      run = index;
      run_tag = ev->name;
    }
    if (auto ok = on_member(index, r, *ev); !ok) return ok;
  }
}

// A text member into its place.
inline Status read_into(PullReader& r, const Event& start, std::string& out) {
  auto t = read_text(r, start);
  if (!t) return std::unexpected(std::move(t.error()));
  out = std::move(*t);
  return {};
}
inline Status read_into(PullReader& r, const Event& start, std::optional<std::string>& out) {
  auto t = read_text(r, start);
  if (!t) return std::unexpected(std::move(t.error()));
  out = std::move(*t);
  return {};
}

// A list item, read by `read` into a new element at the back of the list.
template <class T, class F>
Status read_item(PullReader& r, const Event& start, std::vector<T>& list, F read) {
  list.emplace_back();
  return read(r, start, list.back());
}

// A container element whose only member is one list.
template <class T, class F>
Status read_container(PullReader& r, const Event& start, std::string_view item_element,
                      std::string_view item_record, std::vector<T>& list, F read) {
  const MemberSpec m[] = {{item_element, Presence::List, item_record}};
  return read_record(r, start, m, [&](std::size_t, PullReader& r, const Event& e) -> Status {
    return read_item(r, e, list, read);
  });
}

}  // namespace korvanta::xaf::xml
