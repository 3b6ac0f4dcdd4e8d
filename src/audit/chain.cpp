#include "audit/chain.h"

#include <limits>
#include <optional>
#include <string>

#include "audit/audit_log.h"
#include "audit/given_up.h"
#include "audit/repository.h"

namespace korvanta::audit {

core::Result<ChainReport> verify_chain(db::Executor& db, std::size_t page_size) {
  if (page_size == 0) page_size = 1;
  ChainReport report;
  std::string expected_prev;  // the row hash of the last hashed row that verified
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    KORVANTA_TRY(page, storage::chain_page(db, after, static_cast<std::int64_t>(page_size)));
    for (const auto& row : page) {
      after = row.id;
      auto broken = [&] {
        report.ok = false;
        report.first_broken_id = row.id;
        return report;
      };
      const auto& row_hash = row.fields[8];
      if (!row_hash) return broken();
      if (row_hash->empty()) {
        ++report.legacy_rows;
        continue;
      }
      // company_id, user_id, action, entity_type, entity_id, details, timestamp, prev_hash
      const std::string* f[8];
      for (std::size_t i = 0; i < 8; ++i) {
        if (!row.fields[i]) return broken();
        f[i] = &*row.fields[i];
      }
      // The stored previous hash is compared, never hashed: the hash links to the expected one.
      if (*f[7] != expected_prev) return broken();
      if (compute_row_hash(expected_prev, *f[0], *f[1], *f[2], *f[3], *f[4], *f[5], *f[6]) !=
          *row_hash)
        return broken();
      ++report.chained_rows;
      expected_prev = *row_hash;
    }
    if (page.size() < page_size) return report;
  }
}

core::Result<ChainReport> verify_chain(const db::Pool& pool) {
  auto tx = pool.begin();
  if (!tx) return std::unexpected(db::to_storage_error(tx.error()));
  auto report = verify_chain(*tx);  // read only: the transaction rolls back when dropped
  if (report) report->rows_given_up = rows_given_up(pool);
  return report;
}

}  // namespace korvanta::audit
