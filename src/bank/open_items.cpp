#include "bank/open_items.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/decimal.h"
#include "core/text.h"

namespace korvanta::bank {
namespace {

struct Group {
  const storage::InvoiceLine* first;
  std::optional<std::string> first_date, last_date;
  core::Decimal debit, credit;
};

// Two decimals, further ones cut off, never rounded; a zero is written without a sign.
std::string two_decimals(const core::Decimal& value) {
  core::Decimal cut = value.round(2, core::Rounding::TowardZero);
  if (cut.is_zero()) cut = core::Decimal(0);
  auto scaled = cut.rescale(2);
  return (scaled ? *scaled : cut).to_string();
}

std::optional<core::Decimal> read_decimal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto d = core::Decimal::parse(*text);
  if (!d) return std::nullopt;
  return *d;
}

bool is_creditor(const OpenItemsQuery& query) { return query.kind && *query.kind == "creditor"; }

}  // namespace

std::string open_item_prefix(const OpenItemsQuery& query) {
  return is_creditor(query) ? "16" : "13";
}

OpenItemList open_items(const OpenItemsQuery& query, const std::vector<storage::InvoiceLine>& lines,
                        const std::vector<std::pair<std::string, std::string>>& relation_names) {
  std::map<std::tuple<std::string, std::optional<std::string>, std::string>, std::size_t> index;
  std::vector<Group> groups;
  for (const auto& l : lines) {
    auto [it, added] =
        index.emplace(std::make_tuple(l.account_id, l.relation_id, l.invoice_ref), groups.size());
    if (added) groups.push_back(Group{&l, {}, {}, {}, {}});
    Group& g = groups[it->second];
    auto amount = core::Decimal::parse(core::trim(l.amount.value_or("")));
    const core::Decimal value = amount ? *amount : core::Decimal(0);
    if (l.debit_credit == "Debit") g.debit += value;
    else if (l.debit_credit == "Credit") g.credit += value;
    if (l.effective_date) {
      if (!g.first_date || *l.effective_date < *g.first_date) g.first_date = l.effective_date;
      if (!g.last_date || *l.effective_date > *g.last_date) g.last_date = l.effective_date;
    }
  }

  const core::Decimal minimum =
      read_decimal(query.min_open).value_or(*core::Decimal::from_scaled(1, 2));
  const std::optional<core::Decimal> wanted = read_decimal(query.amount);
  const core::Decimal tolerance = *core::Decimal::from_scaled(1, 2);
  std::unordered_map<std::string, std::string> names(relation_names.begin(), relation_names.end());

  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.last_date != b.last_date) {
      if (!a.last_date) return false;
      if (!b.last_date) return true;
      return *a.last_date > *b.last_date;
    }
    return a.first->invoice_ref < b.first->invoice_ref;
  });

  OpenItemList list{query.kind.value_or("debtor"), 0, {}};
  const bool creditor = is_creditor(query);
  for (const auto& g : groups) {
    const core::Decimal open = creditor ? g.credit - g.debit : g.debit - g.credit;
    if (open.abs() < minimum) continue;
    if (wanted && (open.abs() - wanted->abs()).abs() > tolerance) continue;
    std::optional<std::string> name;
    if (g.first->relation_id)
      if (auto it = names.find(*g.first->relation_id); it != names.end()) name = it->second;
    list.items.push_back(OpenItemAnswer{g.first->account_id, g.first->relation_id, std::move(name),
                                        g.first->invoice_ref, g.first_date, g.last_date,
                                        two_decimals(g.debit), two_decimals(g.credit),
                                        two_decimals(open)});
  }
  list.count = list.items.size();
  return list;
}

OpenItemSummary summarise(const OpenItemList& list) {
  struct Total {
    std::optional<std::string> name;
    std::uint64_t count = 0;
    core::Decimal total;
  };
  std::map<std::string, Total> totals;
  for (const auto& item : list.items) {
    if (!item.relation_id || item.relation_id->empty()) continue;
    Total& t = totals[*item.relation_id];
    ++t.count;
    // The open amounts are two-decimal texts of our own making: their sum is exact.
    if (auto amount = core::Decimal::parse(item.open_amount)) t.total += *amount;
    if (!t.name) t.name = item.relation_name;
  }
  std::vector<std::pair<core::Decimal, RelationOpenRow>> rows;
  for (auto& [id, t] : totals)
    rows.push_back({t.total, RelationOpenRow{id, t.name, t.count, two_decimals(t.total)}});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  OpenItemSummary summary;
  for (auto& r : rows) summary.items.push_back(std::move(r.second));
  return summary;
}

}  // namespace korvanta::bank
