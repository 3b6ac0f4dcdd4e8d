#pragma once
// Open debtor and creditor invoices: the booking lines of the receivable (13…) or payable (16…)
// accounts netted per account, relation and invoice reference, and those totals per relation.
// The lines are folded as they are read, into one small record per invoice with exact sums, so
// that neither the lines nor the answer's text are held whole.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bank/answers.h"
#include "bank/query_records.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "http/response.h"

namespace korvanta::bank {

// The texts the open items name more than once (accounts, relations, dates), each kept once and
// named by its place, so that one record an invoice stays small however many invoices there are.
class OpenItemTexts {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t add(const std::optional<std::string>& text);
  const std::string* text(std::uint32_t at) const { return at == kNone ? nullptr : &texts_[at]; }
  std::optional<std::string> optional(std::uint32_t at) const {
    return at == kNone ? std::nullopt : std::optional<std::string>(texts_[at]);
  }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t> places_;
};

// One account, relation and invoice reference, netted; its texts in an OpenItemTexts.
struct OpenItemGroup {
  std::string invoice_ref;
  std::uint32_t account = OpenItemTexts::kNone, relation = OpenItemTexts::kNone;
  std::uint32_t first_date = OpenItemTexts::kNone, last_date = OpenItemTexts::kNone;
  core::Decimal debit, credit;
};

struct OpenItems {
  OpenItemTexts texts;
  std::vector<OpenItemGroup> groups;
  bool creditor = false;
  // The open amount on the kind's side.
  core::Decimal open(const OpenItemGroup& g) const { return creditor ? g.credit - g.debit : g.debit - g.credit; }
};

// The open items of the query's company, kind and filters, in their full order (the latest date
// first, then invoice reference, account and relation) where `ordered`, else as they were read.
// The connection is given back before this answers.
core::Result<OpenItems> read_open_items(db::Executor& ex, std::string_view company,
                                        const OpenItemsQuery& query, bool ordered = true);

// The list's answer (an OpenItemList), written while it is sent.
core::Result<http::Response> open_items_answer(db::Executor& ex, std::string_view company,
                                               const OpenItemsQuery& query);

// The items totalled per relation, each item's open amount cut to two decimals as the list shows
// it, the largest total first; items without a relation are left out.
core::Result<OpenItemSummary> open_items_summary(db::Executor& ex, std::string_view company,
                                                 const OpenItemsQuery& query);

// The account prefix the kind reads: "16" for exactly "creditor", else "13".
std::string open_item_prefix(const OpenItemsQuery& query);

}  // namespace korvanta::bank
