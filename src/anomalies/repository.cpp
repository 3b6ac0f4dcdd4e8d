#include "anomalies/anomalies.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/date.h"

namespace korvanta::anomalies {

namespace {

constexpr std::string_view kVatAccounts =
    "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1";
constexpr std::string_view kFiledQuarters =
    "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 AND "
    "period_type = 'quarter'";
constexpr std::string_view kLines =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, t.date, t.description, t.journal_id, "
    "t.fiscal_year, t.period_number, la.account_type, la.description AS account_description, "
    "r.name AS relation_name FROM transaction_lines tl JOIN transactions t ON t.company_id = "
    "tl.company_id AND t.id = tl.transaction_id LEFT JOIN ledger_accounts la ON la.company_id = "
    "tl.company_id AND la.id = tl.account_id LEFT JOIN relations r ON r.company_id = "
    "tl.company_id AND r.id = tl.relation_id WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 "
    "AND t.reverses_id IS NULL AND t.id NOT IN ( SELECT reverses_id FROM transactions WHERE "
    "company_id = ?1 AND reverses_id IS NOT NULL)";
constexpr std::string_view kDismissals =
    "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1";

core::DomainError storage(db::DbError e) { return db::to_storage_error(std::move(e)); }

std::optional<std::string> opt(const db::RowView& row, int i) {
  auto v = row.opt_text(i);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// Periods 1-3 are quarter 1, 4-6 quarter 2, ...; period 0 counts as quarter 1.
std::int64_t quarter_of(std::int64_t period) { return (period - 1) / 3 + 1; }

// The decimal text of an answer; only a band's lower bound can lie below zero.
std::string amount_text(const core::Decimal& d) {
  return d.is_negative() ? "0" : d.to_string();
}

std::string lookup(const Names& names, const std::string& key) {
  auto at = names.find(key);
  return at == names.end() ? std::string() : at->second;
}

struct Facts {
  std::string date, description, journal_id;
};

}  // namespace

bool is_anomaly_type(std::string_view type) {
  return std::ranges::find(kTypeNames, type) != std::end(kTypeNames);
}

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

core::Result<std::vector<AnomalyItem>> detect(db::Executor& ex, std::string_view company) {
  const std::int32_t first_year = core::to_local(core::now()).date.year() - 4;

  std::unordered_set<std::string> vat_accounts;
  auto vat = ex.each_row(kVatAccounts, {company}, [&](const db::RowView& row) {
    for (int i : {0, 1})
      if (auto v = row.opt_text(i)) vat_accounts.emplace(*v);
    return true;
  });
  if (!vat) return core::fail(storage(std::move(vat.error())));

  std::set<std::pair<std::int64_t, std::int64_t>> filed;
  auto quarters = ex.each_row(kFiledQuarters, {company}, [&](const db::RowView& row) {
    filed.emplace(row.i64(0), row.i64(1));  // the quarter number itself
    return true;
  });
  if (!quarters) return core::fail(storage(std::move(quarters.error())));

  // The lines are folded as they come: facts per booking, names per account and relation, and
  // what the statistics keep.
  Names account_descriptions, relation_names;
  std::unordered_map<std::int64_t, Facts> facts;
  OutlierScan scan;
  AnomalyLine line;
  auto lines = ex.each_row(kLines, {company, first_year}, [&](const db::RowView& row) {
    line.transaction_id = row.i64(0);
    line.account_id = std::string(row.text(1));
    line.relation_id = opt(row, 2);
    line.invoice_ref = opt(row, 3);
    // An amount that does not parse takes part as 0; a date that does not parse as 1970-01-01.
    auto amount = core::Decimal::parse(row.text(4));
    line.amount = amount ? *amount : core::Decimal();
    const std::string_view date = row.text(5);
    auto parsed = core::Date::parse(date);
    line.date = parsed ? *parsed : core::Date();
    const auto account_type = row.opt_text(10);
    if (vat_accounts.contains(line.account_id))
      line.kind = LineKind::Vat;
    else if (account_type && *account_type == "ProfitLoss")
      line.kind = LineKind::ProfitLoss;
    else
      line.kind = LineKind::Other;
    const bool open = !filed.contains({row.i64(8), quarter_of(row.i64(9))});
    if (auto d = row.opt_text(11)) account_descriptions.try_emplace(line.account_id, *d);
    if (auto n = row.opt_text(12); n && line.relation_id)
      relation_names.try_emplace(*line.relation_id, *n);
    if (!facts.contains(line.transaction_id))
      facts.emplace(line.transaction_id, Facts{std::string(date), std::string(row.text(6)),
                                               std::string(row.text(7))});
    scan.add(line, open);
    return true;
  });
  if (!lines) return core::fail(storage(std::move(lines.error())));
  const auto findings = scan.finish();

  std::set<std::pair<std::int64_t, std::string>> dismissed;
  auto read = ex.each_row(kDismissals, {company}, [&](const db::RowView& row) {
    dismissed.emplace(row.i64(0), std::string(row.text(1)));
    return true;
  });
  if (!read) return core::fail(storage(std::move(read.error())));

  std::unordered_map<std::int64_t, std::size_t> item_of;
  std::vector<AnomalyItem> items;
  for (const auto& f : findings) {
    const std::int64_t tx = transaction_of(f);
    if (dismissed.contains({tx, std::string(type_name(f))})) continue;
    auto [at, made] = item_of.try_emplace(tx, items.size());
    if (made) {
      const Facts& fact = facts.at(tx);
      items.push_back(AnomalyItem{tx, fact.date, fact.description, fact.journal_id, {}});
    }
    items[at->second].anomalies.push_back(finding_answer(f, account_descriptions, relation_names));
  }
  std::sort(items.begin(), items.end(), [](const AnomalyItem& a, const AnomalyItem& b) {
    return std::tie(a.date, a.transaction_id) > std::tie(b.date, b.transaction_id);
  });
  return items;
}

core::Status dismiss(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                     std::string_view type, const std::optional<std::string>& user) {
  auto r = ex.execute(
      "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, "
      "dismissed_at, dismissed_by) VALUES (?1, ?2, ?3, datetime('now'), ?4)",
      {company, transaction_id, type, user});
  if (!r) return core::fail(storage(std::move(r.error())));
  return {};
}

}  // namespace korvanta::anomalies
