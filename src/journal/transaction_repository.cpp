#include "journal/transaction_repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "db/fetch.h"
#include "db/row_schema.h"
#include "periods/standing_booking.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<journal::storage::StoredReview> = db::row(
    db::tolerant(&journal::storage::StoredReview::review_status, "review_status"),
    db::tolerant(&journal::storage::StoredReview::review_note, "review_note"),
    db::tolerant(&journal::storage::StoredReview::reviewed_at, "reviewed_at"),
    db::tolerant(&journal::storage::StoredReview::reviewed_by, "reviewed_by"),
    db::tolerant(&journal::storage::StoredReview::reviewer_display_name, "reviewer_display_name"),
    db::tolerant(&journal::storage::StoredReview::reviewer_username, "reviewer_username"));
template <>
inline constexpr auto db::row_schema<journal::storage::StoredRate> =
    db::row(db::tolerant(&journal::storage::StoredRate::rate, "rate"));
template <>
inline constexpr auto db::row_schema<journal::storage::DebitLineOfBooking> =
    db::row(db::req(&journal::storage::DebitLineOfBooking::id, "id"),
            db::req(&journal::storage::DebitLineOfBooking::date, "date"),
            db::req(&journal::storage::DebitLineOfBooking::description, "description"),
            db::req(&journal::storage::DebitLineOfBooking::journal_id, "journal_id"),
            db::tolerant(&journal::storage::DebitLineOfBooking::amount, "amount"));
template <>
inline constexpr auto db::row_schema<journal::storage::FiledUnder> =
    db::row(db::req(&journal::storage::FiledUnder::fiscal_year, "fiscal_year"),
            db::req(&journal::storage::FiledUnder::period_number, "period_number"));
}  // namespace korvanta

namespace korvanta::journal::storage {

namespace {
struct Year {
  std::int64_t fiscal_year = 0;
};
}  // namespace

}  // namespace korvanta::journal::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<journal::storage::Year> =
    db::row(db::req(&journal::storage::Year::fiscal_year, "fiscal_year"));
}  // namespace korvanta

namespace korvanta::journal::storage {

namespace {

constexpr std::string_view kSequenceName = "transaction_id";

// A booking's lines go in groups of up to this many rows per statement: a booking of a few lines
// is one statement, and the texts stay few (one per group size) in each connection's statement
// cache.
constexpr std::size_t kLinesPerInsert = 16;
// A booking of many lines (a year's opening carries every open item) goes in groups of this
// size first. Inside a transaction each statement copies every page it changes aside before
// changing it, so that it can be undone alone: the lines of one group share their index pages,
// which small groups would copy again and again. 5 002 values stay far below SQLite's limit.
constexpr std::size_t kLinesPerLargeInsert = 500;

// The insert of `rows` lines: ?1 the company and ?2 the number for all of them, then ten values
// per line.
std::string lines_insert_text(std::size_t rows) {
  std::string sql =
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
      "doc_ref, effective_date, description, amount, debit_credit, relation_id, invoice_ref, "
      "base_amount) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t b = 3 + i * 10;
    if (i) sql += ", ";
    fmt::format_to(std::back_inserter(sql), "(?1, ?2, ?{}, ?{}, ?{}, ?{}, ?{}, ?{}, ?{}, ?{}, ?{}, ?{})",
                   b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9);
  }
  return sql;
}

const std::string& insert_lines_sql(std::size_t rows) {
  static const auto texts = [] {
    std::array<std::string, kLinesPerInsert + 1> out;
    for (std::size_t n = 1; n <= kLinesPerInsert; ++n) out[n] = lines_insert_text(n);
    return out;
  }();
  static const std::string large = lines_insert_text(kLinesPerLargeInsert);
  return rows == kLinesPerLargeInsert ? large : texts.at(rows);
}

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

db::Param currency_param(const Transaction& t) {
  return db::Param(t.currency.value_or("EUR"));
}

core::Status insert_lines(db::Executor& ex, const Transaction& t, std::int64_t number) {
  std::vector<db::Param> params;
  for (std::size_t first = 0, rows = 0; first < t.lines.size(); first += rows) {
    const std::size_t left = t.lines.size() - first;
    rows = left >= kLinesPerLargeInsert ? kLinesPerLargeInsert : std::min(kLinesPerInsert, left);
    params.clear();
    params.reserve(2 + rows * 10);
    params.emplace_back(t.company_id);
    params.emplace_back(number);
    for (std::size_t i = first; i < first + rows; ++i) {
      const auto& l = t.lines[i];
      params.emplace_back(l.line_nr);
      params.emplace_back(l.account_id);
      params.emplace_back(l.doc_ref);
      params.emplace_back(l.effective_date.to_string());
      params.emplace_back(l.description);
      params.emplace_back(l.amount);
      params.emplace_back(db::to_text(l.debit_credit));
      params.emplace_back(l.relation_id);
      params.emplace_back(l.invoice_ref);
      params.emplace_back(l.base_amount);
    }
    KORVANTA_CHECK(db::storage_status(ex.execute(insert_lines_sql(rows), params)));
  }
  return {};
}

// A booking's lines, ascending by line number; those of a whole page in one statement.
constexpr auto kLines = db::children(
    &Transaction::lines, &Transaction::id, "transaction_id",
    "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY "
    "line_nr",
    "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id IN (SELECT value "
    "FROM json_each(?2)) ORDER BY transaction_id, line_nr");

}  // namespace

core::Result<std::int64_t> next_sequence_value(db::Executor& ex, std::string_view company_id,
                                               std::string_view /*journal_id*/,
                                               std::int32_t /*fiscal_year*/) {
  // Increment and read in one statement, so that two concurrent draws can never see the same
  // value.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO sequences (company_id, name, value) VALUES (?1, ?2, 1) "
                        "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 "
                        "RETURNING value",
                        {company_id, kSequenceName})));
  return db::storage_result(row.i64("value"));
}

core::Result<std::int64_t> insert_transaction(db::Executor& ex,
                                              const Transaction& t) {
  // The number is drawn inside the booking's own write transaction (or the caller's): a failed
  // booking gives it back with everything else, and one commit serves the whole booking.
  KORVANTA_TRY(dbtx, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(number, next_sequence_value(*dbtx, t.company_id, t.journal_id, t.fiscal_year));
  KORVANTA_CHECK(db::storage_status(dbtx->execute(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10)",
      {t.company_id, number, t.journal_id, t.description, static_cast<int>(t.period_number),
       t.fiscal_year, t.date.to_string(), currency_param(t), t.exchange_rate, t.reverses_id})));
  KORVANTA_CHECK(insert_lines(*dbtx, t, number));
  KORVANTA_CHECK(db::storage_status(dbtx.commit()));
  return number;
}

core::Status update_transaction(db::Executor& ex, const Transaction& t) {
  KORVANTA_TRY(dbtx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::storage_status(dbtx->execute(
      "UPDATE transactions SET journal_id = ?3, description = ?4, period_number = ?5, "
      "fiscal_year = ?6, date = ?7, currency = ?8, exchange_rate = ?9, updated_at = "
      "datetime('now') WHERE company_id = ?1 AND id = ?2",
      {t.company_id, t.id, t.journal_id, t.description, static_cast<int>(t.period_number),
       t.fiscal_year, t.date.to_string(), currency_param(t), t.exchange_rate})));

  // Analysis tags hang on (booking, line number). A tag stays only where the new line with
  // that number still books the same account, side and amount; otherwise it would describe a
  // line that is gone or means something else now.
  KORVANTA_TRY(old_lines, db::storage_result(dbtx->fetch_all(
                              "SELECT line_nr, account_id, amount, debit_credit FROM "
                              "transaction_lines WHERE company_id = ?1 AND transaction_id = ?2",
                              {t.company_id, t.id})));
  std::vector<std::int64_t> kept;
  for (const auto& row : old_lines) {
    auto nr = row.i64("line_nr");
    auto account = row.text("account_id");
    auto amount = row.text("amount");
    auto side = row.text("debit_credit");
    if (!nr || !account || !amount || !side) continue;
    auto old_amount = core::Decimal::parse(*amount);
    for (const auto& l : t.lines) {
      if (l.line_nr == *nr && l.account_id == *account &&
          db::to_text(l.debit_credit) == *side && old_amount && *old_amount == l.amount) {
        kept.push_back(*nr);
        break;
      }
    }
  }
  KORVANTA_CHECK(db::storage_status(dbtx->execute(
      "DELETE FROM transaction_line_analysis WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "line_nr NOT IN (SELECT value FROM json_each(?3))",
      {t.company_id, t.id, db::json_array(kept)})));

  KORVANTA_CHECK(db::storage_status(
      dbtx->execute("DELETE FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2",
                   {t.company_id, t.id})));
  KORVANTA_CHECK(insert_lines(*dbtx, t, t.id));
  return db::storage_status(dbtx.commit());
}

core::Status delete_transaction(db::Executor& ex, std::string_view company_id,
                                std::int64_t id) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(reopen_bank_lines(*scope, company_id, id));
  KORVANTA_CHECK(db::run(*scope, "DELETE FROM transactions WHERE company_id = ?1 AND id = ?2",
                         {company_id, id}));
  return db::storage_status(scope.commit());
}

core::Status reopen_bank_lines(db::Executor& ex, std::string_view company_id,
                               std::int64_t id) {
  return db::run(ex,
                 "UPDATE bank_staging_lines SET status = 'unbooked', booked_transaction_id = "
                 "NULL, booked_at = NULL WHERE company_id = ?1 AND booked_transaction_id = ?2 AND "
                 "status = 'booked'",
                 {company_id, id});
}

core::Result<std::vector<TransactionLine>> load_transaction_lines(db::Executor& ex,
                                                                  std::string_view company_id,
                                                                  std::int64_t id) {
  return db::fetch_children(ex, company_id, id, kLines);
}

core::Result<std::optional<Transaction>> get_transaction(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::int64_t id) {
  return db::fetch_record_with<Transaction>(
      ex, company_id, "SELECT * FROM transactions WHERE company_id = ?1 AND id = ?2",
      {company_id, id}, kLines);
}

core::Result<db::PaginatedResult<Transaction>> list_transactions(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 const TransactionFilter& f,
                                                                 const db::ListParams& params) {
  auto cond = list_condition(company_id, f);
  const std::size_t count_binds = cond.params.size();
  const std::size_t limit_index = count_binds + 1;
  cond.params.emplace_back(static_cast<std::int64_t>(params.per_page));
  cond.params.emplace_back(db::page_offset(params));
  const std::span<const db::Param> all(cond.params);
  return db::fetch_page<Transaction>(
      ex, company_id,
      {.count_sql = fmt::format("SELECT COUNT(*) FROM transactions t WHERE {}", cond.text),
       .count_params = all.first(count_binds),
       .page_sql = fmt::format(
           "SELECT t.* FROM transactions t WHERE {} ORDER BY {} {} LIMIT ?{} OFFSET ?{}",
           cond.text, sort_column(params.sort_by), params.sort_dir == "asc" ? "ASC" : "DESC",
           limit_index, limit_index + 1),
       .page_params = all},
      params, kLines);
}

core::Result<std::int64_t> set_posted(db::Executor& ex, std::string_view company_id,
                                      std::int64_t id, bool posted) {
  return db::storage_result(ex.execute("UPDATE transactions SET is_posted = ?1 WHERE company_id = ?2 AND id = ?3",
                    {posted ? 1 : 0, company_id, id}));
}

core::Result<std::optional<StoredReview>> get_review(db::Executor& ex, std::string_view company_id,
                                                     std::int64_t id) {
  return db::fetch_record<StoredReview>(
      ex,
      "SELECT t.review_status, t.review_note, t.reviewed_at, t.reviewed_by, u.display_name AS "
      "reviewer_display_name, u.username AS reviewer_username FROM transactions t LEFT JOIN "
      "users u ON u.id = t.reviewed_by WHERE t.company_id = ?1 AND t.id = ?2",
      {company_id, id});
}

db::DbResult<std::int64_t> set_review(db::Executor& ex, std::string_view company_id,
                                      std::int64_t id, std::string_view status,
                                      const std::optional<std::string>& note, const db::Param& at,
                                      const db::Param& by) {
  return ex.execute(
      "UPDATE transactions SET review_status = ?1, review_note = ?2, reviewed_at = ?3, "
      "reviewed_by = ?4 WHERE company_id = ?5 AND id = ?6",
      {status, note, at, by, company_id, id});
}

core::Result<std::optional<StoredRate>> latest_rate(db::Executor& ex, std::string_view from,
                                                    std::string_view to, std::string_view date) {
  return db::fetch_record<StoredRate>(
      ex,
      "SELECT rate FROM exchange_rates WHERE from_currency = ?1 AND to_currency = ?2 AND date <= "
      "?3 ORDER BY date DESC LIMIT 1",
      {from, to, date});
}

core::Result<std::vector<DebitLineOfBooking>> lookalike_debit_lines(
    db::Executor& ex, std::string_view company_id, std::string_view from, std::string_view to,
    std::string_view account, std::string_view amount) {
  // One statement for the bookings and their debit lines. The lines of the account with the
  // amount come first, through their own index, and each one's booking by its key (CROSS JOIN
  // keeps that order): they are few, where the bookings of a busy week are many, each with all
  // its lines to look at. A rejected booking is left out before the limit, so that it never
  // takes the place of a booking that is one.
  static const std::string sql = fmt::format(
      "SELECT c.id, c.date, c.description, c.journal_id, d.amount FROM (SELECT DISTINCT t.id, "
      "t.date, t.description, t.journal_id FROM transaction_lines l CROSS JOIN transactions t "
      "ON t.company_id = l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 AND "
      "l.account_id = ?4 AND l.amount = ?5 AND l.debit_credit = 'Debit' AND t.date BETWEEN ?2 "
      "AND ?3 AND {} ORDER BY t.date DESC, t.id DESC LIMIT 10) c INNER JOIN transaction_lines d "
      "ON d.company_id = ?1 AND d.transaction_id = c.id AND d.debit_credit = 'Debit' ORDER BY "
      "c.date DESC, c.id DESC, d.line_nr",
      periods::storage::standing_booking_condition("t"));
  return db::fetch_records<DebitLineOfBooking>(ex, sql, {company_id, from, to, account, amount});
}

core::Result<std::optional<FiledUnder>> filed_under(db::Executor& ex,
                                                    std::string_view company_id,
                                                    std::int64_t id) {
  return db::fetch_record<FiledUnder>(
      ex,
      "SELECT fiscal_year, period_number FROM transactions WHERE company_id = ?1 AND id = ?2",
      {company_id, id});
}

core::Result<std::vector<std::int64_t>> fiscal_years(db::Executor& ex,
                                                     std::string_view company_id) {
  KORVANTA_TRY(rows, db::fetch_records<Year>(ex,
                                             "SELECT DISTINCT fiscal_year FROM transactions "
                                             "WHERE company_id = ?1 ORDER BY fiscal_year",
                                             {company_id}));
  std::vector<std::int64_t> years;
  years.reserve(rows.size());
  for (const auto& r : rows) years.push_back(r.fiscal_year);
  return years;
}

core::Result<std::int64_t> count_reversals(db::Executor& ex, std::string_view company_id,
                                           std::int64_t id) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND reverses_id = ?2",
      {company_id, id});
}

core::Status delete_anomaly_dismissals(db::Executor& ex, std::string_view company_id,
                                       std::int64_t id) {
  return db::run(ex,
                 "DELETE FROM anomaly_dismissals WHERE company_id = ?1 AND transaction_id = ?2",
                 {company_id, id});
}

}  // namespace korvanta::journal::storage
