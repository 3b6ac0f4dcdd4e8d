#pragma once
// Open debtor and creditor invoices: the booking lines of the receivable (13…) or payable (16…)
// accounts netted per account, relation and invoice reference, and those totals per relation.

#include <string>
#include <utility>
#include <vector>

#include "bank/answers.h"
#include "bank/query_records.h"
#include "bank/repository.h"

namespace korvanta::bank {

// The list of open items for the query's company, kind and filters, from the lines already read.
OpenItemList open_items(const OpenItemsQuery& query, const std::vector<storage::InvoiceLine>& lines,
                        const std::vector<std::pair<std::string, std::string>>& relation_names);

// The items of the list totalled per relation, the largest total first; items without a
// relation are left out.
OpenItemSummary summarise(const OpenItemList& list);

// The account prefix the kind reads: "16" for exactly "creditor", else "13".
std::string open_item_prefix(const OpenItemsQuery& query);

}  // namespace korvanta::bank
