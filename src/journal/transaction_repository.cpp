#include "journal/transaction_repository.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <unordered_map>

namespace korvanta::journal::storage {

namespace {

constexpr std::string_view kSequenceName = "transaction_id";

constexpr std::string_view kInsertLine =
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, "
    "effective_date, description, amount, debit_credit, relation_id, invoice_ref, base_amount) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// The list's condition: the company, and a fixed fragment per filter that is given. Only
// these fragments reach the statement text; every value is bound. Leaving out the filters that
// are not given (rather than "?n = 0 OR ..." for each) lets the count and the page use the
// indexes instead of testing every booking of the company.
struct ListCondition {
  std::string text;
  std::vector<db::Param> params;

  void add(std::string_view fragment, db::Param value) {
    params.push_back(std::move(value));
    text += fmt::format(" AND {}?{}", fragment, params.size());
  }
};

ListCondition list_condition(std::string_view company_id, const TransactionFilter& f) {
  ListCondition c;
  c.params.emplace_back(company_id);
  c.text = "t.company_id = ?1";
  if (f.journal_id) c.add("t.journal_id = ", *f.journal_id);
  if (f.fiscal_year) c.add("t.fiscal_year = ", *f.fiscal_year);
  if (f.period_number) c.add("t.period_number = ", static_cast<int>(*f.period_number));
  if (f.search) c.add("t.description LIKE ", fmt::format("%{}%", *f.search));
  if (f.date_from) c.add("t.date >= ", f.date_from->to_string());
  if (f.date_to) c.add("t.date <= ", f.date_to->to_string());
  if (f.posted_only) c.text += " AND t.is_posted = 1";
  return c;
}

// Only these column names and the two directions ever reach the statement text.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "description") return "t.description";
  if (sort_by == "journal_id") return "t.journal_id";
  if (sort_by == "date") return "t.date";
  return "t.id";
}

db::Param currency_param(const db::records::Transaction& t) {
  return db::Param(t.currency.value_or("EUR"));
}

core::Status insert_lines(db::Transaction& dbtx, const db::records::Transaction& t,
                          std::int64_t number) {
  for (const auto& l : t.lines) {
    KORVANTA_CHECK(db::storage_status(dbtx.execute(
        kInsertLine,
        {t.company_id, number, l.line_nr, l.account_id, l.doc_ref, l.effective_date.to_string(),
         l.description, l.amount, db::records::to_text(l.debit_credit), l.relation_id,
         l.invoice_ref, l.base_amount})));
  }
  return {};
}

// A JSON array of integers, bound as one parameter and unpacked with json_each().
std::string json_int_array(const std::vector<std::int64_t>& values) {
  return fmt::format("[{}]", fmt::join(values, ","));
}

}  // namespace

core::Result<std::int64_t> next_sequence_value(const db::Pool& pool, std::string_view company_id,
                                               std::string_view /*journal_id*/,
                                               std::int32_t /*fiscal_year*/) {
  // Increment and read in one statement, so that two concurrent draws can never see the same
  // value.
  KORVANTA_TRY(row, db::storage_result(pool.fetch_one(
                        "INSERT INTO sequences (company_id, name, value) VALUES (?1, ?2, 1) "
                        "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 "
                        "RETURNING value",
                        {company_id, kSequenceName})));
  return db::storage_result(row.i64(0));
}

core::Result<std::int64_t> insert_transaction(const db::Pool& pool,
                                              const db::records::Transaction& t) {
  // Drawn before the database transaction: a booking never holds one pooled connection while
  // it waits for another.
  KORVANTA_TRY(number, next_sequence_value(pool, t.company_id, t.journal_id, t.fiscal_year));
  KORVANTA_TRY(dbtx, db::storage_result(pool.begin_immediate()));
  KORVANTA_CHECK(db::storage_status(dbtx.execute(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10)",
      {t.company_id, number, t.journal_id, t.description, static_cast<int>(t.period_number),
       t.fiscal_year, t.date.to_string(), currency_param(t), t.exchange_rate, t.reverses_id})));
  KORVANTA_CHECK(insert_lines(dbtx, t, number));
  KORVANTA_CHECK(db::storage_status(dbtx.commit()));
  return number;
}

core::Status update_transaction(const db::Pool& pool, const db::records::Transaction& t) {
  KORVANTA_TRY(dbtx, db::storage_result(pool.begin_immediate()));
  KORVANTA_CHECK(db::storage_status(dbtx.execute(
      "UPDATE transactions SET journal_id = ?3, description = ?4, period_number = ?5, "
      "fiscal_year = ?6, date = ?7, currency = ?8, exchange_rate = ?9, updated_at = "
      "datetime('now') WHERE company_id = ?1 AND id = ?2",
      {t.company_id, t.id, t.journal_id, t.description, static_cast<int>(t.period_number),
       t.fiscal_year, t.date.to_string(), currency_param(t), t.exchange_rate})));

  // Analysis tags hang on (booking, line number). A tag stays only where the new line with
  // that number still books the same account, side and amount; otherwise it would describe a
  // line that is gone or means something else now.
  KORVANTA_TRY(old_lines, db::storage_result(dbtx.fetch_all(
                              "SELECT line_nr, account_id, amount, debit_credit FROM "
                              "transaction_lines WHERE company_id = ?1 AND transaction_id = ?2",
                              {t.company_id, t.id})));
  std::vector<std::int64_t> kept;
  for (const auto& row : old_lines) {
    auto nr = row.i64(0);
    auto account = row.text(1);
    auto amount = row.text(2);
    auto side = row.text(3);
    if (!nr || !account || !amount || !side) continue;
    auto old_amount = core::Decimal::parse(*amount);
    for (const auto& l : t.lines) {
      if (l.line_nr == *nr && l.account_id == *account &&
          db::records::to_text(l.debit_credit) == *side && old_amount && *old_amount == l.amount) {
        kept.push_back(*nr);
        break;
      }
    }
  }
  KORVANTA_CHECK(db::storage_status(dbtx.execute(
      "DELETE FROM transaction_line_analysis WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "line_nr NOT IN (SELECT value FROM json_each(?3))",
      {t.company_id, t.id, json_int_array(kept)})));

  KORVANTA_CHECK(db::storage_status(
      dbtx.execute("DELETE FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2",
                   {t.company_id, t.id})));
  KORVANTA_CHECK(insert_lines(dbtx, t, t.id));
  return db::storage_status(dbtx.commit());
}

core::Status delete_transaction(const db::Pool& pool, std::string_view company_id,
                                std::int64_t id) {
  return db::storage_status(
      pool.execute("DELETE FROM transactions WHERE company_id = ?1 AND id = ?2", {company_id, id}));
}

core::Result<std::vector<db::records::TransactionLine>> load_transaction_lines(
    db::Executor& ex, std::string_view company_id, std::int64_t id) {
  KORVANTA_TRY(rows, db::storage_result(
                         ex.fetch_all("SELECT * FROM transaction_lines WHERE company_id = ?1 AND "
                                      "transaction_id = ?2 ORDER BY line_nr",
                                      {company_id, id})));
  return db::records::map_rows<db::records::TransactionLine>(rows,
                                                             db::records::row_to_transaction_line);
}

core::Result<std::vector<db::records::TransactionLine>> load_transaction_lines(
    const db::Pool& pool, std::string_view company_id, std::int64_t id) {
  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  return load_transaction_lines(conn, company_id, id);
}

core::Result<std::optional<db::records::Transaction>> get_transaction(const db::Pool& pool,
                                                                      std::string_view company_id,
                                                                      std::int64_t id) {
  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  KORVANTA_TRY(
      row, db::storage_result(conn.fetch_optional(
               "SELECT * FROM transactions WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  if (!row) return std::optional<db::records::Transaction>{};
  KORVANTA_TRY(t, db::records::row_to_transaction(*row));
  KORVANTA_TRY(lines, load_transaction_lines(conn, company_id, id));
  t.lines = std::move(lines);
  return std::optional<db::records::Transaction>(std::move(t));
}

core::Result<db::records::PaginatedResult<db::records::Transaction>> list_transactions(
    const db::Pool& pool, std::string_view company_id, const TransactionFilter& f,
    const db::records::ListParams& params) {
  auto cond = list_condition(company_id, f);
  KORVANTA_TRY(conn, db::storage_result(pool.acquire()));
  KORVANTA_TRY(count_row,
               db::storage_result(conn.fetch_one(
                   fmt::format("SELECT COUNT(*) FROM transactions t WHERE {}", cond.text),
                   std::span<const db::Param>(cond.params))));
  KORVANTA_TRY(total, db::storage_result(count_row.i64(0)));

  const std::size_t limit_index = cond.params.size() + 1;
  cond.params.emplace_back(static_cast<std::int64_t>(params.per_page));
  cond.params.emplace_back(db::records::page_offset(params));
  const std::string page_sql =
      fmt::format("SELECT t.* FROM transactions t WHERE {} ORDER BY {} {} LIMIT ?{} OFFSET ?{}",
                  cond.text, sort_column(params.sort_by), params.sort_dir == "asc" ? "ASC" : "DESC",
                  limit_index, limit_index + 1);
  KORVANTA_TRY(
      rows, db::storage_result(conn.fetch_all(page_sql, std::span<const db::Param>(cond.params))));
  KORVANTA_TRY(items, db::records::map_rows<db::records::Transaction>(
                          rows, db::records::row_to_transaction));

  if (!items.empty()) {
    // The lines of the whole page in one statement rather than one per booking.
    std::vector<std::int64_t> ids;
    ids.reserve(items.size());
    std::unordered_map<std::int64_t, std::size_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) {
      ids.push_back(items[i].id);
      index.emplace(items[i].id, i);
    }
    KORVANTA_TRY(line_rows,
                 db::storage_result(conn.fetch_all(
                     "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id "
                     "IN (SELECT value FROM json_each(?2)) ORDER BY transaction_id, line_nr",
                     {company_id, json_int_array(ids)})));
    for (const auto& row : line_rows) {
      KORVANTA_TRY(line, db::records::row_to_transaction_line(row));
      KORVANTA_TRY(owner, db::storage_result(row.i64("transaction_id")));
      auto it = index.find(owner);
      if (it != index.end()) items[it->second].lines.push_back(std::move(line));
    }
  }
  return db::records::PaginatedResult<db::records::Transaction>{std::move(items), total,
                                                                params.page, params.per_page};
}

}  // namespace korvanta::journal::storage
