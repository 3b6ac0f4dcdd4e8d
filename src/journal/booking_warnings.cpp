/*
 * Holds one process-wide function that finds warnings, runs it for a stored booking, and turns
 * warning parameters into JSON and back. Registration and lookup meet at one registry behind a
 * mutex, and the function is called only after the lock is released. The JSON writer chooses the
 * form by the kind of value held, and the reader chooses the kind by the value's first character,
 * so kinds and order survive a round trip.
 */
#include "journal/booking_warnings.h"

#include <limits>
#include <mutex>

#include "json/reader.h"
#include "json/writer.h"

namespace korvanta::journal {

namespace {

// Filled at start-up, read by every booking. A mutex rather than "written once": test servers
// start one after another in one process and wire again.
struct Registry {
  std::mutex mutex;
  BookingWarnings find;
};

Registry& registry() {
  // Built on the first call, which the language makes thread-safe, so registration does not depend
  // on the order in which statics are set up.
  static Registry r;
  return r;
}

}  // namespace

const WarningParams::Value* WarningParams::find(std::string_view name) const {
  // Names are not kept unique: the first match wins. The pointer aims into members_, so a later
  // add may leave it dangling.
  for (const auto& [n, v] : members_)
    if (n == name) return &v;
  return nullptr;
}

void register_booking_warnings(BookingWarnings find) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.find = std::move(find);
}

std::vector<Warning> booking_warnings(db::Executor& ex, std::string_view company_id,
                                      const Transaction& stored,
                                      const std::vector<storage::AccountName>& accounts) {
  BookingWarnings find;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Copied so that the checks, which may query the database, run without the lock, and a
    // registration meanwhile cannot replace the function under them.
    find = r.find;
  }
  // Calling an empty std::function would throw.
  if (!find) return {};
  return find(ex, company_id, stored, accounts);
}

}  // namespace korvanta::journal

namespace korvanta::json {

void Kind<journal::WarningParams>::write(Writer& w, const journal::WarningParams& p) {
  w.begin_object();
  for (const auto& [name, value] : p.members()) {
    w.key(name);
    if (auto* s = std::get_if<std::string>(&value)) {
      w.string(*s);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
      w.i64(*i);
    } else {
      w.begin_array();
      for (std::int64_t id : std::get<std::vector<std::int64_t>>(value)) w.i64(id);
      w.end_array();
    }
  }
  w.end_object();
}

bool Kind<journal::WarningParams>::read(Reader& r, journal::WarningParams& p) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (r.peek() != '{') return r.fail_invalid_type("a JSON object");
  if (!r.begin_object()) return false;
  journal::WarningParams out;
  bool first = true, has = false;
  std::string_view key;
  while (r.next_key(first, has, key) && has) {
    std::string name(key);
    if (!r.read_colon()) return false;
    const int next = r.peek();
    if (next == '"') {
      std::string text;
      if (!r.read_text(text)) return false;
      out.add(std::move(name), std::move(text));
    } else if (next == '[') {
      if (!r.begin_sequence("a list of integers")) return false;
      std::vector<std::int64_t> ids;
      bool first_id = true, more = false;
      while (r.next_element(first_id, more) && more) {
        std::int64_t id = 0;
        if (!r.read_i64(id, kMin, kMax, "i64")) return false;
        ids.push_back(id);
      }
      // The loop ends on a fault as well as at the end of the list, so failed() is asked before
      // the list is closed.
      if (r.failed() || !r.end_sequence()) return false;
      out.add(std::move(name), std::move(ids));
    } else {
      std::int64_t number = 0;
      if (!r.read_i64(number, kMin, kMax, "i64")) return false;
      out.add(std::move(name), number);
    }
  }
  // At the closing brace next_key has left the object already.
  if (r.failed()) return false;
  // Assigned only here, so a failed read leaves `p` as it was.
  p = std::move(out);
  return true;
}

}  // namespace korvanta::json
