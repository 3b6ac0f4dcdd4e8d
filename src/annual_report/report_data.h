#pragma once
// The annual report's data document: for one company and fiscal year (and the year before) the
// company facts, the balance sheet and the profit and loss account through the company's own
// section tree, the derived results and the balance check, the note texts, the capital per
// stakeholder and the fixed-asset schedule. Built from the database on every call; nothing of
// it is stored. The document route answers it as it stands, and the PDF renders it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::report_data {

struct Options {
  // Adds the year's result before tax to the equity sections of the liabilities.
  bool post_result_destination = false;
  // Leaves the accounts that the exclusion rules name out of the profit-and-loss groups.
  bool exclude_result_accounts = false;
};

// The data document as JSON text, members in the written order; DomainError as the route answers it.
core::Result<std::string> build(db::Executor& ex, std::string_view company,
                                std::int32_t fiscal_year, Options options);

}  // namespace korvanta::annual_report::report_data
