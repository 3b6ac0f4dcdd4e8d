/*
 * Streams a company's booking lines into an OutlierScan and turns the findings into answered items
 * or a plain count. scan_lines serves both: it first loads the VAT accounts and the filed
 * quarters, since each line is classified and marked open against them, then folds the lines and
 * reads the dismissals last. detect groups the findings that are not dismissed by booking, adding
 * the names and facts kept during the scan. count_items counts the same bookings without those
 * details and keeps the number under the generation it read beforehand.
 */
#include "anomalies/anomalies.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include "anomalies/repository.h"
#include "core/date.h"
#include "core/log.h"
#include "periods/period_of_date.h"

namespace korvanta::anomalies {

namespace {

// Copies the text so that it no longer depends on the row it was viewed in; an absent value stays
// absent rather than becoming empty.
std::optional<std::string> text_of(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// Periods 1-3 are quarter 1, 4-6 quarter 2, ...; period 0 counts as quarter 1.
std::int64_t quarter_of(std::int64_t period) { return (period - 1) / 3 + 1; }

// The decimal text of an answer; only a band's lower bound can lie below zero.
std::string amount_text(const core::Decimal& d) {
  // A band of -50 to 250 is answered as 0 to 250, though the scan compared the amounts with -50.
  return d.is_negative() ? "0" : d.to_string();
}

// A missing key and a stored empty name give the same result, which account_labels treats as "no
// description".
std::string lookup(const Names& names, const std::string& key) {
  auto at = names.find(key);
  return at == names.end() ? std::string() : at->second;
}

// Taken from a booking's first line, because a finding carries only the transaction id.
struct Facts {
  std::string date, description, journal_id;
};

}  // namespace

bool is_anomaly_type(std::string_view type) {
  return std::ranges::find(kTypeNames, type) != std::end(kTypeNames);
}

// Keeps the order and number of the accounts. Account "1500" described as "VAT" becomes the id, an
// em dash and "VAT"; without a description it stays "1500".
std::vector<std::string> account_labels(const std::vector<std::string>& accounts,
                                        const Names& account_descriptions) {
  std::vector<std::string> out;
  out.reserve(accounts.size());
  for (const auto& a : accounts) {
    const std::string description = lookup(account_descriptions, a);
    out.push_back(description.empty() ? a : a + " \u2014 " + description);
  }
  return out;
}

FindingAnswer finding_answer(const AnomalyFinding& finding, const Names& accounts,
                             const Names& relations) {
  return std::visit(
      [&](const auto& f) -> FindingAnswer {
        using T = std::decay_t<decltype(f)>;
        // Chosen at compile time per alternative. The last branch takes whatever is not named
        // before it, so a new finding type needs its own branch above it.
        if constexpr (std::is_same_v<T, AmountOutlier>)
          return AmountOutlierAnswer{f.account_id, lookup(accounts, f.account_id),
                                     amount_text(f.amount), amount_text(f.typical_low),
                                     amount_text(f.typical_high)};
        else if constexpr (std::is_same_v<T, AccountVatCombo>)
          return AccountVatComboAnswer{f.account_id, lookup(accounts, f.account_id),
                                       account_labels(f.vat_accounts, accounts),
                                       account_labels(f.usual_vat_accounts, accounts)};
        else if constexpr (std::is_same_v<T, DuplicateInvoice>)
          return DuplicateInvoiceAnswer{f.relation_id, lookup(relations, f.relation_id),
                                        f.invoice_ref, f.other_transaction_id};
        else
          return PossibleDuplicateAnswer{f.relation_id, lookup(relations, f.relation_id),
                                         amount_text(f.amount), f.other_transaction_id,
                                         f.days_apart};
      },
      finding);
}

namespace {

// What one scan found: the findings with the dismissals beside them and, when asked for, what
// their answers name.
struct Scan {
  std::vector<AnomalyFinding> findings;
  // Booking id and type name. A dismissal thus covers all findings of that type on the booking:
  // one for amount_outlier on booking 7 hides its outliers on every account.
  std::set<std::pair<std::int64_t, std::string>> dismissed;
  bool shown(const AnomalyFinding& f) const {
    return !dismissed.contains({transaction_of(f), std::string(type_name(f))});
  }
  // These and the facts stay empty unless the scan was asked for details.
  Names account_descriptions, relation_names;
  std::unordered_map<std::int64_t, Facts> facts;
};

// The detection over the lines of the bookings from `first_year` on. Only a scan that answers
// the items keeps the facts of each booking and the names; a count needs none of them.
core::Status scan_lines(db::Executor& ex, std::string_view company, std::int32_t first_year,
                        bool with_details, Scan& out) {
  // Both accounts of each VAT code, to pay and to claim, where set. Must be complete before the
  // first line is classified.
  std::unordered_set<std::string> vat_accounts;
  KORVANTA_TRY(codes, vat_code_accounts(ex, company));
  for (auto& c : codes)
    for (auto* account : {&c.to_pay, &c.to_claim})
      if (*account) vat_accounts.emplace(std::move(**account));

  std::set<std::pair<std::int64_t, std::int64_t>> filed;
  KORVANTA_TRY(quarters, filed_quarters(ex, company));
  for (const auto& q : quarters) filed.emplace(q.fiscal_year, q.quarter);

  // The lines are folded as they come: facts per booking, names per account and relation, and
  // what the statistics keep.
  OutlierScan scan;
  // Reused for all rows. The callback assigns each field it uses on every row, since one left
  // alone would carry over the previous row's value.
  AnomalyLine line;
  KORVANTA_CHECK(each_scan_line(ex, company, first_year, [&](const ScanLine& row) {
    line.transaction_id = row.transaction_id;
    line.account_id = std::string(row.account_id);
    line.relation_id = text_of(row.relation_id);
    line.invoice_ref = text_of(row.invoice_ref);
    // An amount that does not parse takes part as 0; a date that does not parse as 1970-01-01.
    auto amount = core::Decimal::parse(row.amount);
    line.amount = amount ? *amount : core::Decimal();
    auto parsed = core::Date::parse(row.date);
    line.date = parsed ? *parsed : core::Date();
    // The VAT test comes first: an account named by a VAT code counts as Vat even when its type is
    // ProfitLoss, and its amounts then stay out of the bands.
    if (vat_accounts.contains(line.account_id))
      line.kind = LineKind::Vat;
    else if (row.account_type && *row.account_type == "ProfitLoss")
      line.kind = LineKind::ProfitLoss;
    else
      line.kind = LineKind::Other;
    // Open means that the quarter has no filed return. Period 5 gives (5 - 1) / 3 + 1 = 2; for
    // period 0 the division truncates -1 / 3 to 0, giving quarter 1.
    const bool open = !filed.contains({row.fiscal_year, quarter_of(row.period_number)});
    if (with_details) {
      if (row.account_description)
        out.account_descriptions.try_emplace(line.account_id, *row.account_description);
      if (row.relation_name && line.relation_id)
        out.relation_names.try_emplace(*line.relation_id, *row.relation_name);
      // Tested first so that the three strings are built once per booking, not once per line.
      if (!out.facts.contains(line.transaction_id))
        out.facts.emplace(line.transaction_id,
                          Facts{std::string(row.date), std::string(row.description),
                                std::string(row.journal_id)});
    }
    scan.add(line, open);
  }));
  // Dismissals are not applied here but in Scan::shown, so a dismissed booking still takes part in
  // the statistics and as the partner of a duplicate.
  out.findings = scan.finish();
  KORVANTA_TRY(looked_at, dismissals(ex, company));
  for (auto& d : looked_at) out.dismissed.emplace(d.transaction_id, std::move(d.type));
  return {};
}

// The scan covers the last five fiscal years, the one that holds today among them.
core::Result<std::int32_t> first_scanned_year(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(current, periods::storage::year_or_current(ex, company, std::nullopt,
                                                          core::today_local()));
  // With 2024 as the current year the scan starts at 2020, which makes five years.
  return current - 4;
}

}  // namespace

core::Result<std::vector<AnomalyItem>> detect(db::Executor& ex, std::string_view company) {
  Scan scan;
  KORVANTA_TRY(first_year, first_scanned_year(ex, company));
  KORVANTA_CHECK(scan_lines(ex, company, first_year, true, scan));
  // Holds positions rather than pointers, because `items` moves its elements as it grows.
  std::unordered_map<std::int64_t, std::size_t> item_of;
  std::vector<AnomalyItem> items;
  for (const auto& f : scan.findings) {
    if (!scan.shown(f)) continue;
    const std::int64_t tx = transaction_of(f);
    // The current size is the position the new item takes if the booking was not there yet.
    auto [at, made] = item_of.try_emplace(tx, items.size());
    if (made) {
      // Cannot miss: findings come from scanned lines, and this scan kept the facts of each
      // booking.
      const Facts& fact = scan.facts.at(tx);
      items.push_back(AnomalyItem{tx, fact.date, fact.description, fact.journal_id, {}});
    }
    items[at->second].anomalies.push_back(
        finding_answer(f, scan.account_descriptions, scan.relation_names));
  }
  // Each booking has one item, so the id settles equal dates and the order is fully determined.
  std::sort(items.begin(), items.end(), [](const AnomalyItem& a, const AnomalyItem& b) {
    return std::tie(a.date, a.transaction_id) > std::tie(b.date, b.transaction_id);
  });
  return items;
}

core::Result<std::int64_t> count_items(db::Pool& pool, std::string_view company) {
  KORVANTA_TRY(first_year, first_scanned_year(pool, company));
  // The generation is read before the scan: a change made meanwhile moves it on, and the count
  // is then not kept under it.
  KORVANTA_TRY(kept, kept_count(pool, company));
  // The year is compared too: a new fiscal year moves the window on even when no booking changed.
  if (kept.counted_generation == kept.generation && kept.counted_from_year == first_year &&
      kept.counted_items)
    return *kept.counted_items;
  Scan scan;
  KORVANTA_CHECK(scan_lines(pool, company, first_year, false, scan));
  // A set, because a booking with three findings is one item in detect and has to count once here.
  std::unordered_set<std::int64_t> bookings;
  for (const auto& f : scan.findings)
    if (scan.shown(f)) bookings.insert(transaction_of(f));
  const auto items = static_cast<std::int64_t>(bookings.size());
  // A failure here costs only a later rescan, so it is logged and the count is still answered. A
  // busy database is logged at debug level, other errors as warnings.
  if (auto stored = keep_count(pool, company, kept.generation, first_year, items); !stored) {
    auto log = core::logger("korvanta::anomalies");
    if (db::is_busy(stored.error()))
      log->debug("The anomaly count of company {} was not kept: the database is busy", company);
    else
      log->warn("The anomaly count of company {} was not kept: {}", company, stored.error().text());
  }
  return items;
}

core::Status dismiss(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                     std::string_view type, const std::optional<std::string>& user) {
  return store_dismissal(ex, company, transaction_id, type, user);
}

}  // namespace korvanta::anomalies
