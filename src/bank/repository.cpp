/*
 * Reads the inputs of a statement import from the database, writes parsed statement lines to the
 * staging table and keeps the CSV profiles. The SQL texts come first, then the row schemas that
 * tie column names to record members, then the functions that join the two through the db fetch
 * helpers. Profiles and match rules go straight from row to record, while templates and open items
 * pass through a private row type because their JSON is parsed and their sums are worked out here.
 * Nothing is kept between calls; stage_lines alone opens a write scope of its own.
 */
#include "bank/repository.h"

#include <charconv>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/text.h"
#include "db/fetch.h"
#include "json/reader.h"
#include "relations/relation.h"

namespace korvanta::bank::storage {
namespace {

// Selects the same columns as kProfiles, since both results are read through the one BankProfile
// schema. A column added to that schema has to be added to both texts.
constexpr std::string_view kProfile =
    "SELECT id, name, description, delimiter, has_header, date_column, date_format, "
    "amount_column, description_column, counterparty_name_column, counterparty_iban_column, "
    "reference_column, amount_is_signed, credit_debit_column, is_builtin FROM bank_profiles "
    "WHERE id = ?1";

// Ascending order puts a rule of priority 10 before one of priority 20. confidence_override has no
// member entry in the schema, but read_confidence fetches it by name, so it has to stay in the
// list.
constexpr std::string_view kMatchRules =
    "SELECT id, name, priority, counterparty_iban_pattern, counterparty_name_pattern, "
    "description_pattern, amount_min, amount_max, direction, target_account_id, "
    "target_relation_id, confidence_override, match_mode FROM bank_match_rules WHERE company_id "
    "= ?1 AND enabled = 1 ORDER BY priority ASC";

// One condition is enough: a template with only an IBAN is read with no name condition, and the
// reverse. Templates with neither are left out here, before their JSON is parsed.
constexpr std::string_view kTemplates =
    "SELECT match_iban, match_name_contains, lines, relation_id FROM booking_templates WHERE "
    "company_id = ?1 AND (match_iban IS NOT NULL OR match_name_contains IS NOT NULL)";

// The invoices a payment may settle: posted bookings only, as the open items list them.
constexpr std::string_view kOpenItemLines =
    "SELECT tl.relation_id, tl.invoice_ref, tl.account_id, tl.debit_credit, "
    "COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl JOIN "
    "ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id JOIN "
    "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id LEFT JOIN "
    "journals j ON j.company_id = tl.company_id AND j.id = t.journal_id WHERE tl.company_id = ?1 "
    "AND (la.id LIKE '13%' OR la.id LIKE '16%') AND tl.invoice_ref IS NOT NULL AND "
    "tl.invoice_ref <> '' AND tl.relation_id IS NOT NULL AND t.is_posted = 1 AND "
    "t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening')";

// OR IGNORE lets a repeated upload run through: a line whose hash is already staged adds no row
// and raises no error, and the change count of 0 keeps it out of the total.
constexpr std::string_view kStage =
    "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
    "description, counterparty_name, counterparty_iban, bank_account_iban, "
    "suggested_account_id, suggested_relation_id, suggested_invoice_ref, dedup_hash) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// is_builtin is 1 or 0, so descending order puts the built-in profiles on top.
constexpr std::string_view kProfiles =
    "SELECT id, name, description, delimiter, has_header, date_column, date_format, "
    "amount_column, description_column, counterparty_name_column, counterparty_iban_column, "
    "reference_column, amount_is_signed, credit_debit_column, is_builtin FROM bank_profiles "
    "ORDER BY is_builtin DESC, name";
// is_builtin is the literal 0 and not a parameter, so a request body cannot mark a profile as
// built in. The other fourteen columns take ?1 to ?14 in the order save_profile lists its values.
constexpr std::string_view kSaveProfile =
    "INSERT OR REPLACE INTO bank_profiles (id, name, description, delimiter, has_header, "
    "date_column, date_format, amount_column, description_column, counterparty_name_column, "
    "counterparty_iban_column, reference_column, amount_is_signed, credit_debit_column, "
    "is_builtin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,0)";
constexpr std::string_view kProfileBuiltin = "SELECT is_builtin FROM bank_profiles WHERE id = ?1";
constexpr std::string_view kDeleteProfile = "DELETE FROM bank_profiles WHERE id = ?1";

// A template as stored, with `lines` still JSON text; template_match_rule turns it into a rule or
// drops it.
struct TemplateRow {
  std::optional<std::string> match_iban, match_name_contains;
  std::string lines;
  std::optional<std::string> relation_id;
};

// One booking line before summing. The amount stays text here so that load_open_items decides what
// an unreadable one counts for; it is optional because both amount columns may be NULL.
struct OpenItemLine {
  std::string relation_id, invoice_ref, account_id, debit_credit;
  std::optional<std::string> amount;
};

struct BuiltinFlag {
  bool is_builtin = false;
};

// A confidence that is no number counts as the default 0.95.
core::Status read_confidence(const db::Row& row, MatchRule& rule) {
  // A failed read and a NULL both end up as the empty text, which takes the default below.
  auto stored = row.opt_text("confidence_override");
  const std::string text = stored && *stored ? **stored : std::string();
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "0.80" gives 0.8, while "0.8x" or "0,80" stops early and
  // gives 0.95, as does a leading space, which from_chars does not skip.
  rule.confidence = ec == std::errc() && end == text.data() + text.size() && !text.empty()
                        ? value
                        : 0.95f;
  // Success in every case, so an unreadable confidence does not make the rule's row fail.
  return {};
}

}  // namespace
}  // namespace korvanta::bank::storage

namespace korvanta {
// The specialisations stand in namespace korvanta, outside bank::storage, and above the functions
// that fetch with them: C++ requires an explicit specialisation to be declared before its first
// use.
template <>
inline constexpr auto db::row_schema<bank::BankProfile> = db::row(
    db::req(&bank::BankProfile::id, "id"), db::req(&bank::BankProfile::name, "name"),
    db::opt(&bank::BankProfile::description, "description"),
    db::req(&bank::BankProfile::delimiter, "delimiter"),
    db::req(&bank::BankProfile::has_header, "has_header"),
    db::req(&bank::BankProfile::date_column, "date_column"),
    db::req(&bank::BankProfile::date_format, "date_format"),
    db::req(&bank::BankProfile::amount_column, "amount_column"),
    db::req(&bank::BankProfile::description_column, "description_column"),
    db::opt(&bank::BankProfile::counterparty_name_column, "counterparty_name_column"),
    db::opt(&bank::BankProfile::counterparty_iban_column, "counterparty_iban_column"),
    db::opt(&bank::BankProfile::reference_column, "reference_column"),
    db::req(&bank::BankProfile::amount_is_signed, "amount_is_signed"),
    db::opt(&bank::BankProfile::credit_debit_column, "credit_debit_column"),
    db::req(&bank::BankProfile::is_builtin, "is_builtin"));

template <>
inline constexpr auto db::row_schema<bank::MatchRule> = db::row(
    db::req(&bank::MatchRule::id, "id"), db::req(&bank::MatchRule::name, "name"),
    db::req(&bank::MatchRule::priority, "priority"),
    db::opt(&bank::MatchRule::counterparty_iban_pattern, "counterparty_iban_pattern"),
    db::opt(&bank::MatchRule::counterparty_name_pattern, "counterparty_name_pattern"),
    db::opt(&bank::MatchRule::description_pattern, "description_pattern"),
    // A bound that is no decimal drops that bound.
    db::tolerant(&bank::MatchRule::amount_min, "amount_min"),
    db::tolerant(&bank::MatchRule::amount_max, "amount_max"),
    db::req(&bank::MatchRule::direction, "direction"),
    db::req(&bank::MatchRule::target_account_id, "target_account_id"),
    db::opt(&bank::MatchRule::target_relation_id, "target_relation_id"),
    db::custom(&bank::storage::read_confidence),
    db::req(&bank::MatchRule::match_mode, "match_mode"));

template <>
inline constexpr auto db::row_schema<bank::storage::TemplateRow> = db::row(
    db::opt(&bank::storage::TemplateRow::match_iban, "match_iban"),
    db::opt(&bank::storage::TemplateRow::match_name_contains, "match_name_contains"),
    db::req(&bank::storage::TemplateRow::lines, "lines"),
    db::opt(&bank::storage::TemplateRow::relation_id, "relation_id"));

// The names are those of the select list; "amount" is the alias given to the COALESCE of base
// amount and amount.
template <>
inline constexpr auto db::row_schema<bank::storage::OpenItemLine> = db::row(
    db::req(&bank::storage::OpenItemLine::relation_id, "relation_id"),
    db::req(&bank::storage::OpenItemLine::invoice_ref, "invoice_ref"),
    db::req(&bank::storage::OpenItemLine::account_id, "account_id"),
    db::req(&bank::storage::OpenItemLine::debit_credit, "debit_credit"),
    db::opt(&bank::storage::OpenItemLine::amount, "amount"));

template <>
inline constexpr auto db::row_schema<bank::storage::BuiltinFlag> =
    db::row(db::req(&bank::storage::BuiltinFlag::is_builtin, "is_builtin"));
}  // namespace korvanta

namespace korvanta::bank::storage {

core::Result<std::optional<BankProfile>> load_profile(db::Executor& ex, std::string_view id) {
  return db::fetch_record<BankProfile>(ex, kProfile, {id});
}

core::Result<std::vector<MatchRule>> load_match_rules(db::Executor& ex, std::string_view company) {
  return db::fetch_records<MatchRule>(ex, kMatchRules, {company});
}

namespace {

// The account_id of the first line of a template's stored lines: none unless the whole text is
// well-formed JSON, an array whose first element is an object with a non-empty account_id
// string. A member given twice counts with its last value.
std::optional<std::string> first_line_account(std::string_view lines) {
  // Only the first element can supply the account, yet the reader goes through the whole text,
  // because broken JSON further on must also give none. For
  // [{"account_id":"4300"},{"account_id":"1100"}] the answer is 4300.
  json::Reader r(lines);
  std::optional<std::string> account;
  bool first_is_object = false;
  bool first = true, has = false;
  if (r.peek() != '[' || !r.begin_sequence({})) return std::nullopt;
  for (std::size_t i = 0;; ++i) {
    if (!r.next_element(first, has)) return std::nullopt;
    if (!has) break;
    // Later elements, and a first one that is no object, are skipped but still parsed. In the
    // second case first_is_object stays false and the result is none.
    if (i > 0 || r.peek() != '{') {
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    first_is_object = true;
    if (!r.begin_object()) return std::nullopt;
    bool first_key = true, has_key = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first_key, has_key, key)) return std::nullopt;
      if (!has_key) break;
      const bool is_account = key == "account_id";
      if (!r.read_colon()) return std::nullopt;
      if (is_account && r.peek() == '"') {
        std::string v;
        if (!r.read_text(v)) return std::nullopt;
        account = std::move(v);
      } else {
        // A later account_id that is no string cancels an earlier one: "4300" followed by null
        // leaves no account.
        if (is_account) account.reset();
        if (!r.skip_value()) return std::nullopt;
      }
    }
  }
  r.end_sequence();
  // at_end rejects text after the closing bracket; the other tests cover an empty array, a first
  // element that is no object, and a missing or empty account_id.
  if (!r.at_end() || !first_is_object || !account || account->empty()) return std::nullopt;
  return account;
}

}  // namespace

// The three optional texts share one type, so swapped arguments would still compile; keep the
// order name, IBAN, relation here and in the callers.
std::optional<TemplateMatchRule> template_match_rule(std::string_view lines,
                                                     std::optional<std::string> match_name_contains,
                                                     std::optional<std::string> match_iban,
                                                     std::optional<std::string> relation_id) {
  auto account = first_line_account(lines);
  if (!account) return std::nullopt;
  return TemplateMatchRule{std::move(*account), std::move(match_name_contains),
                           std::move(match_iban), std::move(relation_id)};
}

core::Result<std::vector<TemplateMatchRule>> load_template_match_rules(db::Executor& ex,
                                                                       std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<TemplateRow>(ex, kTemplates, {company}));
  std::vector<TemplateMatchRule> rules;
  // A template without a usable account is passed over and the load goes on. The rows are not
  // const, so their texts can be moved into the rule.
  for (auto& r : rows)
    if (auto rule = template_match_rule(r.lines, std::move(r.match_name_contains),
                                        std::move(r.match_iban), std::move(r.relation_id)))
      rules.push_back(std::move(*rule));
  return rules;
}

core::Result<std::vector<OpenItem>> load_open_items(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(lines, db::fetch_records<OpenItemLine>(ex, kOpenItemLines, {company}));
  struct Sums {
    core::Decimal debit, credit;
  };
  // Kept in first-seen order, so the list is the same for the same books.
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
  // Each group points at its first line inside `lines`, which must therefore stay alive and
  // unchanged until the items are built.
  std::vector<std::pair<const OpenItemLine*, Sums>> groups;
  for (const auto& l : lines) {
    auto key = std::make_tuple(l.relation_id, l.invoice_ref, l.account_id);
    // The map stores the group's position: a new key gets the current size, which is exactly where
    // the next statement appends it. A known key keeps its old position.
    auto [it, added] = index.emplace(std::move(key), groups.size());
    if (added) groups.push_back({&l, Sums{}});
    auto& sums = groups[it->second].second;
    auto amount = core::Decimal::parse(core::trim(l.amount.value_or("")));
    // A missing or unreadable amount counts as zero, so the line still forms its group but does
    // not move the balance.
    const core::Decimal value = amount ? *amount : core::Decimal(0);
    if (l.debit_credit == "Debit") sums.debit += value;
    else if (l.debit_credit == "Credit") sums.credit += value;
  }
  // One unit at two decimals, 0.01. A balance of exactly 0.01 is listed, one of 0.005 counts as
  // settled.
  const core::Decimal tolerance = *core::Decimal::from_scaled(1, 2);
  std::vector<OpenItem> items;
  for (const auto& [line, sums] : groups) {
    // Debit 121.00 and credit 100.00 give an item of 21.00 open on the debit side; a lone credit
    // of 50.00 gives -50.00, listed as 50.00 with the flag false.
    const core::Decimal balance = sums.debit - sums.credit;
    if (balance.abs() >= tolerance)
      items.push_back({line->relation_id, line->invoice_ref, balance.abs(), line->account_id,
                       !balance.is_negative()});
  }
  return items;
}

std::vector<RelationCandidate> relation_candidates(
    const std::vector<relations::Relation>& relations) {
  std::vector<RelationCandidate> out;
  out.reserve(relations.size());
  for (const auto& r : relations) {
    // A relation without bank accounts stays a candidate, with an empty list.
    RelationCandidate c{r.id, r.name, {}};
    for (const auto& a : r.bank_accounts) c.account_numbers.push_back(a.account_nr);
    out.push_back(std::move(c));
  }
  return out;
}

core::Result<std::int64_t> stage_lines(db::Executor& ex, std::string_view company,
                                       const BankStatementFile& file) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // Two equal lines of one upload (two card payments of one day) are both lines of the
  // statement: the n-th occurrence of the same texts hashes them with "|n" appended.
  std::unordered_map<std::string, int> seen;
  std::int64_t added = 0;
  for (const auto& statement : file.statements) {
    for (const auto& e : statement.entries) {
      const std::string date = e.date.to_string();
      const std::string amount = e.amount.to_string();
      const std::string_view side = side_text(e.credit_debit);
      std::string hash = dedup_hash(company, date, amount, side, e.description);
      // Counted under the hash without suffix, across all statements of the file. Two equal lines
      // described "Card" are hashed as "Card" and "Card|2"; the same file uploaded again yields
      // the same two hashes and adds nothing.
      const int n = ++seen[hash];
      if (n > 1)
        hash = dedup_hash(company, date, amount, side, e.description + "|" + std::to_string(n));
      // The row keeps the plain description; the suffix goes into the hash alone. The values
      // follow ?1 to ?12 of kStage.
      KORVANTA_TRY(changed,
                   db::storage_result(tx->execute(
                       kStage, {company, date, amount, side, e.description, e.counterparty_name,
                                e.counterparty_iban, statement.account_iban, e.matched_account_id,
                                e.matched_relation_id, e.matched_invoice_ref, hash})));
      added += changed;
    }
  }
  // The only commit, after the last line: an insert that fails returns before it, and no count is
  // answered.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return added;
}

core::Result<std::vector<BankProfile>> list_profiles(db::Executor& ex) {
  return db::fetch_records<BankProfile>(ex, kProfiles);
}

core::Status save_profile(db::Executor& ex, const SaveProfileBody& p) {
  return db::run(ex, kSaveProfile,
                 {p.id, p.name, p.description, p.delimiter, p.has_header, p.date_column,
                  p.date_format, p.amount_column, p.description_column,
                  p.counterparty_name_column, p.counterparty_iban_column, p.reference_column,
                  p.amount_is_signed, p.credit_debit_column});
}

// An unknown id answers false, just like a profile that is not built in; only a failed read is an
// error.
core::Result<bool> profile_is_builtin(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::fetch_record<BuiltinFlag>(ex, kProfileBuiltin, {id}));
  return row && row->is_builtin;
}

// Does not look at is_builtin itself. The route handler asks profile_is_builtin first and refuses
// built-in profiles, and any other caller has to do the same.
core::Status delete_profile(db::Executor& ex, std::string_view id) {
  return db::run(ex, kDeleteProfile, {id});
}

}  // namespace korvanta::bank::storage
