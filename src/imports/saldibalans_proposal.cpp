/*
 * Turns the account rows of a parsed sheet into at most two journal entries, one per amount
 * column. build_proposal settles the configuration into an EntrySpec for each, and make_entry
 * turns the amounts of the chosen column into debit and credit lines and closes any difference on
 * a counter-account. Both entries append to the same Proposal, whose warnings begin with those of
 * the sheet.
 */
#include "imports/saldibalans_proposal.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/decimal.h"
#include "core/text.h"

namespace korvanta::imports {
namespace {

// A text of only white space counts as not given, so the fallback applies.
bool has_content(const std::optional<std::string>& s) { return s && !core::trim(*s).empty(); }

// The settled choices for one entry. make_entry dereferences source unchecked, so it must be
// filled before the call.
struct EntrySpec {
  std::optional<std::uint64_t> source;
  std::string date, description, counter_account, label;
};

// The amount of the row in the found column the source column names, in the order the
// reader's columns are compared.
const std::optional<std::string>* selected(const AccountRow& row, const ColumnMapping& cols,
                                           std::uint64_t source) {
  // An override can point only to one of the found columns: with vjp found at 5, source 5 books
  // the vjp amounts even for the correctie entry, and a source matching no found column gives
  // null.
  if (cols.correctie_begin_col && *cols.correctie_begin_col == source) return &row.correctie_begin;
  if (cols.vjp_col && *cols.vjp_col == source) return &row.vjp;
  if (cols.interne_col && *cols.interne_col == source) return &row.interne;
  if (cols.jaarrekening_col && *cols.jaarrekening_col == source) return &row.jaarrekening;
  return nullptr;
}

void make_entry(const ParsedSheet& sheet, const EntrySpec& spec, const std::string& journal,
                Proposal& out) {
  ProposedEntry entry{journal, spec.date, spec.description, {}};
  // Debits minus credits so far: amounts of 100.00 and -60.00 leave 40.00.
  core::Decimal delta{0};
  for (const auto& row : sheet.rows) {
    const auto* amount_text = selected(row, sheet.columns, *spec.source);
    if (amount_text == nullptr) return;  // the column selects nothing: no entry
    if (!*amount_text) continue;
    auto amount = core::Decimal::parse(**amount_text);
    // Empty, unreadable and zero amounts give no line.
    if (!amount || amount->is_zero()) continue;
    auto sum = delta.checked_add(*amount);
    if (!sum) continue;  // beyond the decimal range: such an amount cannot be booked either
    delta = *sum;
    ProposedLine line{row.account_id, std::nullopt, std::nullopt,
                      fmt::format("{} ({})", spec.description, row.description)};
    if (amount->is_negative()) line.credit = amount->abs().to_string();
    else line.debit = amount->to_string();
    entry.lines.push_back(std::move(line));
  }
  // A column without a bookable amount leaves no entry and no warning.
  if (entry.lines.empty()) return;
  if (!delta.is_zero()) {
    bool counter_present = std::any_of(entry.lines.begin(), entry.lines.end(), [&](const ProposedLine& l) {
      return l.account_id == spec.counter_account;
    });
    // No closing line is added when the counter-account already has one; the entry is still
    // proposed, out of balance, with a warning.
    if (counter_present) {
      out.warnings.push_back(fmt::format(
          "Kolom '{}' is niet in balans (delta: {}) ondanks dat sluitrekening {} al voorkomt — "
          "controleer de bron.",
          spec.label, delta.to_string(), spec.counter_account));
    } else {
      ProposedLine closing{spec.counter_account, std::nullopt, std::nullopt,
                           spec.description + " (sluitpost)"};
      // The closing line takes the side opposite to the difference: a delta of 40.00 is credited,
      // one of -25.00 is debited as 25.00.
      if (delta.is_negative()) closing.debit = delta.abs().to_string();
      else closing.credit = delta.to_string();
      entry.lines.push_back(std::move(closing));
      out.warnings.push_back(
          fmt::format("Kolom '{}' had een delta van {}; automatisch sluitpost toegevoegd op {}.",
                      spec.label, delta.to_string(), spec.counter_account));
    }
  }
  out.entries.push_back(std::move(entry));
}

}  // namespace

Proposal build_proposal(const ParsedSheet& sheet, const journal::ProposalConfig& config,
                        const std::string& first_day, const std::string& last_day) {
  Proposal out;
  out.warnings = sheet.warnings;
  const std::string year = std::to_string(config.fiscal_year);
  const std::string journal = has_content(config.journal_id) ? *config.journal_id : "MEMO";
  auto date_or = [](const std::optional<std::string>& d, std::string fallback) {
    return d && !d->empty() ? *d : fallback;
  };
  auto account_or = [](const std::optional<std::string>& a, const char* fallback) {
    return has_content(a) ? *a : std::string(fallback);
  };
  // An override wins over the found column. With neither, the source stays empty and the entry is
  // skipped below.
  auto source = [](std::optional<std::uint64_t> override_col, std::optional<std::uint32_t> found) {
    return override_col ? override_col : (found ? std::optional<std::uint64_t>(*found) : std::nullopt);
  };
  EntrySpec correctie{source(config.correctie_col_override, sheet.columns.correctie_begin_col),
                      date_or(config.date_correctie, first_day),
                      "Correctie beginbalans " + year,
                      account_or(config.tegen_rek_correctie, "99997"), "correctie beginbalans"};
  EntrySpec vjp{source(config.vjp_col_override, sheet.columns.vjp_col),
                date_or(config.date_vjp, last_day), "VJP's " + year,
                account_or(config.tegen_rek_vjp, "99998"), "vjp's"};
  // The source test must come before make_entry. The correctie entry precedes the vjp entry in the
  // proposal.
  if (correctie.source && config.include_correctie) make_entry(sheet, correctie, journal, out);
  if (vjp.source && config.include_vjp) make_entry(sheet, vjp, journal, out);
  return out;
}

}  // namespace korvanta::imports
