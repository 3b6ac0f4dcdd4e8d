#pragma once
// The booking proposal made from a trial balance: a correction of the opening balance and a
// booking of the year-end accruals, each from one amount column, closed on a counter-account
// when its lines do not balance. A calculation only: nothing is read or stored.

#include <optional>
#include <string>
#include <vector>

#include "imports/saldibalans.h"
#include "journal/proposal_config.h"

namespace korvanta::imports {

struct ProposedLine {
  std::string account_id;
  std::optional<std::string> debit, credit;  // decimal texts, exactly one given
  std::string description;
  bool operator==(const ProposedLine&) const = default;
};

struct ProposedEntry {
  std::string journal_id, date, description;
  std::vector<ProposedLine> lines;
};

struct Proposal {
  std::vector<ProposedEntry> entries;
  std::vector<std::string> warnings;
};

// The correction of the opening is dated, unless the config says otherwise, on the fiscal
// year's first day, the result of earlier years on its last (the company's own year, which need
// not run from January).
Proposal build_proposal(const ParsedSheet& sheet, const journal::ProposalConfig& config,
                        const std::string& first_day, const std::string& last_day);

}  // namespace korvanta::imports
