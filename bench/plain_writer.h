#pragma once
// The baseline of the booking benchmarks: plain SQLite on one connection, prepared statements
// kept, one transaction per booking holding the number draw, the header, the lines and (for the
// API comparison) the audit row.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "audit/audit_log.h"
#include "core/date.h"
#include "db/pool.h"
#include "journal/transaction.h"

namespace korvanta::bench {

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Honest baselines. A plain reader gets the page cache and memory map the server's connections
// have (read from one of them), so that it is not slower for lack of them.
inline void same_settings_as(const db::Pool& pool, sqlite3* plain) {
  auto conn = pool.acquire();
  if (!conn) throw std::runtime_error(conn.error().text());
  auto cache = conn->fetch_one("PRAGMA cache_size");
  auto mmap = conn->fetch_one("PRAGMA mmap_size");
  if (!cache || !mmap) throw std::runtime_error("cannot read the server's connection settings");
  const std::string sql = "PRAGMA cache_size = " + std::to_string(cache->i64(0).value_or(-2000)) +
                          "; PRAGMA mmap_size = " + std::to_string(mmap->i64(0).value_or(0));
  check(sqlite3_exec(plain, sql.c_str(), nullptr, nullptr, nullptr), plain, "settings");
}

// Full statistics on the benchmark's file once it is filled: the plain statements run the plan
// SQLite finds best with them, and the server plans with them as it would after its refresh.
inline void analyze(const db::Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) throw std::runtime_error(conn.error().text());
  if (auto r = conn->execute_batch("ANALYZE"); !r) throw std::runtime_error(r.error().text());
}

// A WITH clause numbering x from 0 to n - 1 in table n, for filling tables in one statement.
inline std::string counter(int n) {
  return "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x + 1 < " +
         std::to_string(n) + ") ";
}

class PlainWriter {
 public:
  explicit PlainWriter(const std::string& path, bool audit = false) : audit_(audit) {
    check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
          db_, "open");
    check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
                       "foreign_keys=ON; PRAGMA busy_timeout=10000;",
                       nullptr, nullptr, nullptr),
          db_, "pragmas");
    prepare(&begin_, "BEGIN IMMEDIATE");
    prepare(&commit_, "COMMIT");
    prepare(&seq_,
            "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', 1) "
            "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 RETURNING value");
    prepare(&header_,
            "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
            "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, "
            "?5, ?6, ?7, 'EUR', NULL, NULL)");
    prepare(&line_,
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
            "doc_ref, effective_date, description, amount, debit_credit, relation_id, "
            "invoice_ref, base_amount) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8, NULL, NULL, "
            "NULL)");
    prepare(&prev_, "SELECT row_hash FROM audit_log ORDER BY id DESC LIMIT 1");
    prepare(&audit_row_,
            "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, "
            "details, prev_hash, row_hash) VALUES ('acme', 'u', 'create', 'journals', ?1, "
            "'POST /api/v1/journals/book', ?2, ?3)");
  }
  ~PlainWriter() {
    for (auto* s : {begin_, commit_, seq_, header_, line_, prev_, audit_row_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }

  void book(const journal::Transaction& t) {
    run(begin_);
    bind_text(seq_, 1, t.company_id);
    check(sqlite3_step(seq_), db_, "sequence");
    const sqlite3_int64 number = sqlite3_column_int64(seq_, 0);
    sqlite3_reset(seq_);
    bind_text(header_, 1, t.company_id);
    sqlite3_bind_int64(header_, 2, number);
    bind_text(header_, 3, t.journal_id);
    bind_text(header_, 4, t.description);
    sqlite3_bind_int(header_, 5, t.period_number);
    sqlite3_bind_int(header_, 6, t.fiscal_year);
    bind_text(header_, 7, t.date.to_string());
    run(header_);
    for (const auto& l : t.lines) {
      bind_text(line_, 1, t.company_id);
      sqlite3_bind_int64(line_, 2, number);
      sqlite3_bind_int64(line_, 3, l.line_nr);
      bind_text(line_, 4, l.account_id);
      bind_text(line_, 5, l.effective_date.to_string());
      bind_text(line_, 6, l.description);
      bind_text(line_, 7, l.amount.to_string());
      bind_text(line_, 8, std::string(db::to_text(l.debit_credit)));
      run(line_);
    }
    if (audit_) {
      std::string prev;
      if (sqlite3_step(prev_) == SQLITE_ROW && sqlite3_column_text(prev_, 0))
        prev = reinterpret_cast<const char*>(sqlite3_column_text(prev_, 0));
      sqlite3_reset(prev_);
      bind_text(audit_row_, 1, std::to_string(number));
      bind_text(audit_row_, 2, prev);
      bind_text(audit_row_, 3,
                audit::compute_row_hash(prev, "acme", "u", "create", "journals",
                                        std::to_string(number), "POST /api/v1/journals/book",
                                        "2024-03-15 12:00:00"));
      run(audit_row_);
    }
    run(commit_);
  }

 private:
  void prepare(sqlite3_stmt** s, const char* sql) {
    check(sqlite3_prepare_v2(db_, sql, -1, s, nullptr), db_, sql);
  }
  void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    check(rc, db_, "step");
  }
  bool audit_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *seq_ = nullptr, *header_ = nullptr,
               *line_ = nullptr, *prev_ = nullptr, *audit_row_ = nullptr;
};

// Company acme's books of `count` bookings of 2 to 4 lines each, dated through 2024, written in
// the open transaction: the large company of the list benchmarks.
inline void fill_bookings(db::Transaction& tx, std::int64_t count) {
  for (std::int64_t id = 1; id <= count; ++id) {
    const std::string date = core::Date::from_ymd(2024, 1, 1)->add_days(id % 366).to_string();
    (void)tx.execute(
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
        "fiscal_year, date) VALUES ('acme', ?1, 'MEMO', 'Boeking', 1, 2024, ?2)",
        {id, date});
    const int lines = 2 + static_cast<int>(id % 3);
    for (int nr = 1; nr <= lines; ++nr)
      (void)tx.execute(
          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
          "effective_date, description, amount, debit_credit) VALUES ('acme', ?1, ?2, '8000', "
          "?3, 'regel', '125.50', ?4)",
          {id, nr, date, nr == 1 ? "Debit" : "Credit"});
  }
}

}  // namespace korvanta::bench
