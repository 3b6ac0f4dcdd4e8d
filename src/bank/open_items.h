#pragma once
// Open debtor and creditor invoices: the booking lines of the receivable (13…) or payable (16…)
// accounts netted per account, relation and invoice reference, and those totals per relation.
// The lines are folded as they are read, into one small record per invoice with exact sums, so
// that neither the lines nor the answer's text are held whole.

#include <optional>
#include <string>
#include <vector>

#include "bank/answers.h"
#include "bank/query_records.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "http/response.h"

namespace korvanta::bank {

// One account, relation and invoice reference, netted.
struct OpenItemGroup {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref;
  std::optional<std::string> first_date, last_date;
  core::Decimal debit, credit;
  core::Decimal open;  // on the kind's side
};

// The open items of the query's company, kind and filters, in their full order: the latest
// date first, then invoice reference, account and relation. The connection is given back before
// this answers.
core::Result<std::vector<OpenItemGroup>> read_open_items(db::Executor& ex, std::string_view company,
                                                         const OpenItemsQuery& query);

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
