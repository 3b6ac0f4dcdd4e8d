// The bank inbox (unbooked statement lines, their dismissal and booking), the booked invoice
// lines that payments are matched against, and the administration of the match rules.
#include "bank/repository.h"

#include "bank/inbox.h"

#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::bank::storage {
namespace {

// The newest import comes first; the id settles ties between lines of one import and one date, so
// the order stays the same from call to call. The row schema below looks for these column names,
// so a column is added or renamed in both places.
constexpr std::string_view kUnbooked =
    "SELECT id, statement_date, amount, debit_credit, description, counterparty_name, "
    "counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
    "suggested_invoice_ref, imported_at FROM bank_staging_lines WHERE company_id = ?1 AND status "
    "= 'unbooked' ORDER BY imported_at DESC, statement_date DESC, id DESC";
// The same condition as kUnbooked, so that the count agrees with the length of the list; a change
// to one belongs in the other.
constexpr std::string_view kCountUnbooked =
    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'";
// The status condition leaves a booked or already dismissed line as it is and counts it as zero
// changed rows.
constexpr std::string_view kDismiss =
    "UPDATE bank_staging_lines SET status = 'dismissed' WHERE company_id = ?1 AND id = ?2 AND "
    "status = 'unbooked'";

// No condition on the status here or in the search by hash: the caller gets the line in whatever
// state it is, and can tell a booked or dismissed line from one that does not exist.
constexpr std::string_view kStagingById =
    "SELECT id, status FROM bank_staging_lines WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kStagingByHash =
    "SELECT id, status FROM bank_staging_lines WHERE company_id = ?1 AND dedup_hash = ?2";
// The check for 'unbooked' and the change are one statement, so of two bookings that want the same
// line only the first changes a row. The booking is ?1 here, before the company and the line.
constexpr std::string_view kMarkBooked =
    "UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = ?1, booked_at = "
    "datetime('now') WHERE company_id = ?2 AND id = ?3 AND status = 'unbooked'";

// What is owed is read from posted bookings only, as the balances are: a held or rejected
// booking is owed by nobody.
constexpr std::string_view kInvoiceLines =
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, tl.debit_credit, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, tl.effective_date FROM transaction_lines tl "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id JOIN "
    "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id LEFT JOIN "
    "journals j ON j.company_id = tl.company_id AND j.id = t.journal_id WHERE tl.company_id = ?1 "
    "AND la.id LIKE ?2 AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND "
    "t.is_posted = 1 AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> "
    "'Opening')";
// Appended to kInvoiceLines, which ends inside its WHERE clause: the leading space is needed, and
// ?3 follows the two parameters bound there.
constexpr std::string_view kOfRelation = " AND tl.relation_id = ?3";
constexpr std::string_view kRelationNames = "SELECT id, name FROM relations WHERE company_id = ?1";

// A lower priority number comes first, and equal priorities go by name. The matcher stops at the
// first rule that applies, so the order of rules decides which account a line gets.
constexpr std::string_view kRules =
    "SELECT id, name, enabled, priority, counterparty_iban_pattern, counterparty_name_pattern, "
    "description_pattern, amount_min, amount_max, direction, target_account_id, "
    "target_relation_id, target_vat_code, confidence_override, match_mode, note, created_at, "
    "updated_at FROM bank_match_rules WHERE company_id = ?1 ORDER BY priority ASC, name ASC";
// created_at and updated_at are not bound, so a new rule takes the table's defaults for them.
constexpr std::string_view kInsertRule =
    "INSERT INTO bank_match_rules (id, company_id, name, enabled, priority, "
    "counterparty_iban_pattern, counterparty_name_pattern, description_pattern, amount_min, "
    "amount_max, direction, target_account_id, target_relation_id, target_vat_code, "
    "confidence_override, match_mode, note) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)";
// The company and the id are bound last here (?16 and ?17) but first in kInsertRule, so the two
// value lists cannot be exchanged.
constexpr std::string_view kReplaceRule =
    "UPDATE bank_match_rules SET name = ?1, enabled = ?2, priority = ?3, "
    "counterparty_iban_pattern = ?4, counterparty_name_pattern = ?5, description_pattern = ?6, "
    "amount_min = ?7, amount_max = ?8, direction = ?9, target_account_id = ?10, "
    "target_relation_id = ?11, target_vat_code = ?12, confidence_override = ?13, match_mode = "
    "?14, note = ?15, updated_at = datetime('now') WHERE company_id = ?16 AND id = ?17";
// Flips the stored value without reading it first: 1 becomes 0 and 0 becomes 1. This relies on the
// column holding 0 or 1; a NULL stays NULL, which list_rules shows as disabled.
constexpr std::string_view kToggleRule =
    "UPDATE bank_match_rules SET enabled = 1 - enabled, updated_at = datetime('now') WHERE "
    "company_id = ?1 AND id = ?2";
constexpr std::string_view kDeleteRule =
    "DELETE FROM bank_match_rules WHERE company_id = ?1 AND id = ?2";

// Exists only because records are fetched into a type with a row schema; relation_names turns the
// rows into pairs.
struct RelationName {
  std::string id, name;
};

// A rule row as stored; a column that does not read as its kind falls back when listed.
struct RuleRow {
  std::string id, name;
  // An absent value here is not an error: list_rules takes a missing enabled as off and a missing
  // priority as 100.
  std::optional<std::int64_t> enabled, priority;
  std::optional<std::string> iban, counterparty, description, amount_min, amount_max, direction;
  std::string target_account_id;
  // The confidence stays text from the table to the listed rule, so no digits change through a
  // floating-point conversion.
  std::optional<std::string> relation, vat_code, confidence, match_mode, note, created_at,
      updated_at;
};

// An optional text of a rule: absent and empty are both stored as NULL.
db::Param stored(const std::optional<std::string>& text) {
  // An empty Param binds NULL. A pattern or limit cleared in a form thus reads back as absent,
  // meaning no condition, and not as a pattern of no characters. Text of spaces only is not empty
  // and is stored as it stands.
  if (!text || text->empty()) return {};
  return *text;
}

}  // namespace
}  // namespace korvanta::bank::storage

namespace korvanta {
// A specialization must be declared before the first fetch that uses it, and in a namespace that
// encloses db. That is why the storage namespace is closed above and opened again below.
template <>
inline constexpr auto db::row_schema<bank::StagingLineItem> = db::row(
    db::req(&bank::StagingLineItem::id, "id"),
    db::req(&bank::StagingLineItem::date, "statement_date"),
    db::req(&bank::StagingLineItem::amount, "amount"),
    db::req(&bank::StagingLineItem::credit_debit, "debit_credit"),
    db::req(&bank::StagingLineItem::description, "description"),
    db::opt(&bank::StagingLineItem::counterparty_name, "counterparty_name"),
    db::opt(&bank::StagingLineItem::counterparty_iban, "counterparty_iban"),
    db::opt(&bank::StagingLineItem::bank_account_iban, "bank_account_iban"),
    db::opt(&bank::StagingLineItem::suggested_account_id, "suggested_account_id"),
    db::opt(&bank::StagingLineItem::suggested_relation_id, "suggested_relation_id"),
    db::opt(&bank::StagingLineItem::suggested_invoice_ref, "suggested_invoice_ref"),
    db::req(&bank::StagingLineItem::imported_at, "imported_at"));

// Serves both the search by id and the search by hash, which select the same two columns.
template <>
inline constexpr auto db::row_schema<bank::storage::StagingState> =
    db::row(db::req(&bank::storage::StagingState::id, "id"),
            db::req(&bank::storage::StagingState::status, "status"));

// "amount" is the alias in kInvoiceLines: the base amount where the line has one, otherwise the
// line's own amount. Without the alias the column would not carry this name.
template <>
inline constexpr auto db::row_schema<bank::storage::InvoiceLine> = db::row(
    db::req(&bank::storage::InvoiceLine::account_id, "account_id"),
    db::opt(&bank::storage::InvoiceLine::relation_id, "relation_id"),
    db::req(&bank::storage::InvoiceLine::invoice_ref, "invoice_ref"),
    db::tolerant(&bank::storage::InvoiceLine::debit_credit, "debit_credit"),
    db::tolerant(&bank::storage::InvoiceLine::amount, "amount"),
    db::tolerant(&bank::storage::InvoiceLine::effective_date, "effective_date"));

// The type sits in an unnamed namespace, yet can be named through bank::storage from this same
// source file.
template <>
inline constexpr auto db::row_schema<bank::storage::RelationName> =
    db::row(db::req(&bank::storage::RelationName::id, "id"),
            db::req(&bank::storage::RelationName::name, "name"));

// Only the id, the name and the target account are required; a rule with any other column damaged
// is still listed, so that it can be corrected or deleted.
template <>
inline constexpr auto db::row_schema<bank::storage::RuleRow> = db::row(
    db::req(&bank::storage::RuleRow::id, "id"), db::req(&bank::storage::RuleRow::name, "name"),
    db::tolerant(&bank::storage::RuleRow::enabled, "enabled"),
    db::tolerant(&bank::storage::RuleRow::priority, "priority"),
    db::tolerant(&bank::storage::RuleRow::iban, "counterparty_iban_pattern"),
    db::tolerant(&bank::storage::RuleRow::counterparty, "counterparty_name_pattern"),
    db::tolerant(&bank::storage::RuleRow::description, "description_pattern"),
    db::tolerant(&bank::storage::RuleRow::amount_min, "amount_min"),
    db::tolerant(&bank::storage::RuleRow::amount_max, "amount_max"),
    db::tolerant(&bank::storage::RuleRow::direction, "direction"),
    db::req(&bank::storage::RuleRow::target_account_id, "target_account_id"),
    db::tolerant(&bank::storage::RuleRow::relation, "target_relation_id"),
    db::tolerant(&bank::storage::RuleRow::vat_code, "target_vat_code"),
    db::tolerant(&bank::storage::RuleRow::confidence, "confidence_override"),
    db::tolerant(&bank::storage::RuleRow::match_mode, "match_mode"),
    db::tolerant(&bank::storage::RuleRow::note, "note"),
    db::tolerant(&bank::storage::RuleRow::created_at, "created_at"),
    db::tolerant(&bank::storage::RuleRow::updated_at, "updated_at"));
}  // namespace korvanta

namespace korvanta::bank::storage {

core::Result<std::vector<StagingLineItem>> list_unbooked(db::Executor& ex,
                                                         std::string_view company) {
  return db::fetch_records<StagingLineItem>(ex, kUnbooked, {company});
}

core::Result<std::int64_t> count_unbooked(db::Executor& ex, std::string_view company) {
  return db::fetch_count(ex, kCountUnbooked, {company});
}

// Dismisses the lines in one transaction and answers how many really changed, which may be fewer
// than were asked for. With ids 7, 7 and 9, where 7 is unbooked and 9 is booked, the changes are
// 1, 0 and 0 and the answer is 1. An empty list answers 0.
core::Result<std::int64_t> dismiss_lines(db::Executor& ex, std::string_view company,
                                         const std::vector<std::int64_t>& ids) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  std::int64_t count = 0;
  for (std::int64_t id : ids) {
    // A failure returns from here before the commit, so the dismissals already made in this loop
    // are not committed on their own.
    KORVANTA_TRY(changed, db::storage_result(tx->execute(kDismiss, {company, id})));
    count += changed;
  }
  // Checked before the count is returned: a count is only reported for dismissals that were
  // committed.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return count;
}

core::Result<std::optional<StagingState>> staging_by_id(db::Executor& ex, std::string_view company,
                                                        std::int64_t id) {
  return db::fetch_record<StagingState>(ex, kStagingById, {company, id});
}

// Finds a line that was staged before even when it has since been booked or dismissed, since the
// hash is compared whatever the status.
core::Result<std::optional<StagingState>> staging_by_hash(db::Executor& ex,
                                                          std::string_view company,
                                                          std::string_view hash) {
  return db::fetch_record<StagingState>(ex, kStagingByHash, {company, hash});
}

// False covers three cases alike: no such line, a line of another company, and a line no longer
// unbooked. staging_by_id tells them apart.
core::Result<bool> mark_booked(db::Executor& ex, std::string_view company, std::int64_t id,
                               std::int64_t booking_id) {
  KORVANTA_TRY(changed, db::storage_result(ex.execute(kMarkBooked, {booking_id, company, id})));
  return changed == 1;
}

// Hands the lines to on_line one at a time instead of collecting them. A relation that is present
// but empty still filters, on an empty relation id; only an absent one lifts the filter.
core::Status each_invoice_line(db::Executor& ex, std::string_view company, std::string_view prefix,
                               const std::optional<std::string>& relation,
                               const std::function<bool(InvoiceLine)>& on_line) {
  // The prefix is compared with the start of the account id: "13" becomes "13%" and takes 1300 and
  // 1310 but not 2130. An empty prefix takes every account.
  const std::string like = std::string(prefix) + "%";
  if (relation)
    return db::each_record<InvoiceLine>(ex, std::string(kInvoiceLines) + std::string(kOfRelation),
                                        {company, like, *relation}, on_line);
  // Without the filter, lines that carry no relation come along too, so on_line must expect an
  // empty relation_id.
  return db::each_record<InvoiceLine>(ex, kInvoiceLines, {company, like}, on_line);
}

core::Result<std::vector<std::pair<std::string, std::string>>> relation_names(
    db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<RelationName>(ex, kRelationNames, {company}));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  // The texts are moved out of the rows, which are not used again.
  for (auto& r : rows) out.emplace_back(std::move(r.id), std::move(r.name));
  return out;
}

// Lists disabled rules as well, in the order of kRules, and fills in defaults for columns that are
// absent or do not read.
core::Result<std::vector<BankMatchRule>> list_rules(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<RuleRow>(ex, kRules, {company}));
  std::vector<BankMatchRule> rules;
  rules.reserve(rows.size());
  // The values are given by position, so they must follow the field order of BankMatchRule; many
  // neighbours are optional texts, and the compiler would not notice two of them swapped. A row
  // with NULL in enabled, priority, direction, confidence and mode lists as disabled, 100, "any",
  // "0.95" and "like".
  for (auto& r : rows)
    rules.push_back(BankMatchRule{
        std::move(r.id), std::move(r.name), r.enabled.value_or(0) != 0, r.priority.value_or(100),
        std::move(r.iban), std::move(r.counterparty), std::move(r.description),
        std::move(r.amount_min), std::move(r.amount_max), r.direction.value_or("any"),
        std::move(r.target_account_id), std::move(r.relation), std::move(r.vat_code),
        r.confidence.value_or("0.95"), r.match_mode.value_or("like"), std::move(r.note),
        r.created_at.value_or(""), r.updated_at.value_or("")});
  return rules;
}

// The caller supplies the id. The name and the target account are trimmed, while patterns keep
// their outer spaces, which can matter to what they match.
core::Status insert_rule(db::Executor& ex, std::string_view id, std::string_view company,
                         const RulePayload& r) {
  return db::run(ex, kInsertRule,
                 {id, company, core::trim(r.name), r.enabled, r.priority,
                  stored(r.counterparty_iban_pattern), stored(r.counterparty_name_pattern),
                  stored(r.description_pattern), stored(r.amount_min), stored(r.amount_max),
                  r.direction, core::trim(r.target_account_id), stored(r.target_relation_id),
                  stored(r.target_vat_code), r.confidence_override, r.match_mode, stored(r.note)});
}

// Replaces the whole rule: an optional text missing from the payload becomes NULL rather than
// keeping its old value. created_at is left alone.
core::Status replace_rule(db::Executor& ex, std::string_view id, std::string_view company,
                          const RulePayload& r) {
  return db::run(ex, kReplaceRule,
                 {core::trim(r.name), r.enabled, r.priority, stored(r.counterparty_iban_pattern),
                  stored(r.counterparty_name_pattern), stored(r.description_pattern),
                  stored(r.amount_min), stored(r.amount_max), r.direction,
                  core::trim(r.target_account_id), stored(r.target_relation_id),
                  stored(r.target_vat_code), r.confidence_override, r.match_mode, stored(r.note),
                  company, id});
}

core::Status toggle_rule(db::Executor& ex, std::string_view id, std::string_view company) {
  return db::run(ex, kToggleRule, {company, id});
}

core::Status delete_rule(db::Executor& ex, std::string_view id, std::string_view company) {
  return db::run(ex, kDeleteRule, {company, id});
}

}  // namespace korvanta::bank::storage

namespace korvanta {
// For payout_line only; the search reads PayoutCandidate, which also carries the amount.
template <>
inline constexpr auto db::row_schema<bank::PayoutLine> =
    db::row(db::req(&bank::PayoutLine::id, "id"), db::req(&bank::PayoutLine::status, "status"),
            db::opt(&bank::PayoutLine::booked_transaction_id, "booked_transaction_id"),
            db::req(&bank::PayoutLine::date, "statement_date"));
}  // namespace korvanta

namespace korvanta::bank {

namespace {

// Credit lines only: a payout brings money in. A payout without a reference is searched within
// its window of dates instead.
constexpr std::string_view kPayoutCandidates =
    "SELECT id, status, booked_transaction_id, statement_date, amount FROM bank_staging_lines "
    "WHERE company_id = ?1 AND status IN ('unbooked', 'booked') AND debit_credit = 'Credit' AND "
    "description LIKE ?2 ESCAPE '\\' ORDER BY id";
// BETWEEN includes both ends. Comparing the dates as text is right because "YYYY-MM-DD" sorts in
// date order.
constexpr std::string_view kPayoutCandidatesInWindow =
    "SELECT id, status, booked_transaction_id, statement_date, amount FROM bank_staging_lines "
    "WHERE company_id = ?1 AND status IN ('unbooked', 'booked') AND debit_credit = 'Credit' AND "
    "statement_date BETWEEN ?2 AND ?3 ORDER BY id";
// Unlike the two searches, this has no condition on status or side, so a line found earlier can be
// looked up again after it was dismissed.
constexpr std::string_view kPayoutLine =
    "SELECT id, status, booked_transaction_id, statement_date FROM bank_staging_lines WHERE "
    "company_id = ?1 AND id = ?2";
// Changes the proposal only, replacing an earlier one; the line stays unbooked and in the inbox.
constexpr std::string_view kProposeAccount =
    "UPDATE bank_staging_lines SET suggested_account_id = ?1 WHERE company_id = ?2 AND id = ?3 "
    "AND status = 'unbooked'";

// A line as a payout's search reads it: the line and its stored amount text.
struct PayoutCandidate {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::int64_t> booked_transaction_id;
  std::string date;
  // Kept as text because the comparison is made on exact decimals in payout_lines, not in SQL.
  std::string amount;
};

// The reference as a LIKE pattern that matches it literally.
std::string contains_pattern(std::string_view reference) {
  std::string out = "%";
  for (char c : reference) {
    // The backslash is the ESCAPE character of the query, so it needs escaping itself along with
    // the two wildcards. The reference A_1% becomes %A\_1\%%, where only the outer percent signs
    // are wildcards.
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

}  // namespace

}  // namespace korvanta::bank

namespace korvanta {
// Must stand between the type and payout_lines, the first function to fetch it.
template <>
inline constexpr auto db::row_schema<bank::PayoutCandidate> =
    db::row(db::req(&bank::PayoutCandidate::id, "id"),
            db::req(&bank::PayoutCandidate::status, "status"),
            db::opt(&bank::PayoutCandidate::booked_transaction_id, "booked_transaction_id"),
            db::req(&bank::PayoutCandidate::date, "statement_date"),
            db::req(&bank::PayoutCandidate::amount, "amount"));
}  // namespace korvanta

namespace korvanta::bank {

// Works in two steps: the query narrows the lines by reference or dates, then the loop keeps those
// with the right amount, in the query's order.
core::Result<std::vector<PayoutLine>> payout_lines(db::Executor& ex, std::string_view company,
                                                   const PayoutSearch& search) {
  std::vector<PayoutCandidate> candidates;
  // A reference takes precedence: when one is given the window is not looked at, even if no line
  // holds the reference. With neither, the candidates stay empty and so does the answer.
  if (!search.reference.empty()) {
    KORVANTA_TRY(found, db::fetch_records<PayoutCandidate>(
                            ex, kPayoutCandidates, {company, contains_pattern(search.reference)}));
    candidates = std::move(found);
  } else if (search.window) {
    KORVANTA_TRY(found, db::fetch_records<PayoutCandidate>(
                            ex, kPayoutCandidatesInWindow,
                            {company, search.window->first, search.window->second}));
    candidates = std::move(found);
  }
  // 5 with three decimals is 0.005.
  const core::Decimal half_cent = *core::Decimal::from_scaled(5, 3);
  std::vector<PayoutLine> out;
  for (auto& c : candidates) {
    auto stored = core::Decimal::parse(c.amount);
    if (!stored) continue;
    // The subtraction is checked, so an amount too large to compare yields no difference and the
    // line is passed over instead of failing the search.
    auto difference = stored->checked_sub(search.amount);
    // Strictly less: for a payout of 100.00 a stored 100.004 matches and 100.005 does not. The
    // sign counts, so -100.00 does not match either.
    if (difference && difference->abs() < half_cent)
      out.push_back(PayoutLine{c.id, std::move(c.status), c.booked_transaction_id, std::move(c.date)});
  }
  return out;
}

core::Result<std::optional<PayoutLine>> payout_line(db::Executor& ex, std::string_view company,
                                                    std::int64_t id) {
  return db::fetch_record<PayoutLine>(ex, kPayoutLine, {company, id});
}

// False means that nothing was changed, because the line is not this company's, does not exist or
// is no longer unbooked.
core::Result<bool> propose_account(db::Executor& ex, std::string_view company,
                                   std::int64_t line_id, std::string_view account_id) {
  KORVANTA_TRY(changed,
               db::storage_result(ex.execute(kProposeAccount, {account_id, company, line_id})));
  return changed == 1;
}

// Opens no transaction of its own; the claim lasts only if the caller commits. On false the line
// was not claimed, and the caller decides what becomes of its booking.
core::Result<bool> claim_line(db::Executor& tx, std::string_view company, std::int64_t line_id,
                              std::int64_t transaction_id) {
  // Goes through the same guarded update as mark_booked's other callers, so a line cannot be taken
  // twice.
  return storage::mark_booked(tx, company, line_id, transaction_id);
}

}  // namespace korvanta::bank
