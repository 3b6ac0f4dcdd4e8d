#include "bank/open_items.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "bank/repository.h"
#include "bank/statement_answer.h"
#include "core/text.h"
#include "json/json.h"

namespace korvanta::bank {
namespace {

// A piece of the answer is sent once it holds this much.
constexpr std::size_t kOpenItemsPiece = 64 * 1024;

// Two decimals, further ones cut off, never rounded; a zero is written without a sign.
core::Decimal cut_to_cents(const core::Decimal& value) {
  core::Decimal cut = value.round(2, core::Rounding::TowardZero);
  if (cut.is_zero()) cut = core::Decimal(0);
  auto scaled = cut.rescale(2);
  return scaled ? *scaled : cut;
}

std::string two_decimals(const core::Decimal& value) { return cut_to_cents(value).to_string(); }

std::optional<core::Decimal> read_decimal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto d = core::Decimal::parse(*text);
  if (!d) return std::nullopt;
  return *d;
}

bool is_creditor(const OpenItemsQuery& query) { return query.kind && *query.kind == "creditor"; }

using Names = std::unordered_map<std::string, std::string>;

core::Result<Names> relation_name_map(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(names, storage::relation_names(ex, company));
  return Names(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

OpenItemAnswer answer_of(const OpenItemGroup& g, const Names& names) {
  std::optional<std::string> name;
  if (g.relation_id)
    if (auto it = names.find(*g.relation_id); it != names.end()) name = it->second;
  return OpenItemAnswer{g.account_id,       g.relation_id,         std::move(name),
                        g.invoice_ref,      g.first_date,          g.last_date,
                        two_decimals(g.debit), two_decimals(g.credit), two_decimals(g.open)};
}

// The list's text, item by item from the groups read; each group is let go once written.
class OpenItemStream final : public http::BodyStream {
 public:
  OpenItemStream(std::string kind, std::vector<OpenItemGroup> groups, Names names)
      : groups_(std::move(groups)), names_(std::move(names)) {
    std::tie(head_, tail_) =
        text_around_list(json::to_text(OpenItemList{std::move(kind), groups_.size(), {}}), "items");
  }

  Step next(std::string& out) override {
    out = std::move(head_);
    head_.clear();
    while (out.size() < kOpenItemsPiece) {
      if (next_ == groups_.size()) {
        out += tail_;
        return Step::Done;
      }
      if (next_ > 0) out += ',';
      out += json::to_text(answer_of(groups_[next_], names_));
      groups_[next_++] = OpenItemGroup{};
    }
    return Step::More;
  }

 private:
  std::vector<OpenItemGroup> groups_;
  Names names_;
  std::string head_, tail_;
  std::size_t next_ = 0;
};

}  // namespace

std::string open_item_prefix(const OpenItemsQuery& query) {
  return is_creditor(query) ? "16" : "13";
}

core::Result<std::vector<OpenItemGroup>> read_open_items(db::Executor& ex, std::string_view company,
                                                         const OpenItemsQuery& query) {
  using Key = std::tuple<std::string, std::optional<std::string>, std::string>;
  std::map<Key, OpenItemGroup> groups;
  KORVANTA_CHECK(storage::each_invoice_line(
      ex, company, open_item_prefix(query), query.relation_id, [&](storage::InvoiceLine l) {
        auto [it, added] = groups.try_emplace(Key{l.account_id, l.relation_id, l.invoice_ref});
        OpenItemGroup& g = it->second;
        if (added) {
          g.account_id = std::move(l.account_id);
          g.relation_id = std::move(l.relation_id);
          g.invoice_ref = std::move(l.invoice_ref);
        }
        auto amount = core::Decimal::parse(core::trim(l.amount.value_or("")));
        const core::Decimal value = amount ? *amount : core::Decimal(0);
        if (l.debit_credit == "Debit") g.debit += value;
        else if (l.debit_credit == "Credit") g.credit += value;
        if (l.effective_date) {
          if (!g.first_date || *l.effective_date < *g.first_date) g.first_date = l.effective_date;
          if (!g.last_date || *l.effective_date > *g.last_date) g.last_date = std::move(l.effective_date);
        }
        return true;
      }));

  const core::Decimal minimum =
      read_decimal(query.min_open).value_or(*core::Decimal::from_scaled(1, 2));
  const std::optional<core::Decimal> wanted = read_decimal(query.amount);
  const core::Decimal tolerance = *core::Decimal::from_scaled(1, 2);
  const bool creditor = is_creditor(query);
  std::vector<OpenItemGroup> open;
  for (auto it = groups.begin(); it != groups.end(); it = groups.erase(it)) {
    OpenItemGroup& g = it->second;
    g.open = creditor ? g.credit - g.debit : g.debit - g.credit;
    if (g.open.abs() < minimum) continue;
    if (wanted && (g.open.abs() - wanted->abs()).abs() > tolerance) continue;
    open.push_back(std::move(g));
  }
  // A full order, so that the answer is the same whatever order the lines came in.
  std::sort(open.begin(), open.end(), [](const OpenItemGroup& a, const OpenItemGroup& b) {
    if (a.last_date != b.last_date) {
      if (!a.last_date) return false;
      if (!b.last_date) return true;
      return *a.last_date > *b.last_date;
    }
    return std::tie(a.invoice_ref, a.account_id, a.relation_id) <
           std::tie(b.invoice_ref, b.account_id, b.relation_id);
  });
  return open;
}

core::Result<http::Response> open_items_answer(db::Executor& ex, std::string_view company,
                                               const OpenItemsQuery& query) {
  KORVANTA_TRY(groups, read_open_items(ex, company, query));
  KORVANTA_TRY(names, relation_name_map(ex, company));
  http::Response r(200);
  r.set_header("content-type", "application/json");
  r.set_stream_body(std::make_shared<OpenItemStream>(query.kind.value_or("debtor"),
                                                     std::move(groups), std::move(names)));
  return r;
}

core::Result<OpenItemSummary> open_items_summary(db::Executor& ex, std::string_view company,
                                                 const OpenItemsQuery& query) {
  KORVANTA_TRY(groups, read_open_items(ex, company, query));
  KORVANTA_TRY(names, relation_name_map(ex, company));
  struct Total {
    std::uint64_t count = 0;
    core::Decimal total;
  };
  std::map<std::string, Total> totals;
  for (const auto& g : groups) {
    if (!g.relation_id || g.relation_id->empty()) continue;
    Total& t = totals[*g.relation_id];
    ++t.count;
    // Each open amount cut to the cents the list shows: their sum is exact.
    t.total += cut_to_cents(g.open);
  }
  std::vector<std::pair<core::Decimal, RelationOpenRow>> rows;
  for (auto& [id, t] : totals) {
    std::optional<std::string> name;
    if (auto it = names.find(id); it != names.end()) name = it->second;
    rows.push_back({t.total, RelationOpenRow{id, std::move(name), t.count, two_decimals(t.total)}});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  OpenItemSummary summary;
  for (auto& r : rows) summary.items.push_back(std::move(r.second));
  return summary;
}

}  // namespace korvanta::bank
