/*
 * Registers margin goods, books their purchase and sale in the journal and derives margin, VAT and
 * totals from the stored price texts. A good enters through create_good and leaves stock through
 * sell_good or write_off, whose storage calls act only on a good still in stock. Margins come from
 * margin_and_vat throughout, but on different sums: the monthly totals apply it once to a month's
 * purchases and sales, the report once per good. Booking and register change share one write
 * scope, and returning before its commit gives up both.
 */
#include "margin/margin.h"

#include <fmt/format.h>

#include "core/uuid.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/booking_service.h"
#include "journal/journal_repository.h"
#include "ledger/ledger_account_repository.h"
#include "margin/repository.h"
#include "perf/perf.h"
#include "periods/period_of_date.h"
#include "vat/margin_vat.h"

namespace korvanta::margin {

namespace {

using core::Decimal;

// Turns a sum that cannot be held exactly into the amount-overflow error, so no altered amount
// reaches a booking. To subtract, the caller passes a negated value.
core::Result<Decimal> add(const Decimal& a, const Decimal& b) {
  auto r = perf::add_exact(a, b);
  if (!r) return core::fail(perf::amount_overflow());
  return *r;
}

core::DomainError not_in_stock(std::string_view status) {
  return core::DomainError::validation(fmt::format("Good is not in stock (status: {})", status));
}

// The fiscal year and period of a booking dated `date`: the company's own.
core::Result<std::pair<std::int32_t, std::uint8_t>> booking_period(db::Executor& ex,
                                                                   std::string_view company_id,
                                                                   const core::Date& date) {
  KORVANTA_TRY(found, periods::storage::period_of_date(ex, company_id, date));
  return std::pair{found.fiscal_year, found.period};
}

// The side lies in debit_credit and not in the sign of the amount. Numbers come from the caller,
// who must keep them consecutive when a line is left out.
journal::TransactionLine line(std::int64_t nr, std::string account, journal::DebitCredit side,
                              const Decimal& amount, std::string description,
                              const core::Date& date, std::optional<std::string> relation) {
  journal::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.debit_credit = side;
  l.amount = amount;
  l.description = std::move(description);
  l.effective_date = date;
  l.relation_id = std::move(relation);
  return l;
}

// [first, last] day of `month` of `year`; none when either cannot be formed.
std::optional<std::pair<core::Date, core::Date>> month_range(std::int32_t year,
                                                             std::int32_t month) {
  // Must come before the casts below: a negative month turned unsigned would become a huge number.
  if (month < 1 || month > 12) return std::nullopt;
  auto first = core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
  // The last day is found as the day before the next month's first, which settles month lengths
  // and leap years: for February 2024 that is 1 March less one day, the 29th. December steps into
  // the next year.
  auto next = month == 12 ? core::Date::from_ymd(year + 1, 1, 1)
                          : core::Date::from_ymd(year, static_cast<unsigned>(month + 1), 1);
  if (!first || !next) return std::nullopt;
  auto last = next->checked_add_days(-1);
  if (!last) return std::nullopt;
  return std::pair{*first, *last};
}

// Sums texts trimmed, an empty or unreadable one counting 0.
core::Result<Decimal> sum_texts(const std::vector<std::string>& texts) {
  Decimal sum;
  for (const auto& t : texts)
    if (!perf::accumulate(sum, perf::parse_decimal_or_zero(t))) return core::fail(perf::amount_overflow());
  return sum;
}

}  // namespace

core::Result<core::Date> parse_date(std::string_view text) {
  auto d = core::Date::parse(text);
  if (!d) return core::fail(core::DomainError::validation("error.margin.invalid_date"));
  return *d;
}

// Purchase 100 and sale 221 give margin 121 and VAT 121 - 100 = 21. A loss keeps its sign but
// bears no VAT: purchase 150 and sale 100 give -50 and 0.
core::Result<std::pair<Decimal, Decimal>> margin_and_vat(const Decimal& purchase,
                                                         const Decimal& sale) {
  // The return counts a margin sale with the same rule, so the VAT area holds it.
  return vat::margin_and_vat(purchase, sale);
}

core::Status with_margin(MarginGood& good) {
  // An unsold good is a success with both members left empty, since list_goods sends its goods
  // through here whether sold or not.
  if (!good.sale_price) return {};
  KORVANTA_TRY(mv, margin_and_vat(perf::parse_stored_or_zero(good.purchase_price),
                                  perf::parse_stored_or_zero(*good.sale_price)));
  good.margin = mv.first.to_string();
  good.vat_on_margin = mv.second.to_string();
  return {};
}

core::Result<std::vector<MarginGood>> list_goods(db::Executor& ex, std::string_view company_id,
                                                 const GoodsListQuery& q) {
  KORVANTA_TRY(goods, storage::list_goods(ex, company_id, q));
  // One good whose margin is refused fails the whole list; no partial list is returned.
  for (auto& g : goods) KORVANTA_CHECK(with_margin(g));
  return goods;
}

core::Result<MarginGood> get_good(db::Executor& ex, std::string_view company_id,
                                  std::string_view id) {
  KORVANTA_TRY(good, storage::get_good(ex, company_id, id));
  // Storage reports an unknown id as an empty result, not as an error, so it is turned into
  // not-found here.
  if (!good) return core::fail(core::DomainError::not_found("MarginGood", std::string(id)));
  KORVANTA_CHECK(with_margin(*good));
  return std::move(*good);
}

core::Result<GoodWrittenOff> write_off(db::Executor& ex, std::string_view company_id,
                                       const WriteOffBody& body) {
  // The change is conditional on the good still being in stock, so a sale that came in between
  // is never overwritten; the status read after a refused change names the reason.
  KORVANTA_TRY(done, storage::write_off_in_stock(ex, company_id, body.good_id));
  // The good is read only when nothing was changed, to tell an unknown id from a good that has
  // already left stock.
  if (done) return GoodWrittenOff{"written_off", body.good_id};
  KORVANTA_TRY(good, storage::get_good(ex, company_id, body.good_id));
  if (!good) return core::fail(core::DomainError::not_found("MarginGood", body.good_id));
  return core::fail(not_in_stock(good->status));
}

core::Result<GoodCreated> create_good(db::Executor& ex, std::string_view company_id,
                                      const CreateGoodBody& body) {
  KORVANTA_TRY(date, parse_date(body.purchase_date));
  auto price = Decimal::parse(body.purchase_price);
  if (!price) return core::fail(core::DomainError::validation("Invalid purchase_price"));
  // The date is stored as the parsed date writes itself, the price as the text the body gave. The
  // price was parsed above even when nothing is booked, so an unreadable one is refused on both
  // paths.
  const storage::NewGood good{core::new_uuid_v4(), body.description, date.to_string(),
                              body.purchase_price, body.purchase_relation_id,
                              body.category.value_or("general")};
  // Only an explicit true books the purchase. Otherwise the insert is the single write, needs no
  // scope of its own, and the answer carries no transaction id.
  if (body.auto_book != true) {
    KORVANTA_CHECK(storage::insert_good(ex, company_id, good));
    return GoodCreated{"created", good.id, std::nullopt};
  }

  // The good and its purchase booking are stored together: a refused booking (a closed period)
  // leaves no good behind that a retry would register a second time.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  // From here on the statements run on the scope and not on ex, so that they belong to the write
  // that the commit below ends.
  KORVANTA_CHECK(storage::insert_good(*scope, company_id, good));
  // The purchase journal is ours to choose when the body names none: added when the company
  // lacks it. A journal the body names must be one the company has.
  if (!body.journal_id)
    KORVANTA_CHECK(journal::storage::ensure_journal(*scope, company_id, "INKOOP", "Inkoop",
                                                    journal::JournalType::Purchase));
  const std::string stock = db::get_setting(*scope, company_id, "margin_stock_account", "30000");
  KORVANTA_TRY(period, booking_period(*scope, company_id, date));
  const std::string text = "Inkoop margegoed: " + body.description;
  journal::Transaction tx;
  tx.company_id = std::string(company_id);
  tx.journal_id = body.journal_id.value_or("INKOOP");
  tx.description = text;
  tx.fiscal_year = period.first;
  tx.period_number = period.second;
  tx.date = date;
  // Both lines carry the full price, so the booking balances: a good bought for 100 debits stock
  // 100 and credits the payment account 100.
  tx.lines.push_back(line(1, stock, journal::DebitCredit::Debit, *price, text, date,
                          body.purchase_relation_id));
  tx.lines.push_back(line(2, body.payment_account.value_or("11000"), journal::DebitCredit::Credit,
                          *price, text, date, body.purchase_relation_id));
  KORVANTA_TRY(id, journal::create_transaction(*scope, tx));
  // The link needs the id the booking has just received, so it can only follow it; both still hang
  // on the commit.
  KORVANTA_CHECK(storage::link_purchase(*scope, company_id, good.id, id));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return GoodCreated{"created", good.id, id};
}

core::Result<GoodSold> sell_good(db::Executor& ex, std::string_view company_id,
                                 const SellGoodBody& body) {
  // Date and price are checked before the write scope opens, so a malformed body never starts a
  // write transaction.
  KORVANTA_TRY(date, parse_date(body.sale_date));
  auto sale = Decimal::parse(body.sale_price);
  if (!sale) return core::fail(core::DomainError::validation("Invalid sale_price"));

  // One write transaction: of two sales of one good the second sees it sold, and a refusal
  // after the marking (accounts missing, a closed period) leaves it in stock.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(good, storage::get_good(*scope, company_id, body.good_id));
  if (!good) return core::fail(core::DomainError::not_found("MarginGood", body.good_id));
  if (good->status != "in_stock") return core::fail(not_in_stock(good->status));
  const Decimal purchase = perf::parse_stored_or_zero(good->purchase_price);
  KORVANTA_TRY(mv, margin_and_vat(purchase, *sale));
  const auto& [margin, vat] = mv;
  KORVANTA_TRY(marked, storage::mark_sold(*scope, company_id, body.good_id, date.to_string(),
                                          body.sale_price, body.sale_relation_id));
  // The status was read as in stock within this same scope; should the marking still change
  // nothing, the sale stops before anything is booked.
  if (!marked) return core::fail(not_in_stock("sold"));

  const std::string payment = body.payment_account.value_or("13000");
  const std::string journal_id = body.journal_id.value_or("VERKAE");
  const std::string sales = db::get_setting(*scope, company_id, "margin_sales_account", "80000");
  const std::string vat_account = db::get_setting(*scope, company_id, "margin_vat_account", "15030");
  const std::string stock = db::get_setting(*scope, company_id, "margin_stock_account", "30000");
  const std::string cost =
      db::get_setting(*scope, company_id, "margin_purchase_account", "30100");
  // Gathers the missing accounts instead of stopping at the first, so one answer names them all:
  // margin_vat_account=15030,margin_stock_account=30000. The VAT account is tested even for a sale
  // that will bear no VAT.
  std::string missing;
  for (const auto& [name, account] :
       std::initializer_list<std::pair<std::string_view, const std::string&>>{
           {"payment_account", payment},
           {"margin_sales_account", sales},
           {"margin_vat_account", vat_account},
           {"margin_stock_account", stock},
           {"margin_purchase_account", cost}}) {
    KORVANTA_TRY(exists, ledger::storage::account_exists(*scope, company_id, account));
    if (!exists) missing += fmt::format("{}{}={}", missing.empty() ? "" : ",", name, account);
  }
  if (!missing.empty())
    return core::fail(
        core::DomainError::validation("error.margin.accounts_missing|accounts=" + missing));

  KORVANTA_TRY(period, booking_period(*scope, company_id, date));
  // Revenue is the sale less its VAT, not the margin; the purchase price is set against it by the
  // cost line. For purchase 100 and sale 221 it is 200, and 200 less cost 100 leaves the margin of
  // 121 without its VAT of 21.
  KORVANTA_TRY(revenue, add(*sale, -vat));
  // As with the purchase: the margin sales journal is added when the body names none.
  if (!body.journal_id)
    KORVANTA_CHECK(journal::storage::ensure_journal(*scope, company_id, journal_id,
                                                    "Verkoop margegoederen",
                                                    journal::JournalType::Sales));
  const std::string& d = good->description;
  journal::Transaction tx;
  tx.company_id = std::string(company_id);
  tx.journal_id = journal_id;
  tx.description = "Verkoop margegoed: " + d;
  tx.fiscal_year = period.first;
  tx.period_number = period.second;
  tx.date = date;
  using journal::DebitCredit;
  // Purchase 100 and sale 221 book payment 221 and cost 100 as debits, against sales 200, VAT 21
  // and stock 100 as credits: 321 on both sides.
  tx.lines.push_back(line(1, payment, DebitCredit::Debit, *sale, "Verkoop margegoed: " + d, date,
                          body.sale_relation_id));
  tx.lines.push_back(line(2, sales, DebitCredit::Credit, revenue, "Verkoop margegoed: " + d, date,
                          body.sale_relation_id));
  // Without VAT the line is left out, not booked as zero; revenue then equals the sale, so the
  // booking still balances.
  if (vat > Decimal())
    tx.lines.push_back(line(3, vat_account, DebitCredit::Credit, vat, "BTW marge: " + d, date,
                            std::nullopt));
  // Numbered from the lines already present: 4 after a VAT line, 3 without one. This line and the
  // next move the purchase price from stock to cost, and being equal they cancel out in the
  // balance.
  tx.lines.push_back(line(static_cast<std::int64_t>(tx.lines.size()) + 1, stock,
                          DebitCredit::Credit, purchase, "Uitboeken voorraad: " + d, date,
                          std::nullopt));
  tx.lines.push_back(line(static_cast<std::int64_t>(tx.lines.size()) + 1, cost,
                          DebitCredit::Debit, purchase, "Kostprijs margegoed: " + d, date,
                          std::nullopt));
  // Only the payment and sales lines name the buyer's relation; the VAT, stock and cost lines have
  // none.
  KORVANTA_TRY(id, journal::create_transaction(*scope, tx));
  KORVANTA_CHECK(storage::link_sale(*scope, company_id, body.good_id, id));
  // The totals are calendar months, as the margin return counts them.
  KORVANTA_CHECK(recompute_period_totals(*scope, company_id, date.year(),
                                         static_cast<std::int32_t>(date.month())));
  // The totals were recomputed on the scope before this point, so they include the sale just
  // marked and are kept or dropped together with it.
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return GoodSold{"sold", body.good_id, id, margin.to_string(), vat.to_string()};
}

core::Status recompute_period_totals(db::Executor& ex, std::string_view company_id,
                                     std::int32_t year, std::int32_t month) {
  auto range = month_range(year, month);
  // A month whose dates cannot be formed is passed over as a success with nothing stored, so
  // period_totals goes on to the next one.
  if (!range) return {};
  const std::string from = range->first.to_string(), to = range->second.to_string();
  KORVANTA_TRY(purchases, storage::purchase_prices(ex, company_id, from, to));
  KORVANTA_TRY(sales, storage::sale_prices(ex, company_id, from, to));
  KORVANTA_TRY(total_purchases, sum_texts(purchases));
  KORVANTA_TRY(total_sales, sum_texts(sales));
  // The margin is taken on the month's sums, so a loss lowers the VAT of the other goods.
  // Purchases 150 and 100 with sales 100 and 221 give 321 - 250 = 71 and VAT 71 - 58.68 = 12.32,
  // where the report, good by good, counts 0 + 21.
  KORVANTA_TRY(mv, margin_and_vat(total_purchases, total_sales));
  // A month without purchases or sales is stored too, with totals of zero.
  return storage::store_period_totals(
      ex, company_id,
      PeriodTotalRow{year, month, total_purchases.to_string(), total_sales.to_string(),
                     mv.first.to_string(), mv.second.to_string()});
}

core::Result<std::vector<PeriodTotalRow>> period_totals(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year) {
  // Asking for the totals writes them: the twelve months are refreshed before the list is read, so
  // the executor must be allowed to write. The fiscal year is taken as a calendar year here.
  for (std::int32_t month = 1; month <= 12; ++month)
    KORVANTA_CHECK(recompute_period_totals(ex, company_id, fiscal_year, month));
  return storage::list_period_totals(ex, company_id, fiscal_year);
}

core::Result<MarginReportResponse> report(db::Executor& ex, std::string_view company_id,
                                          const MarginReportQuery& q) {
  MarginReportResponse r;
  r.method = db::get_setting(ex, company_id, "margin_scheme_method", "per_article");
  unsigned first_month = 1, last_month = 12;
  if (q.quarter) {
    const unsigned quarter = *q.quarter >= 1 && *q.quarter <= 3 ? *q.quarter : 4;
    // Quarter 2 runs from month 3 * 2 - 2 = 4 to month 3 * 2 = 6.
    first_month = 3 * quarter - 2;
    last_month = 3 * quarter;
    r.period = fmt::format("Q{} {}", *q.quarter, q.fiscal_year);
  } else {
    r.period = std::to_string(q.fiscal_year);
  }
  // The last month is always 3, 6, 9 or 12, so the entry for February is not reached and leap
  // years play no part.
  static constexpr unsigned kLastDay[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto invalid = [&](unsigned month, unsigned day) {
    return core::fail(core::DomainError::validation(fmt::format(
        "error.invalid_date|year={}&month={}&day={}", q.fiscal_year, month, day)));
  };
  // Month and day are valid by construction, so only the year can make these dates fail.
  auto first = core::Date::from_ymd(q.fiscal_year, first_month, 1);
  if (!first) return invalid(first_month, 1);
  auto last = core::Date::from_ymd(q.fiscal_year, last_month, kLastDay[last_month - 1]);
  if (!last) return invalid(last_month, kLastDay[last_month - 1]);

  KORVANTA_TRY(items, storage::sold_between(ex, company_id, first->to_string(), last->to_string()));
  Decimal purchases, sales, margins, vats;
  for (auto& item : items) {
    const Decimal purchase = perf::parse_stored_or_zero(item.purchase_price);
    const Decimal sale = perf::parse_stored_or_zero(item.sale_price.value_or(""));
    KORVANTA_TRY(mv, margin_and_vat(purchase, sale));
    // The item and the totals take the same result, so the listed margins and VAT add up to the
    // totals without a rounding difference.
    item.margin = mv.first.to_string();
    item.vat_on_margin = mv.second.to_string();
    // The first total that overflows refuses the whole report; no partly summed figures are
    // returned.
    if (!perf::accumulate(purchases, purchase) || !perf::accumulate(sales, sale) ||
        !perf::accumulate(margins, mv.first) || !perf::accumulate(vats, mv.second))
      return core::fail(perf::amount_overflow());
  }
  // Counts the stock as it stands now; no dates are passed, so the figure does not depend on the
  // period asked for.
  KORVANTA_TRY(in_stock, storage::count_in_stock(ex, company_id));
  r.total_purchases = purchases.to_string();
  r.total_sales = sales.to_string();
  r.total_margin = margins.to_string();
  r.total_vat = vats.to_string();
  r.goods_in_stock = in_stock;
  // Must be read before the next line moves the items away.
  r.goods_sold = static_cast<std::int64_t>(items.size());
  r.items = std::move(items);
  return r;
}

}  // namespace korvanta::margin
