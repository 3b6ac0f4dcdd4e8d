/*
 * Keeps a count in two places: the total in the settings and, per database path, what is not
 * stored yet. New counts enter memory first and are then moved to the settings; a failed store
 * leaves them in memory for the next attempt. One mutex guards the map and that move. Adding
 * inside a caller's transaction goes around memory.
 */
#include "audit/given_up.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/settings_store.h"

namespace korvanta::audit {

namespace {

std::mutex given_up_mutex;
// Counts not stored yet, by database file (tests run several databases in one process).
std::map<std::string, std::int64_t>& unsaved() {
  // Never freed, so the map stays usable while other statics are destroyed at exit.
  static auto* counts = new std::map<std::string, std::int64_t>;
  return *counts;
}

constexpr std::string_view kDescription = "Audit rows of answered changes that could not be written";

// A stored value that does not read counts as 0.
std::int64_t count_of(const std::string& text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc{} && end == text.data() + text.size() && n >= 0 ? n : 0;
}

std::int64_t stored_count(const db::Pool& pool) {
  return count_of(db::get_setting(pool, "default", kRowsGivenUpKey, "0"));
}

// Under given_up_mutex.
void store_unsaved(const db::Pool& pool) {
  auto it = unsaved().find(pool.path());
  if (it == unsaved().end() || it->second == 0) return;
  // With 5 stored and 2 in memory this writes 7; memory is cleared only once that succeeded, so a
  // failure loses nothing.
  const std::int64_t total = stored_count(pool) + it->second;
  if (auto done = db::set_setting(pool, "default", kRowsGivenUpKey, std::to_string(total),
                                  kDescription);
      !done) {
    core::logger("korvanta::audit")
        ->warn("The count of {} given-up audit rows is kept in memory for now: {}", it->second,
               done.error().text());
    return;
  }
  it->second = 0;
}

}  // namespace

void count_rows_given_up(const db::Pool& pool, std::int64_t n) {
  if (n <= 0) return;
  std::lock_guard lock(given_up_mutex);
  unsaved()[pool.path()] += n;
  store_unsaved(pool);
}

core::Status add_rows_given_up(db::Executor& tx, std::int64_t n) {
  if (n <= 0) return {};
  // A failed read returns before anything is written, so it cannot replace the total with a
  // smaller one.
  KORVANTA_TRY(text, db::get_setting_strict(tx, "default", kRowsGivenUpKey, "0"));
  return db::set_setting(tx, "default", kRowsGivenUpKey, std::to_string(count_of(text) + n),
                         kDescription);
}

void keep_rows_given_up(const db::Pool& pool) {
  std::lock_guard lock(given_up_mutex);
  store_unsaved(pool);
}

std::int64_t rows_given_up(const db::Pool& pool) {
  // Without the lock, a read between storing and clearing would count the same rows twice.
  std::lock_guard lock(given_up_mutex);
  auto it = unsaved().find(pool.path());
  return stored_count(pool) + (it == unsaved().end() ? 0 : it->second);
}

}  // namespace korvanta::audit
