#include "audit/chain.h"

#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "audit/audit_log.h"

namespace korvanta::audit {

namespace {

// A row's text column read in place; NULL reads as the empty text. A value of another storage
// class cannot have been written by the writer, so the caller treats it as a break.
const std::string* text_of(const db::Row& row, std::size_t i) {
  static const std::string kEmpty;
  const auto& v = row.at(i);
  if (std::holds_alternative<std::monostate>(v)) return &kEmpty;
  return std::get_if<std::string>(&v);
}

}  // namespace

core::Result<ChainReport> verify_chain(db::Executor& db, std::size_t page_size) {
  if (page_size == 0) page_size = 1;
  ChainReport report;
  std::string expected_prev;  // the row hash of the last hashed row that verified
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    auto page = db.fetch_all(
        "SELECT id, company_id, user_id, action, entity_type, entity_id, details, timestamp, "
        "prev_hash, row_hash FROM audit_log WHERE id > ?1 ORDER BY id LIMIT ?2",
        {after, static_cast<std::int64_t>(page_size)});
    if (!page) return std::unexpected(db::to_storage_error(page.error()));
    for (const auto& row : *page) {
      auto id = row.i64(0);
      if (!id) return std::unexpected(db::to_storage_error(id.error()));
      after = *id;
      auto broken = [&] {
        report.ok = false;
        report.first_broken_id = *id;
        return report;
      };
      const std::string* row_hash = text_of(row, 9);
      if (!row_hash) return broken();
      if (row_hash->empty()) {
        ++report.legacy_rows;
        continue;
      }
      // company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash
      const std::string* f[8];
      for (std::size_t i = 0; i < 8; ++i)
        if (!(f[i] = text_of(row, i + 1))) return broken();
      // The stored previous hash is compared, never hashed: the hash links to the expected one.
      if (*f[7] != expected_prev) return broken();
      if (compute_row_hash(expected_prev, *f[0], *f[1], *f[2], *f[3], *f[4], *f[5], *f[6]) !=
          *row_hash)
        return broken();
      ++report.chained_rows;
      expected_prev = *row_hash;
    }
    if (page->size() < page_size) return report;
  }
}

core::Result<ChainReport> verify_chain(const db::Pool& pool) {
  auto tx = pool.begin();
  if (!tx) return std::unexpected(db::to_storage_error(tx.error()));
  return verify_chain(*tx);  // read only: the transaction rolls back when dropped
}

}  // namespace korvanta::audit
