#pragma once
// What a statement import reads and writes: the CSV profile, the matcher's inputs (match
// rules, booking templates with match conditions, relations, open items) and the staging rows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/csv_bank.h"
#include "bank/matcher.h"
#include "bank/statement.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::relations {
struct Relation;
}

namespace korvanta::bank::storage {

// The profile of that id; none when there is no such row.
core::Result<std::optional<BankProfile>> load_profile(db::Executor& ex, std::string_view id);

// The company's enabled match rules by ascending priority.
core::Result<std::vector<MatchRule>> load_match_rules(db::Executor& ex, std::string_view company);

// The company's booking templates with a match condition that name an account in their first
// line.
core::Result<std::vector<TemplateMatchRule>> load_template_match_rules(db::Executor& ex,
                                                                       std::string_view company);
// One template row as a rule: the first line's account_id; none when `lines` gives none.
std::optional<TemplateMatchRule> template_match_rule(std::string_view lines,
                                                     std::optional<std::string> match_name_contains,
                                                     std::optional<std::string> match_iban,
                                                     std::optional<std::string> relation_id);

// Open debtor and creditor invoices: per (relation, invoice, account) the absolute difference of
// debit and credit, when it is at least 0.01.
core::Result<std::vector<OpenItem>> load_open_items(db::Executor& ex, std::string_view company);

std::vector<RelationCandidate> relation_candidates(
    const std::vector<relations::Relation>& relations);

// Every entry of the file as a staging row, in one write transaction; a line already staged
// (same hash) is left as it is. Answers the number of rows added.
core::Result<std::int64_t> stage_lines(const db::Pool& pool, std::string_view company,
                                       const BankStatementFile& file);

}  // namespace korvanta::bank::storage
