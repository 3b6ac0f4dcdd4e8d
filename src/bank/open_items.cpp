/*
 * Nets the invoice lines of a company into open items and answers with them as a list or as totals
 * per relation. Both answers start from read_open_items, which folds the lines into one group per
 * account, relation and invoice reference, drops the groups the filters exclude and, for the list,
 * sorts the rest. The groups hold places in an OpenItemTexts instead of texts, so the two must
 * travel together, as they do in OpenItems. The list is then written piece by piece by
 * OpenItemStream, while the summary adds up the same groups per relation. Sums stay exact until an
 * amount is cut to cents for output.
 */
#include "bank/open_items.h"

#include <algorithm>
#include <cstring>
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
  // 12.349 becomes 12.34 and -12.349 becomes -12.34. A value such as -0.004 is cut to zero, which
  // the next line replaces by a plain 0 so that no minus sign remains.
  core::Decimal cut = value.round(2, core::Rounding::TowardZero);
  if (cut.is_zero()) cut = core::Decimal(0);
  // Pads shorter values, so 5 is written 5.00; if that fails, the cut value is used as it is.
  auto scaled = cut.rescale(2);
  return scaled ? *scaled : cut;
}

std::string two_decimals(const core::Decimal& value) { return cut_to_cents(value).to_string(); }

// A text that is no number counts as absent, so a malformed filter raises no error and the caller
// goes on as if it had not been given.
std::optional<core::Decimal> read_decimal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto d = core::Decimal::parse(*text);
  if (!d) return std::nullopt;
  return *d;
}

// Both the account prefix and the side on which an amount counts as open follow from this one
// test, so they cannot disagree.
bool is_creditor(const OpenItemsQuery& query) { return query.kind && *query.kind == "creditor"; }

using Names = std::unordered_map<std::string, std::string>;

core::Result<Names> relation_name_map(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(names, storage::relation_names(ex, company));
  return Names(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

// The account must name a text, because it is dereferenced without a check. Relation and dates may
// be kNone and are then absent, and the name is also absent when the relation has no entry in the
// map.
OpenItemAnswer answer_of(const OpenItems& items, const OpenItemGroup& g, const Names& names) {
  const OpenItemTexts& t = items.texts;
  std::optional<std::string> name;
  if (const std::string* relation = t.text(g.relation))
    if (auto it = names.find(*relation); it != names.end()) name = it->second;
  return OpenItemAnswer{*t.text(g.account),       t.optional(g.relation),   std::move(name),
                        g.invoice_ref,            t.optional(g.first_date), t.optional(g.last_date),
                        two_decimals(g.debit),    two_decimals(g.credit),   two_decimals(items.open(g))};
}

// The list's text, item by item from the groups read; each group is let go once written.
class OpenItemStream final : public http::BodyStream {
 public:
  OpenItemStream(std::string kind, OpenItems items, Names names)
      : items_(std::move(items)), names_(std::move(names)) {
    // The list is rendered once with its count but no items, then split at the empty "items" list
    // into what goes before and after the items. The count has to come from items_, as the
    // parameter has already been moved from.
    std::tie(head_, tail_) = text_around_list(
        json::to_text(OpenItemList{std::move(kind), items_.groups.size(), {}}), "items");
  }

  // Each call replaces out with the next piece. The limit is tested before an item is added, so a
  // piece can exceed it by part of one item. If the last item fills the piece, the answer is More
  // and the following call brings just the tail; an empty list gives head and tail at once. Done
  // also comes with text in out.
  Step next(std::string& out) override {
    out = std::move(head_);
    // A moved-from string has no promised content, and a leftover head would be repeated in the
    // next piece.
    head_.clear();
    auto& groups = items_.groups;
    while (out.size() < kOpenItemsPiece) {
      if (next_ == groups.size()) {
        out += tail_;
        return Step::Done;
      }
      // Tested on the position in the whole list, so the comma is also right for the first item of
      // a later piece.
      if (next_ > 0) out += ',';
      out += json::to_text(answer_of(items_, groups[next_], names_));
      // Swapping with an empty string frees the buffer, which clear() would keep.
      std::string().swap(groups[next_++].invoice_ref);
    }
    return Step::More;
  }

 private:
  OpenItems items_;
  Names names_;
  std::string head_, tail_;
  std::size_t next_ = 0;
};

// The fold's key of a line: its account's and relation's places and its invoice reference, in
// one text (short enough, for the usual references, to need no allocation of its own).
std::string group_key(std::uint32_t account, std::uint32_t relation, std::string_view ref) {
  // The two places take a fixed eight bytes, so no separator is needed: account 1 with "23" and
  // account 12 with "3" give different keys. A missing relation is kNone and forms a key of its
  // own.
  std::string key(8 + ref.size(), '\0');
  std::memcpy(key.data(), &account, 4);
  std::memcpy(key.data() + 4, &relation, 4);
  std::memcpy(key.data() + 8, ref.data(), ref.size());
  return key;
}

}  // namespace

std::string open_item_prefix(const OpenItemsQuery& query) {
  return is_creditor(query) ? "16" : "13";
}

std::uint32_t OpenItemTexts::add(const std::optional<std::string>& text) {
  if (!text) return kNone;
  // The size is read before the insertion, so a new text gets exactly the index at which the next
  // line appends it. An empty text gets a place too; only an absent one is kNone.
  auto [it, added] = places_.try_emplace(*text, static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.push_back(*text);
  return it->second;
}

core::Result<OpenItems> read_open_items(db::Executor& ex, std::string_view company,
                                        const OpenItemsQuery& query, bool ordered) {
  OpenItems items;
  items.creditor = is_creditor(query);
  OpenItemTexts& texts = items.texts;
  std::vector<OpenItemGroup>& groups = items.groups;
  {
    // The inner scope frees this index before the filtering and sorting, which do not need it;
    // erasing groups would also make its places wrong.
    std::unordered_map<std::string, std::uint32_t> place_of;
    KORVANTA_CHECK(storage::each_invoice_line(
        ex, company, open_item_prefix(query), query.relation_id, [&](storage::InvoiceLine l) {
          const std::uint32_t account = texts.add(l.account_id);
          const std::uint32_t relation = texts.add(l.relation_id);
          // The key is built before the reference is moved into the group below. A new key gets
          // the index that its group is about to take.
          auto [it, added] = place_of.try_emplace(group_key(account, relation, l.invoice_ref),
                                                  static_cast<std::uint32_t>(groups.size()));
          if (added) {
            groups.push_back({});
            groups.back().invoice_ref = std::move(l.invoice_ref);
            groups.back().account = account;
            groups.back().relation = relation;
          }
          OpenItemGroup& g = groups[it->second];
          auto amount = core::Decimal::parse(core::trim(l.amount.value_or("")));
          // A missing or unreadable amount counts as zero: the line still opens its group but adds
          // nothing to it.
          const core::Decimal value = amount ? *amount : core::Decimal(0);
          // A line marked neither "Debit" nor "Credit" adds to neither side.
          if (l.debit_credit == "Debit") g.debit += value;
          else if (l.debit_credit == "Credit") g.credit += value;
          if (l.effective_date) {
            const std::string* first = texts.text(g.first_date);
            const std::string* last = texts.text(g.last_date);
            if (!first || *l.effective_date < *first) g.first_date = texts.add(l.effective_date);
            if (!last || *l.effective_date > *last) g.last_date = texts.add(l.effective_date);
          }
          return true;
        }));
  }

  // Without a readable min_open the minimum is 0.01, which drops invoices that net to zero.
  const core::Decimal minimum =
      read_decimal(query.min_open).value_or(*core::Decimal::from_scaled(1, 2));
  const std::optional<core::Decimal> wanted = read_decimal(query.amount);
  const core::Decimal tolerance = *core::Decimal::from_scaled(1, 2);
  std::erase_if(groups, [&](const OpenItemGroup& g) {
    const core::Decimal open = items.open(g);
    // Signs are ignored, so overpaid invoices stay in. With 100 wanted, an open amount of -100.01
    // is kept and 100.02 is dropped. The exact sums are compared, not the cut ones.
    return open.abs() < minimum || (wanted && (open.abs() - wanted->abs()).abs() > tolerance);
  });
  if (!ordered) return items;
  // The groups may live as long as the answer is being sent, so the room left over from growing
  // and erasing is given back first.
  groups.shrink_to_fit();
  // A full order, so that the answer is the same whatever order the lines came in.
  const auto text_of = [&](std::uint32_t at) { return texts.optional(at); };
  std::sort(groups.begin(), groups.end(), [&](const OpenItemGroup& a, const OpenItemGroup& b) {
    // Places are numbered as texts were first seen and say nothing about order, so they serve only
    // to test for equality. Groups without a date go last. The dates are compared as text, which
    // puts the latest first when they are written year first.
    if (a.last_date != b.last_date) {
      if (a.last_date == OpenItemTexts::kNone) return false;
      if (b.last_date == OpenItemTexts::kNone) return true;
      const std::string &x = *texts.text(a.last_date), &y = *texts.text(b.last_date);
      if (x != y) return x > y;
    }
    if (a.invoice_ref != b.invoice_ref) return a.invoice_ref < b.invoice_ref;
    if (a.account != b.account) return *texts.text(a.account) < *texts.text(b.account);
    // An absent relation sorts before any text. Account, relation and reference together are
    // unique to a group, so no two groups tie.
    return text_of(a.relation) < text_of(b.relation);
  });
  return items;
}

core::Result<http::Response> open_items_answer(db::Executor& ex, std::string_view company,
                                               const OpenItemsQuery& query) {
  // Both reads finish before the response is made, so their errors are returned instead of
  // breaking off an answer half sent.
  KORVANTA_TRY(items, read_open_items(ex, company, query));
  KORVANTA_TRY(names, relation_name_map(ex, company));
  http::Response r(200);
  r.set_header("content-type", "application/json");
  r.set_stream_body(std::make_shared<OpenItemStream>(query.kind.value_or("debtor"),
                                                     std::move(items), std::move(names)));
  return r;
}

core::Result<OpenItemSummary> open_items_summary(db::Executor& ex, std::string_view company,
                                                 const OpenItemsQuery& query) {
  // Totals per relation need no order of the items.
  KORVANTA_TRY(items, read_open_items(ex, company, query, false));
  KORVANTA_TRY(names, relation_name_map(ex, company));
  struct Total {
    std::uint64_t count = 0;
    core::Decimal total;
  };
  // Sorted by relation id, which together with the stable sort below lets equal totals follow the
  // order of the ids.
  std::map<std::string, Total> totals;
  for (const auto& g : items.groups) {
    const std::string* relation = items.texts.text(g.relation);
    if (!relation || relation->empty()) continue;
    // A relation seen for the first time starts at zero. Open amounts of 10.009 and 5.009 add up
    // to 15.00, as in the list, and not to the 15.01 that cutting their exact sum would give.
    Total& t = totals[*relation];
    ++t.count;
    // Each open amount cut to the cents the list shows: their sum is exact.
    t.total += cut_to_cents(items.open(g));
  }
  std::vector<std::pair<core::Decimal, RelationOpenRow>> rows;
  for (auto& [id, t] : totals) {
    std::optional<std::string> name;
    if (auto it = names.find(id); it != names.end()) name = it->second;
    rows.push_back({t.total, RelationOpenRow{id, std::move(name), t.count, two_decimals(t.total)}});
  }
  // Sorts by the number and not by its text, in which "9.00" would come before "10.00".
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  OpenItemSummary summary;
  for (auto& r : rows) summary.items.push_back(std::move(r.second));
  return summary;
}

}  // namespace korvanta::bank
