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

Proposal build_proposal(const ParsedSheet& sheet, const journal::ProposalConfig& config);

}  // namespace korvanta::imports
