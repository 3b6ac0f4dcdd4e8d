/*
 * Reads the user's mark first and lets it decide: without one, the recap stores a mark and answers
 * empty, while the change list just answers empty; with one, both ask storage for what came after
 * it.
 */
#include "audit/recap.h"

#include <optional>
#include <string>

#include "audit/repository.h"

namespace korvanta::audit {

core::Result<Recap> get_recap(db::Executor& db, std::string_view company_id,
                              std::string_view user_id) {
  KORVANTA_TRY(mark, storage::recap_mark(db, company_id, user_id));
  Recap out;
  if (!mark) {
    // A mark not stored makes the next visit a first one again, nothing more.
    (void)storage::first_recap_mark(db, company_id, user_id);
    out.first_visit = true;
    return out;
  }
  for (const auto& counter : storage::recap_counters()) {
    // A counter whose statement fails comes back as 0 and so drops out here, leaving the other
    // counts intact.
    const std::int64_t n = storage::count_since(db, counter.sql, company_id, *mark);
    if (n > 0) out.items.push_back({std::string(counter.type), n});
  }
  // Moved out only after the loop, since each counter reads the mark.
  out.since = std::move(*mark);
  return out;
}

core::Result<ChangeList> list_changes(db::Executor& db, std::string_view company_id,
                                      std::string_view user_id) {
  KORVANTA_TRY(mark, storage::recap_mark(db, company_id, user_id));
  ChangeList out;
  if (!mark) return out;
  KORVANTA_TRY(items, storage::changes_since(db, company_id, *mark));
  out.items = std::move(items);
  return out;
}

core::Status mark_seen(db::Executor& db, std::string_view company_id, std::string_view user_id) {
  return storage::move_recap_mark(db, company_id, user_id);
}

}  // namespace korvanta::audit
