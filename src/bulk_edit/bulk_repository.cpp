/*
 * Builds SQL text and its bound values side by side, so that one selection drives the counts, the
 * sample and the lists of bookings and years. append_filter_sql adds the conditions on the
 * booking, and append_selection puts the company before them and the line accounts after them.
 * Those conditions use plain `?` placeholders, so text and binds must grow in the same order. The
 * margin functions work by month instead: one lists the months, two read the price texts of a date
 * range and one stores totals computed by the caller. No function here opens a transaction of its
 * own.
 */
#include "bulk_edit/bulk_repository.h"

#include <string>

#include <fmt/format.h>

#include "core/date.h"
#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::bulk_edit {

namespace {

// A sample line as the selection reads it; the period's status becomes period_closed.
struct SampleRow {
  std::int64_t tx_id = 0;
  std::string date, journal_id, description, account_id, amount, debit_credit;
  std::int32_t fiscal_year = 0, period_number = 0;
  std::string period_status;
};
// A price that is NULL or not a text counts as no price.
struct PriceRow {
  std::optional<std::string> price;
};
struct VatAccountRow {
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
};
struct BookingId {
  // Also carries fiscal years: selected_distinct names whichever column it reads `id`.
  std::int64_t id = 0;
};
// A date that strftime cannot read gives NULL: that row names no month.
struct MonthRow {
  std::optional<std::string> y, m;
};

}  // namespace
}  // namespace korvanta::bulk_edit

namespace korvanta {
// The names must match the column names and aliases in the SELECT of select_matches, so rename
// them together.
template <>
inline constexpr auto db::row_schema<bulk_edit::SampleRow> =
    db::row(db::req(&bulk_edit::SampleRow::tx_id, "tx_id"),
            db::req(&bulk_edit::SampleRow::date, "date"),
            db::req(&bulk_edit::SampleRow::journal_id, "journal_id"),
            db::req(&bulk_edit::SampleRow::description, "description"),
            db::req(&bulk_edit::SampleRow::account_id, "account_id"),
            db::req(&bulk_edit::SampleRow::amount, "amount"),
            db::req(&bulk_edit::SampleRow::debit_credit, "debit_credit"),
            db::req(&bulk_edit::SampleRow::fiscal_year, "fiscal_year"),
            db::req(&bulk_edit::SampleRow::period_number, "period_number"),
            db::req(&bulk_edit::SampleRow::period_status, "period_status"));
template <>
inline constexpr auto db::row_schema<bulk_edit::PriceRow> =
    db::row(db::tolerant(&bulk_edit::PriceRow::price, "price"));
template <>
inline constexpr auto db::row_schema<bulk_edit::VatAccountRow> =
    db::row(db::opt(&bulk_edit::VatAccountRow::to_pay_account_id, "to_pay_account_id"),
            db::opt(&bulk_edit::VatAccountRow::to_claim_account_id, "to_claim_account_id"));
template <>
inline constexpr auto db::row_schema<bulk_edit::BookingId> =
    db::row(db::req(&bulk_edit::BookingId::id, "id"));
template <>
inline constexpr auto db::row_schema<bulk_edit::MonthRow> =
    db::row(db::tolerant(&bulk_edit::MonthRow::y, "y"), db::tolerant(&bulk_edit::MonthRow::m, "m"));
}  // namespace korvanta

namespace korvanta::bulk_edit {

namespace {

// Gives one row per booking line, so bookings repeat and a booking without lines drops out. The
// LEFT JOIN keeps bookings whose period has no row; their status is NULL, which the queries read
// as 'Open'. The closing placeholder is the company, which must be the first bind.
constexpr std::string_view kSelectionJoins =
    " FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
    "tl.transaction_id = t.id LEFT JOIN fiscal_periods p ON p.company_id = t.company_id AND "
    "p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number WHERE t.company_id = ?";

// Everything is bound as text, fiscal years included.
std::vector<db::Param> params_of(const std::vector<std::string>& binds) {
  return std::vector<db::Param>(binds.begin(), binds.end());
}

// The selection's conditions and binds after "WHERE t.company_id = ?": the company, the
// filter's, then the lines' accounts.
void append_selection(std::string& sql, std::vector<std::string>& binds,
                      std::string_view company_id, const LineSelection& lines) {
  binds.emplace_back(company_id);
  append_filter_sql(sql, binds, lines.bookings);
  if (!lines.line_accounts) return;
  // An empty list must match nothing, unlike a missing list, which matches every line. It needs
  // its own branch because the IN form below writes its first placeholder outright and would be
  // left without a bind.
  if (lines.line_accounts->empty()) {
    sql += " AND 0";
    return;
  }
  if (lines.line_accounts->size() == 1) {
    sql += " AND tl.account_id = ?";
  } else {
    sql += " AND tl.account_id IN (?";
    // Starts at 1 because the first placeholder is already there: three accounts give "IN (?, ?,
    // ?)".
    for (std::size_t i = 1; i < lines.line_accounts->size(); ++i) sql += ", ?";
    sql += ")";
  }
  binds.insert(binds.end(), lines.line_accounts->begin(), lines.line_accounts->end());
}

// A count read as an integer; anything else (a NULL sum) counts as 0.
std::int64_t count_of(const db::Row& row, std::string_view column) {
  auto v = row.i64(column);
  return v ? *v : 0;
}

// The prices of a statement reading one column named price.
core::Result<std::vector<std::string>> prices(db::Executor& ex, std::string_view sql,
                                              db::Params params) {
  KORVANTA_TRY(rows, db::fetch_records<PriceRow>(ex, sql, params));
  std::vector<std::string> out;
  out.reserve(rows.size());
  // A row without a price stays in the list as an empty text, so the result has one entry per row
  // and the caller has to cope with empty ones.
  for (auto& row : rows) out.push_back(std::move(row.price).value_or(""));
  return out;
}

}  // namespace

// The account is copied along inside the filter as well, but append_filter_sql ignores it there;
// only line_accounts narrows the lines.
LineSelection lines_of(const BulkFilter& filter) {
  LineSelection out{filter, std::nullopt};
  if (filter.account_id) out.line_accounts = std::vector<std::string>{*filter.account_id};
  return out;
}

// A member that is not set adds neither text nor bind. Every fragment starts with " AND", so the
// statement must already have a WHERE condition and must call the bookings table `t`.
void append_filter_sql(std::string& sql, std::vector<std::string>& binds, const BulkFilter& f) {
  if (f.journal_id) {
    sql += " AND t.journal_id = ?";
    binds.push_back(*f.journal_id);
  }
  // Both bounds are inclusive. Dates compare as text, which follows the calendar only when they
  // are written year first with padded month and day.
  if (f.date_from) {
    sql += " AND t.date >= ?";
    binds.push_back(*f.date_from);
  }
  if (f.date_to) {
    sql += " AND t.date <= ?";
    binds.push_back(*f.date_to);
  }
  if (f.fiscal_year) {
    sql += " AND t.fiscal_year = ?";
    binds.push_back(std::to_string(*f.fiscal_year));
  }
  // Selects whole bookings: if just one of three lines has the relation, all three lines still
  // qualify. EXISTS also avoids the repeated rows that a further join would give when several
  // lines match, and the counts depend on that.
  if (f.relation_id) {
    sql +=
        " AND EXISTS (SELECT 1 FROM transaction_lines tl2 WHERE tl2.company_id = t.company_id AND "
        "tl2.transaction_id = t.id AND tl2.relation_id = ?)";
    binds.push_back(*f.relation_id);
  }
}

// Runs up to two statements over the same selection. The limit affects the sample alone; the
// counts always cover every selected line, and a limit of 0 or less skips the sample.
core::Result<BulkSelection> select_matches(db::Executor& ex, std::string_view company_id,
                                           std::int64_t limit, const LineSelection& filter) {
  BulkSelection out;
  std::vector<std::string> binds;
  std::string sql =
      "SELECT t.id AS tx_id, t.date, t.journal_id, t.description, tl.account_id, tl.amount, "
      "tl.debit_credit, t.fiscal_year, t.period_number, COALESCE(p.status, 'Open') AS "
      "period_status";
  sql += kSelectionJoins;
  append_selection(sql, binds, company_id, filter);
  const auto params = params_of(binds);
  if (limit > 0) {
    // The limit counts lines, not bookings, so one long booking can fill the sample. Id and line
    // number break ties between equal dates and keep the order stable from call to call.
    sql += " ORDER BY t.date DESC, t.id DESC, tl.line_nr LIMIT " + std::to_string(limit);
    KORVANTA_TRY(rows, db::fetch_records<SampleRow>(ex, sql, params));
    out.sample.reserve(rows.size());
    for (auto& r : rows)
      out.sample.push_back({r.tx_id, std::move(r.date), std::move(r.journal_id),
                            std::move(r.description), std::move(r.account_id),
                            std::move(r.amount), std::move(r.debit_credit), r.fiscal_year,
                            r.period_number, r.period_status == "Closed"});
  }

  // Two bookings, one with 3 lines in a closed period and one with 2 lines in an open period, give
  // 2 bookings, 5 lines, 3 closed lines and 1 closed booking. The last CASE has no ELSE on purpose
  // of the count: open bookings become NULL, which COUNT(DISTINCT) skips.
  std::string count_sql =
      "SELECT COUNT(DISTINCT t.id) AS tx_count, COUNT(*) AS line_count, SUM(CASE WHEN "
      "COALESCE(p.status, 'Open') = 'Closed' THEN 1 ELSE 0 END) AS closed_count, COUNT(DISTINCT "
      "CASE WHEN COALESCE(p.status, 'Open') = 'Closed' THEN t.id END) AS closed_tx_count";
  count_sql += kSelectionJoins;
  // The list still holds the sample's values; without clearing, the count statement would get
  // twice as many binds as it has placeholders.
  binds.clear();
  append_selection(count_sql, binds, company_id, filter);
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(count_sql, params_of(binds))));
  out.tx_count = count_of(row, "tx_count");
  out.line_count = count_of(row, "line_count");
  out.closed_count = count_of(row, "closed_count");
  out.closed_tx_count = count_of(row, "closed_tx_count");
  return out;
}

core::Result<BulkSelection> count_matches(db::Executor& ex, std::string_view company_id,
                                          const LineSelection& filter) {
  return select_matches(ex, company_id, 0, filter);
}

core::Result<VatAccounts> vat_code_accounts(db::Executor& ex, std::string_view company_id,
                                            std::string_view code) {
  KORVANTA_TRY(row, db::fetch_record<VatAccountRow>(
                        ex,
                        "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE "
                        "company_id = ?1 AND id = ?2",
                        {company_id, code}));
  // A missing code is an error, but a code with neither account set is not: it comes back as two
  // empty optionals for the caller to judge.
  if (!row)
    return core::fail(core::DomainError::validation(
        "error.bulk_edit.vat_code_missing|code=" + std::string(code)));
  // Pay first, claim second. Both have the same type, so a swap would compile unnoticed.
  return VatAccounts{std::move(row->to_pay_account_id), std::move(row->to_claim_account_id)};
}

namespace storage {

core::Result<bool> account_exists(db::Executor& ex, std::string_view company_id,
                                  std::string_view account_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2",
                        {company_id, account_id})));
  return row.has_value();
}

// Unlike append_selection, this adds no company condition or bind; the result holds the filter's
// part alone.
journal::storage::BookingSelection booking_selection(const BulkFilter& filter) {
  journal::storage::BookingSelection selection;
  append_filter_sql(selection.conditions, selection.binds, filter);
  return selection;
}

namespace {

// The distinct values of one column of the bookings that have a selected line; `column` is one
// of the fixed names below, never outside text.
core::Result<std::vector<std::int64_t>> selected_distinct(db::Executor& ex,
                                                          std::string_view company_id,
                                                          const LineSelection& filter,
                                                          std::string_view column) {
  std::vector<std::string> binds;
  // A column name cannot be bound as a parameter, so it is joined into the text. DISTINCT is
  // needed because the join repeats a booking for each selected line. The periods table is left
  // out, as no status is read here.
  std::string sql = "SELECT DISTINCT " + std::string(column) +
                    " AS id FROM transactions t JOIN transaction_lines tl ON tl.company_id = "
                    "t.company_id AND tl.transaction_id = t.id WHERE t.company_id = ?";
  append_selection(sql, binds, company_id, filter);
  KORVANTA_TRY(rows, db::fetch_records<BookingId>(ex, sql, params_of(binds)));
  std::vector<std::int64_t> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

}  // namespace

core::Result<std::vector<std::int64_t>> selected_bookings(db::Executor& ex,
                                                          std::string_view company_id,
                                                          const LineSelection& filter) {
  return selected_distinct(ex, company_id, filter, "t.id");
}

// Only bookings with a selected line count, so a year in which the filter matches bookings but
// none of the wanted accounts is not returned.
core::Result<std::vector<std::int64_t>> selected_years(db::Executor& ex,
                                                       std::string_view company_id,
                                                       const LineSelection& filter) {
  return selected_distinct(ex, company_id, filter, "t.fiscal_year");
}

// The stored size is taken from the bytes themselves, so it cannot disagree with the blob.
core::Status insert_document(db::Executor& ex, std::string_view company_id,
                             const NewDocument& doc, const std::vector<std::uint8_t>& data) {
  return db::run(ex,
                 "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
                 "size_bytes, data, uploaded_at, uploaded_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                 "?8, ?9)",
                 {doc.id, company_id, doc.transaction_id, doc.filename, doc.mime_type,
                  static_cast<std::int64_t>(data.size()), db::Blob{data}, doc.uploaded_at,
                  doc.uploaded_by});
}

// Counts each item once, even when it was bought in one of the months and sold in another, because
// all ranges are joined by OR in a single WHERE.
core::Result<std::int64_t> count_margin_goods(
    db::Executor& ex, std::string_view company_id,
    const std::vector<std::pair<std::int32_t, std::int32_t>>& months) {
  if (months.empty()) return 0;
  // The bounds each month's totals are summed over, bound as texts.
  std::vector<std::string> binds{std::string(company_id)};
  std::string bought, sold;
  for (const auto& [year, month] : months) {
    // A pair that forms no valid date, such as month 13, is skipped rather than failing the count.
    auto first = core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
    if (!first) continue;
    const std::string sep = bought.empty() ? "" : " OR ";
    // Must be read before the two binds are added. With the company as ?1, the first month takes
    // ?2 and ?3 and the second ?4 and ?5. Numbered placeholders let the bought and sold conditions
    // share one pair of binds.
    const auto n = binds.size();
    bought += sep + fmt::format("(purchase_date >= ?{} AND purchase_date <= ?{})", n + 1, n + 2);
    sold += sep + fmt::format("(sale_date >= ?{} AND sale_date <= ?{})", n + 1, n + 2);
    binds.push_back(first->to_string());
    binds.push_back(first->last_of_month().to_string());
  }
  // Reached when every pair was skipped; going on would put empty parentheses into the statement.
  if (bought.empty()) return 0;
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?1 AND ((" +
                             bought + ") OR (status = 'sold' AND (" + sold + ")))",
                         params_of(binds));
}

// Uses just the date bounds and the fiscal year of the filter; journal, relation and account have
// no effect here. The sale half and the purchase half apply the same bounds, each to its own date
// column.
core::Result<std::vector<std::pair<std::string, std::string>>> margin_months(
    db::Executor& ex, std::string_view company_id, const BulkFilter& f) {
  std::vector<std::string> binds;
  std::string sql;
  // Appends one half of the UNION together with its binds. Placeholders are positional, so the
  // company and the bounds are bound again for each half, in the order in which the text mentions
  // them.
  auto part = [&](std::string_view column, std::string_view head) {
    sql += head;
    binds.emplace_back(company_id);
    if (f.date_from) {
      sql += " AND g." + std::string(column) + " >= ?";
      binds.push_back(*f.date_from);
    }
    if (f.date_to) {
      sql += " AND g." + std::string(column) + " <= ?";
      binds.push_back(*f.date_to);
    }
    // strftime returns text, and SQLite does not treat the text '2024' as equal to the integer
    // 2024 here, so the year is bound as text.
    if (f.fiscal_year) {
      sql += " AND strftime('%Y', g." + std::string(column) + ") = ?";
      binds.push_back(std::to_string(*f.fiscal_year));
    }
  };
  part("sale_date",
       "SELECT DISTINCT strftime('%Y', g.sale_date) AS y, strftime('%m', g.sale_date) AS m FROM "
       "margin_goods g WHERE g.company_id = ? AND g.sale_date IS NOT NULL");
  // UNION, unlike UNION ALL, drops duplicates, so a month with both a sale and a purchase appears
  // once.
  part("purchase_date",
       " UNION SELECT DISTINCT strftime('%Y', g.purchase_date), strftime('%m', g.purchase_date) "
       "FROM margin_goods g WHERE g.company_id = ?");
  KORVANTA_TRY(rows, db::fetch_records<MonthRow>(ex, sql, params_of(binds)));
  // Year and month stay as strftime wrote them, so March is "03" and not "3".
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  for (auto& row : rows)
    if (row.y && row.m) out.emplace_back(std::move(*row.y), std::move(*row.m));
  return out;
}

// Both days are included, so a month is asked for by its first and last day. Items count as
// purchases whatever their status.
core::Result<std::vector<std::string>> purchase_prices(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view first_day,
                                                       std::string_view last_day) {
  return prices(ex,
                "SELECT purchase_price AS price FROM margin_goods WHERE company_id = ?1 AND "
                "purchase_date >= ?2 AND purchase_date <= ?3",
                {company_id, first_day, last_day});
}

// Requires the status 'sold' besides a sale date in the range, so an item with a date but another
// status adds no sale.
core::Result<std::vector<std::string>> sale_prices(db::Executor& ex, std::string_view company_id,
                                                   std::string_view first_day,
                                                   std::string_view last_day) {
  return prices(ex,
                "SELECT sale_price AS price FROM margin_goods WHERE company_id = ?1 AND status = "
                "'sold' AND sale_date >= ?2 AND sale_date <= ?3",
                {company_id, first_day, last_day});
}

// Replaces the four amounts when the company already has a row for that year and month, so
// repeating a recomputation does not add up. SQLite accepts this ON CONFLICT clause only if a
// unique index or primary key covers exactly those three columns.
core::Status store_margin_totals(db::Executor& ex, std::string_view company_id,
                                 const MarginTotals& t) {
  return db::run(ex,
                 "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, "
                 "total_purchases, total_sales, margin, vat_on_margin) VALUES (?1, ?2, ?3, ?4, ?5, "
                 "?6, ?7) ON CONFLICT(company_id, fiscal_year, period_number) DO UPDATE SET "
                 "total_purchases = excluded.total_purchases, total_sales = "
                 "excluded.total_sales, margin = excluded.margin, vat_on_margin = "
                 "excluded.vat_on_margin",
                 {company_id, t.year, t.month, t.purchases, t.sales, t.margin, t.vat_on_margin});
}

}  // namespace storage

}  // namespace korvanta::bulk_edit
