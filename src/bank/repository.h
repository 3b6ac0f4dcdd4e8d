#pragma once
// What a statement import reads and writes: the CSV profile, the matcher's inputs (match
// rules, booking templates with match conditions, relations, open items) and the staging rows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/answers.h"
#include "bank/bank_records.h"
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
// debit and credit, when it is at least 0.01, with the account and the side it is open on.
core::Result<std::vector<OpenItem>> load_open_items(db::Executor& ex, std::string_view company);

std::vector<RelationCandidate> relation_candidates(
    const std::vector<relations::Relation>& relations);

// Every entry of the file as a staging row, in one write transaction; a line already staged
// (same hash) is left as it is. Answers the number of rows added.
core::Result<std::int64_t> stage_lines(db::Executor& ex, std::string_view company,
                                       const BankStatementFile& file);

// ---- the bank inbox

// The company's unbooked lines: the newest import first, then the latest bank date, then the
// highest id.
core::Result<std::vector<StagingLineItem>> list_unbooked(db::Executor& ex,
                                                         std::string_view company);
core::Result<std::int64_t> count_unbooked(db::Executor& ex, std::string_view company);
// Marks each listed line of the company dismissed that is still unbooked, in one write
// transaction; answers how many lines changed.
core::Result<std::int64_t> dismiss_lines(db::Executor& ex, std::string_view company,
                                         const std::vector<std::int64_t>& ids);

// A staging row as the booking judges it.
struct StagingState {
  std::int64_t id = 0;
  std::string status;
};
core::Result<std::optional<StagingState>> staging_by_id(db::Executor& ex, std::string_view company,
                                                        std::int64_t id);
core::Result<std::optional<StagingState>> staging_by_hash(db::Executor& ex,
                                                          std::string_view company,
                                                          std::string_view hash);
// Marks the row booked by the booking, only while it is unbooked; answers whether it changed.
core::Result<bool> mark_booked(db::Executor& ex, std::string_view company, std::int64_t id,
                               std::int64_t booking_id);

// ---- open items

// One booking line on a receivable or payable account that carries an invoice reference.
struct InvoiceLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref;
  std::optional<std::string> debit_credit;
  std::optional<std::string> amount;
  std::optional<std::string> effective_date;
};
// The lines of accounts beginning with `prefix`, outside period 0 and opening journals; of one
// relation when one is given. Each is handed to `on_line` as it is read, none is held; false
// from it stops the read.
core::Status each_invoice_line(db::Executor& ex, std::string_view company, std::string_view prefix,
                               const std::optional<std::string>& relation,
                               const std::function<bool(InvoiceLine)>& on_line);
// Relation id to name, for every relation of the company.
core::Result<std::vector<std::pair<std::string, std::string>>> relation_names(
    db::Executor& ex, std::string_view company);

// ---- match rules

core::Result<std::vector<BankMatchRule>> list_rules(db::Executor& ex, std::string_view company);
core::Status insert_rule(db::Executor& ex, std::string_view id, std::string_view company,
                         const RulePayload& rule);
core::Status replace_rule(db::Executor& ex, std::string_view id, std::string_view company,
                          const RulePayload& rule);
core::Status toggle_rule(db::Executor& ex, std::string_view id, std::string_view company);
core::Status delete_rule(db::Executor& ex, std::string_view id, std::string_view company);

// ---- CSV bank profiles (installation-wide)

// Built-in profiles first, each group by name.
core::Result<std::vector<BankProfile>> list_profiles(db::Executor& ex);
core::Status save_profile(db::Executor& ex, const SaveProfileBody& profile);
// Whether the profile of that id exists and is built in.
core::Result<bool> profile_is_builtin(db::Executor& ex, std::string_view id);
core::Status delete_profile(db::Executor& ex, std::string_view id);

}  // namespace korvanta::bank::storage
