/*
 * Works out linear depreciation per asset and fiscal year and serves it twice: as a JSON schedule
 * that only reads, and as a journal booking. Both paths load the company's assets and the span of
 * the fiscal year, run each asset through the same calculation and add up with checked arithmetic,
 * so an amount out of range ends the request with an error naming the asset. The posting looks for
 * an earlier booking, builds the lines, passes the approval gate and commits in one transaction,
 * and sends notices only afterwards.
 */
#include "annual_report/depreciation.h"

#include <fmt/format.h>

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "approvals/notify.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/journal_repository.h"
#include "json/json.h"
#include "perf/perf.h"
#include "periods/period_of_date.h"

namespace korvanta::annual_report::fixed_assets {

namespace {

using core::Decimal;

// A stored text as a JSON string; bytes that are not UTF-8 become U+FFFD, as in every answer.
void put_text(json::TextWriter& w, std::string_view text) {
  if (core::is_valid_utf8(text)) w.string(text);
  else w.string(core::utf8_lossy(text));
}

// The three answers of the posting.
struct AlreadyPosted {
  // post_depreciation sets only the fields that vary, by designated initialisers; status and
  // message keep the defaults written here, so changing one of these texts changes the answer
  // clients get.
  std::string status = "already_posted";
  std::int64_t transaction_id = 0;
  std::int32_t year = 0;
  std::string message = "Afschrijvings-boeking voor dit jaar bestaat al.";
};
struct NothingToPost {
  std::string status = "no_depreciation";
  std::int32_t year = 0;
  std::string message = "Geen activa met afschrijving in dit jaar.";
};
struct Posted {
  std::string status = "posted";
  std::int64_t transaction_id = 0;
  std::int32_t year = 0;
  Decimal total_depreciation;
  // Counts the assets that were booked, not those in the register: an asset without depreciation
  // this year is left out, and each one counted has two lines in the booking.
  std::int64_t asset_count = 0;
  std::string journal_id;
};

}  // namespace

}  // namespace korvanta::annual_report::fixed_assets

namespace korvanta {
// A specialisation has to stand in a namespace that encloses its primary template, so fixed_assets
// is closed before these three and opened again after them. They must also come before the first
// json::to_text of their types.
template <>
inline constexpr auto json::schema<annual_report::fixed_assets::AlreadyPosted> = json::record(
    "AlreadyPosted", json::req(&annual_report::fixed_assets::AlreadyPosted::status, "status"),
    json::req(&annual_report::fixed_assets::AlreadyPosted::transaction_id, "transaction_id"),
    json::req(&annual_report::fixed_assets::AlreadyPosted::year, "year"),
    json::req(&annual_report::fixed_assets::AlreadyPosted::message, "message"));
template <>
inline constexpr auto json::schema<annual_report::fixed_assets::NothingToPost> = json::record(
    "NothingToPost", json::req(&annual_report::fixed_assets::NothingToPost::status, "status"),
    json::req(&annual_report::fixed_assets::NothingToPost::year, "year"),
    json::req(&annual_report::fixed_assets::NothingToPost::message, "message"));
template <>
inline constexpr auto json::schema<annual_report::fixed_assets::Posted> = json::record(
    "Posted", json::req(&annual_report::fixed_assets::Posted::status, "status"),
    json::req(&annual_report::fixed_assets::Posted::transaction_id, "transaction_id"),
    json::req(&annual_report::fixed_assets::Posted::year, "year"),
    json::req(&annual_report::fixed_assets::Posted::total_depreciation, "total_depreciation"),
    json::req(&annual_report::fixed_assets::Posted::asset_count, "asset_count"),
    json::req(&annual_report::fixed_assets::Posted::journal_id, "journal_id"));
}  // namespace korvanta

namespace korvanta::annual_report::fixed_assets {

namespace {

// Counts months from year zero with January as 0, so July 2024 is 2024 * 12 + 7 - 1 = 24294. The
// day is dropped, which is what makes a purchase or disposal month count whole. The casts keep the
// arithmetic signed, as differences can be negative.
std::int64_t month_index(core::Date d) {
  return static_cast<std::int64_t>(d.year()) * 12 + static_cast<std::int64_t>(d.month()) - 1;
}

}  // namespace

std::int64_t fiscal_years_after(core::Date date, core::Date year_first) {
  const std::int64_t months = month_index(date) - month_index(year_first);
  // Integer division cuts toward zero, so the negative side is rounded away from zero by hand. One
  // month before the year gives -((1 + 11) / 12) = -1, twelve months still -1, thirteen give -2; a
  // plain division would put that first month in year 0.
  return months >= 0 ? months / 12 : -((-months + 11) / 12);
}

std::optional<YearDepreciation> depreciation_for_year(const Decimal& price,
                                                      const Decimal& residual,
                                                      core::Date purchase,
                                                      std::optional<core::Date> disposed,
                                                      std::string_view method, std::int64_t years,
                                                      core::Date year_first) {
  YearDepreciation out;
  // Set first because the early returns below hand out this value: without depreciation the book
  // value is the full price.
  out.book_value_end_of_year = price;
  const std::int64_t bought_in = fiscal_years_after(purchase, year_first);
  // Nothing is written off for another method or for an asset bought in a later fiscal year. The
  // test on years also keeps the division below from dividing by zero.
  if (method != "linear" || years < 1 || bought_in > 0) return out;
  auto depreciable = price.checked_sub(residual);
  if (!depreciable) return std::nullopt;
  // A residual value at or above the price leaves nothing to write off. The asset then counts as
  // fully depreciated while its book value stays the price, not the residual: price 1200 with
  // residual 1500 reports 1200.
  if (*depreciable <= Decimal(0)) {
    out.fully_depreciated = true;
    return out;
  }
  // Rounded in two steps, the year to cents and the month to four places. For 1000 over 3 years
  // that is 333.33 a year and 27.7775 a month, so three full years give 999.99 and the last cent
  // falls in a fourth.
  auto yearly = depreciable->checked_div(Decimal(years));
  if (!yearly) return std::nullopt;
  auto monthly = yearly->round(2).checked_div(Decimal(12));
  if (!monthly) return std::nullopt;
  const Decimal per_month = monthly->round(4);
  // Months counted from year zero; each fiscal year is the twelve months from its first, the
  // earlier ones twelve apiece before this one's.
  const std::int64_t this_year = month_index(year_first);
  const std::int64_t bought = month_index(purchase);
  const std::optional<std::int64_t> gone =
      disposed ? std::optional<std::int64_t>(month_index(*disposed)) : std::nullopt;
  Decimal accumulated;
  // Starts at the first month of the fiscal year that holds the purchase; bought_in is zero or
  // negative here. The earlier years have to be replayed, since each is rounded by itself and
  // capped by what the years before it took. Bought in September 2026 and asked for the year from
  // July 2027, bought_in is -1 and the loop starts at July 2026.
  for (std::int64_t start = this_year + 12 * bought_in; start <= this_year; start += 12) {
    // Disposed before this year began: the accumulated amount stays as it was at the disposal, and
    // this year's amount and months keep their zeros.
    if (gone && *gone < start) break;
    const std::int64_t first = std::max(start, bought);
    const std::int64_t last = gone ? std::min(start + 11, *gone) : start + 11;
    // Reached when the disposal lies in an earlier month than the purchase within the same fiscal
    // year; no month of use is left.
    if (last < first) continue;
    const std::int64_t n = last - first + 1;
    auto amount = per_month.checked_mul(Decimal(n));
    auto remainder = depreciable->checked_sub(accumulated);
    if (!amount || !remainder) return std::nullopt;
    Decimal year_amount = amount->round(2);
    // Caps the year at what is still to be written off, so the total never passes price less
    // residual. With 100.00 a month and 200.00 left, twelve months give 200.00. Once nothing is
    // left the amount is 0, yet the months are still counted.
    if (year_amount > *remainder) year_amount = *remainder;
    auto sum = accumulated.checked_add(year_amount);
    if (!sum) return std::nullopt;
    accumulated = *sum;
    // The steps of twelve end exactly on this_year, so at most the last pass fills the figures of
    // the year asked for.
    if (start == this_year) {
      out.depreciation_this_year = year_amount;
      out.months_in_year = n;
    }
  }
  auto book = price.checked_sub(accumulated);
  if (!book) return std::nullopt;
  out.accumulated_depreciation = accumulated;
  out.book_value_end_of_year = *book;
  // Measured against price less residual, not against the price: an asset of 1200 with residual
  // 200 is full at 1000 and keeps a book value of 200.
  out.fully_depreciated = accumulated >= *depreciable;
  return out;
}

core::Result<std::string> calculate_depreciation(db::Executor& ex, std::string_view company,
                                                 std::int32_t year) {
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(ex, company, year));
  KORVANTA_TRY(rows, storage::depreciation_assets(ex, company, storage::AssetOrder::ByPurchase));
  // The figures first, then the answer written straight to text: the totals lead it, and a
  // register of thousands of assets would otherwise be built twice, as a tree and as text.
  struct Entry {
    std::string id, description, purchase_date, method;
    std::optional<std::string> category;
    Decimal price, residual;
    std::int64_t years = 0;
    YearDepreciation figures;
  };
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  Decimal total_this_year, total_accumulated, total_book;
  for (auto& r : rows) {
    std::string& id = r.id;
    std::string& description = r.description;
    std::string& purchase_text = r.purchase_date;
    const std::string& method = r.depreciation_method;
    const std::int64_t years = r.depreciation_years;
    const std::optional<std::string>& disposed_text = r.disposed_date;
    // One asset with a date that does not parse fails the whole answer; it is not skipped, as the
    // totals would then be short without a sign of it.
    KORVANTA_TRY(purchase, perf::parse_ymd(purchase_text));
    std::optional<core::Date> disposed;
    // A missing and an empty disposal date both mean the asset is still in use.
    if (disposed_text && !disposed_text->empty()) {
      KORVANTA_TRY(d, perf::parse_ymd(*disposed_text));
      disposed = d;
    }
    const Decimal price = annual_report::stored_decimal(r.purchase_price),
                  residual = annual_report::stored_decimal(r.residual_value);
    auto figures =
        depreciation_for_year(price, residual, purchase, disposed, method, years, span.first);
    // Missing figures make the three sums missing too, so the single test below covers both an
    // asset out of range and a total out of range. The totals change only after that test.
    auto t1 = figures ? total_this_year.checked_add(figures->depreciation_this_year) : std::nullopt;
    auto t2 = figures ? total_accumulated.checked_add(figures->accumulated_depreciation)
                      : std::nullopt;
    auto t3 = figures ? total_book.checked_add(figures->book_value_end_of_year) : std::nullopt;
    if (!t1 || !t2 || !t3)
      return core::fail(core::DomainError::validation(
          fmt::format("Amount out of range in the depreciation of asset '{}' ({})", description,
                      id)));
    total_this_year = *t1;
    total_accumulated = *t2;
    total_book = *t3;
    // The strings are moved out of the row only here, because the error message above still reads
    // id and description through references into it.
    entries.push_back({std::move(id), std::move(description), std::move(purchase_text),
                       std::move(r.depreciation_method), std::move(r.category), price, residual,
                       years, *figures});
  }
  json::TextWriter w;
  w.reserve(256 + entries.size() * 400);
  w.begin_object();
  w.key("year");
  w.i64(year);
  w.key("company_id");
  put_text(w, company);
  // Amounts are written as strings, so they keep their exact digits and scale and do not pass
  // through a reader's floating point.
  w.key("total_depreciation");
  w.string(total_this_year.to_string());
  w.key("total_accumulated");
  w.string(total_accumulated.to_string());
  w.key("total_book_value");
  w.string(total_book.to_string());
  w.key("asset_count");
  w.u64(entries.size());
  w.key("schedule");
  w.begin_array();
  for (const auto& e : entries) {
    w.begin_object();
    w.key("asset_id");
    put_text(w, e.id);
    w.key("description");
    put_text(w, e.description);
    w.key("category");
    // The key is written either way, with null for an asset without a category.
    if (e.category) put_text(w, *e.category);
    else w.null();
    w.key("purchase_date");
    put_text(w, e.purchase_date);
    w.key("purchase_price");
    w.string(e.price.to_string());
    w.key("residual_value");
    w.string(e.residual.to_string());
    w.key("depreciation_method");
    put_text(w, e.method);
    w.key("depreciation_years");
    w.i64(e.years);
    w.key("depreciation_this_year");
    w.string(e.figures.depreciation_this_year.to_string());
    w.key("accumulated_depreciation");
    w.string(e.figures.accumulated_depreciation.to_string());
    w.key("book_value_end_of_year");
    w.string(e.figures.book_value_end_of_year.to_string());
    w.key("months_in_year");
    w.i64(e.figures.months_in_year);
    w.key("fully_depreciated");
    w.boolean(e.figures.fully_depreciated);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

core::Result<std::string> post_depreciation(db::Pool& pool, std::string_view company,
                                            std::int32_t year,
                                            std::optional<std::string> requested_by) {
  const std::string journal_id = db::get_setting(pool, company, "memo_journal", "MEMO");
  // This account and the accumulated one below serve the assets that name none of their own.
  const std::string expense =
      db::get_setting(pool, company, "depreciation_expense_account", "44400");
  const std::string accumulated =
      db::get_setting(pool, company, "depreciation_accumulated_account", "00400");
  // Serves both as the prefix searched for and as the start of the new booking's description, for
  // example "Afschrijving 2024" in "Afschrijving 2024 - vaste activa". If the two drift apart, the
  // search no longer finds the year's booking and a second one can be posted.
  const std::string base = fmt::format("Afschrijving {}", year);

  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(earlier, storage::booking_by_prefix(tx, company, year, journal_id, base));
  // Nothing has been written yet, so this return needs no commit; the same goes for the one for an
  // empty booking.
  if (earlier) return json::to_text(AlreadyPosted{.transaction_id = *earlier, .year = year});
  KORVANTA_TRY(rows,
               storage::depreciation_assets(tx, company, storage::AssetOrder::ByPurchaseThenId));
  // On the fiscal year's last day, in the period that holds it.
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(tx, company, year));
  KORVANTA_TRY(filed, periods::storage::period_of_date(tx, company, span.last));
  journal::Transaction booking;
  booking.company_id = std::string(company);
  booking.journal_id = journal_id;
  booking.description = fmt::format("{} - vaste activa", base);
  // The period found for the last day is used only when it belongs to the year being posted;
  // otherwise the booking goes in period 12 of that year.
  booking.period_number = filed.fiscal_year == year ? filed.period : 12;
  booking.fiscal_year = year;
  booking.date = span.last;
  Decimal total;
  std::int64_t booked = 0;
  for (const auto& r : rows) {
    const std::string& id = r.id;
    const std::string& description = r.description;
    const std::optional<std::string>& disposed_text = r.disposed_date;
    const std::string& purchase_text = r.purchase_date;
    KORVANTA_TRY(purchase, perf::parse_ymd(purchase_text));
    std::optional<core::Date> disposed;
    if (disposed_text && !disposed_text->empty()) {
      KORVANTA_TRY(d, perf::parse_ymd(*disposed_text));
      disposed = d;
    }
    auto figures =
        depreciation_for_year(annual_report::stored_decimal(r.purchase_price),
                              annual_report::stored_decimal(r.residual_value), purchase, disposed,
                              r.depreciation_method, r.depreciation_years, span.first);
    auto sum = figures ? total.checked_add(figures->depreciation_this_year) : std::nullopt;
    if (!sum)
      return core::fail(core::DomainError::validation(fmt::format(
          "Amount out of range in the depreciation of asset '{}' ({})", description, id)));
    const Decimal amount = figures->depreciation_this_year;
    // An asset without depreciation adds no lines. The total and the count are updated after this
    // test, so they cover just the assets booked.
    if (amount <= Decimal(0)) continue;
    total = *sum;
    ++booked;
    // A debit on the expense account and a credit on the accumulated one for the same amount, so
    // the booking balances asset by asset. Line numbers follow the size of the list: 1 and 2 for
    // the first asset booked, 3 and 4 for the second.
    for (const bool debit : {true, false}) {
      journal::TransactionLine l;
      l.line_nr = static_cast<std::int64_t>(booking.lines.size()) + 1;
      l.account_id = debit ? r.expense_account_id.value_or(expense)
                           : r.accumulated_depreciation_account_id.value_or(accumulated);
      l.effective_date = span.last;
      l.description = fmt::format("{} ({})", description, id);
      l.amount = amount;
      l.debit_credit = debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
      booking.lines.push_back(std::move(l));
    }
  }
  // Tested before the journal is ensured, so a year with nothing to post does not leave a new
  // journal behind.
  if (booking.lines.empty())
    return json::to_text(NothingToPost{.year = year});

  // The memorial journal is made on first use (the booking service refuses one the company
  // lacks); an existing one is left as it is.
  KORVANTA_CHECK(journal::storage::ensure_journal(tx, company, journal_id, "Memoriaal",
                                                  journal::JournalType::Memorial));
  // Declared outside the gate because the notices are gathered while the transaction is open and
  // sent after the commit.
  std::vector<approvals::Notice> notices;
  // Handed to create_transaction, which supplies the id of the booking. The lambda holds
  // references to booking, requested_by and notices, so it must not outlive this call.
  auto gate = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    KORVANTA_TRY(result, journal::approval_gate_booking(ex, company, id, booking, requested_by));
    notices = std::move(result.notices);
    return {};
  };
  KORVANTA_TRY(id, journal::create_transaction(tx, booking, {}, gate));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  // Comes after the commit so that nobody is told of a booking that did not get stored.
  approvals::notify_after_commit(pool, company, notices);
  return json::to_text(Posted{.transaction_id = id,
                              .year = year,
                              .total_depreciation = total,
                              .asset_count = booked,
                              .journal_id = journal_id});
}

}  // namespace korvanta::annual_report::fixed_assets
