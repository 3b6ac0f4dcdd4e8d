/*
 * Turns quick bookings, batch rows and import entries into Transaction values in memory, with no
 * database access. Quick bookings and batch rows each give two or three lines: the category or
 * expense account and any VAT on one side, the full amount on the other. Imports run in steps:
 * prepare_import checks and converts, import_accounts lists the accounts to look up, and
 * check_import_accounts takes the set of those found and adds the missing ones to the same error
 * list. Bad input comes back as a value, either none, an error text or an ImportError.
 */
#include "journal/entry_builders.h"

#include <fmt/format.h>

#include "core/text.h"

namespace korvanta::journal {
namespace {

// Tests without changing the value, so a text with outer spaces passes and is stored with them
// unless the caller trims it.
bool blank(std::string_view s) { return core::trim(s).empty(); }

// Date and description are copied from `tx` at the time of the call, so the header must be filled
// in first. Relation, invoice and document references are left for the caller to set.
TransactionLine make_line(std::int64_t nr, std::string account, core::Decimal amount,
                          DebitCredit side, const Transaction& tx) {
  TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = tx.date;
  l.description = tx.description;
  l.amount = amount;
  l.debit_credit = side;
  return l;
}

// The fiscal year and period are left to the store, which files the booking by its date in the
// company's own periods (journal::create_filed_transaction).
Transaction header(std::string_view company_id, std::string journal, std::string description,
                   core::Date date) {
  Transaction tx;
  tx.company_id = std::string(company_id);
  tx.journal_id = std::move(journal);
  tx.description = std::move(description);
  tx.date = date;
  return tx;
}

}  // namespace

std::optional<VatSplit> split_vat(const core::Decimal& gross, std::uint8_t rate) {
  if (rate == 0) return VatSplit{core::Decimal{0}, gross};
  const core::Decimal r{static_cast<int>(rate)};
  // Multiplying before dividing leaves the division as the one inexact step: 100 at 21% is 2100 ÷
  // 121 = 17.355…, so 17.36. The price is that a very large gross can overflow here although its
  // VAT would fit.
  auto product = gross.checked_mul(r);
  if (!product) return std::nullopt;
  auto vat = product->checked_div(core::Decimal{100 + static_cast<int>(rate)});
  if (!vat) return std::nullopt;
  core::Decimal v = vat->round(2);
  // The net is taken from the rounded VAT instead of being calculated on its own, so 100 splits
  // into 17.36 and 82.64.
  auto net = gross.checked_sub(v);
  if (!net) return std::nullopt;
  return VatSplit{v, net->round(2)};
}

// The split is used as given, not recalculated. For 121.00 with 21.00 VAT, an income debits the
// payment account 121.00 and credits category 100.00 and VAT 21.00; an expense debits category and
// VAT and credits the payment account.
Transaction quick_book_transaction(const QuickBookInput& in) {
  Transaction tx = header(in.company_id, in.income ? "VERKOOP" : "INKOOP",
                          in.description.value_or(in.income ? "Inkomst" : "Uitgave"), in.date);
  // Zero VAT gives no line even when an account is known, so no line of 0 is booked.
  const bool vat_line = in.vat_account && in.split.vat > core::Decimal{0};
  // VAT without an account to hold it stays in the category amount. With the net there, 100.00
  // would stand against 121.00 and the booking would not balance.
  const core::Decimal category =
      (in.split.vat > core::Decimal{0} && !in.vat_account) ? in.gross : in.split.net;
  std::int64_t nr = 1;
  // The counter is captured by reference, so the order of the calls below sets the line numbers.
  auto push = [&](const std::string& account, const core::Decimal& amount, DebitCredit side) {
    auto l = make_line(nr++, account, amount, side, tx);
    l.relation_id = in.relation_id;
    tx.lines.push_back(std::move(l));
  };
  if (in.income) {
    push(in.payment_account_id, in.gross, DebitCredit::Debit);
    push(in.category_account_id, category, DebitCredit::Credit);
    if (vat_line) push(*in.vat_account, in.split.vat, DebitCredit::Credit);
  } else {
    push(in.category_account_id, category, DebitCredit::Debit);
    if (vat_line) push(*in.vat_account, in.split.vat, DebitCredit::Debit);
    push(in.payment_account_id, in.gross, DebitCredit::Credit);
  }
  return tx;
}

// The checks run in a fixed order and the first fault ends the row, so a row with a bad date and a
// bad amount reports the date.
std::expected<Transaction, std::string> batch_row_to_transaction(std::string_view company_id,
                                                                 const BatchRow& row) {
  auto date = core::Date::parse(row.date);
  if (!date) return std::unexpected(fmt::format("invalid date '{}': {}", row.date, date.error()));
  auto amount = core::Decimal::parse(row.amount);
  if (!amount)
    return std::unexpected(fmt::format("invalid amount '{}': {}", row.amount, amount.error()));
  // The direction of a booking lies in its debit and credit sides, so zero and negative amounts
  // are refused.
  if (!(*amount > core::Decimal{0})) return std::unexpected(std::string("amount must be positive"));
  if (blank(row.journal_id)) return std::unexpected(std::string("journal_id required"));
  if (blank(row.expense_account_id)) return std::unexpected(std::string("expense_account_id required"));
  if (blank(row.counter_account_id)) return std::unexpected(std::string("counter_account_id required"));
  // A missing rate and a rate of 0 mean the same: no VAT line, and no VAT account required.
  const std::uint8_t rate = row.vat_rate.value_or(0);
  if (rate > 0 && (!row.vat_account_id || blank(*row.vat_account_id)))
    return std::unexpected(std::string("vat_account_id required when vat_rate is set"));

  // Letter case is ignored but spaces are not: "VERKOOP" is a sale, while "sales " and unknown
  // kinds count as purchases.
  const std::string kind = core::ascii_lower(row.kind.value_or("purchase"));
  const bool sale = kind == "sales" || kind == "verkoop";
  const DebitCredit account_side = sale ? DebitCredit::Credit : DebitCredit::Debit;
  const DebitCredit counter_side = sale ? DebitCredit::Debit : DebitCredit::Credit;

  core::Decimal vat{0};
  core::Decimal net = *amount;
  if (rate > 0) {
    // A product that overflows passes through as none, so both steps end in the same error text.
    auto product = amount->checked_mul(core::Decimal{static_cast<int>(rate)});
    auto quotient = product ? product->checked_div(core::Decimal{100 + static_cast<int>(rate)}) : std::nullopt;
    if (!quotient) return std::unexpected(std::string("amount too large for the VAT calculation"));
    vat = quotient->round(2);
    auto rest = amount->checked_sub(vat);
    if (!rest) return std::unexpected(std::string("amount too large for the VAT calculation"));
    net = *rest;  // not rounded again: net plus VAT is exactly the amount
  }

  Transaction tx = header(company_id, row.journal_id, row.description, *date);
  std::int64_t nr = 1;
  // Unlike the quick booking, each line gets its own description. The invoice reference goes on
  // all lines, the document reference just where `doc_ref` is set, which leaves out the VAT line.
  auto push = [&](std::string account, const core::Decimal& value, DebitCredit side,
                  std::string description, bool doc_ref) {
    auto l = make_line(nr++, std::move(account), value, side, tx);
    l.description = std::move(description);
    l.relation_id = row.relation_id;
    l.invoice_ref = row.invoice_ref;
    if (doc_ref) l.doc_ref = row.invoice_ref;
    tx.lines.push_back(std::move(l));
  };
  push(row.expense_account_id, net, account_side, row.description, true);
  // The account can be dereferenced here because a positive rate without one was refused above.
  if (rate > 0)
    push(core::trim(*row.vat_account_id), vat, account_side, fmt::format("BTW {}%", rate), false);
  push(row.counter_account_id, *amount, counter_side, row.description, true);
  return tx;
}

// An entry is converted whole or not at all. A bad date or a lack of lines ends it at once,
// whereas line faults are collected, one per line, so the sender sees them together.
PreparedImport prepare_import(std::string_view company_id, const std::vector<ImportEntry>& entries) {
  PreparedImport p;
  // An empty request is itself a fault, reported at index 0 although there is no such entry.
  if (entries.empty()) {
    p.errors.push_back({0, std::nullopt, "no entries provided"});
    return p;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto date = core::Date::parse(e.date);
    if (!date) {
      p.errors.push_back({i, std::nullopt, fmt::format("invalid date '{}': {}", e.date, date.error())});
      continue;
    }
    const std::string journal = e.journal_id && !blank(*e.journal_id) ? *e.journal_id : "MEMO";
    if (e.lines.empty()) {
      p.errors.push_back({i, std::nullopt, "entry has no lines"});
      continue;
    }
    Transaction tx = header(company_id, journal, e.description, *date);
    core::Decimal debit_total{0};
    core::Decimal credit_total{0};
    bool line_failed = false;
    for (std::size_t j = 0; j < e.lines.size(); ++j) {
      const auto& l = e.lines[j];
      // Records the fault with both positions and marks the entry as failed; the caller still has
      // to `continue` to the next line.
      auto fault = [&](std::string text) {
        p.errors.push_back({i, j, std::move(text)});
        line_failed = true;
      };
      std::string account = core::trim(l.account_id);
      if (account.empty()) {
        fault("account_id required");
        continue;
      }
      // An absent side counts as 0, but an empty text is not absent: it fails to parse and is
      // reported.
      auto debit = core::Decimal::parse(l.debit.value_or("0"));
      if (!debit) {
        fault(fmt::format("invalid debit '{}': {}", l.debit.value_or(""), debit.error()));
        continue;
      }
      auto credit = core::Decimal::parse(l.credit.value_or("0"));
      if (!credit) {
        fault(fmt::format("invalid credit '{}': {}", l.credit.value_or(""), credit.error()));
        continue;
      }
      const bool d = *debit > core::Decimal{0};
      const bool c = *credit > core::Decimal{0};
      // Equal flags mean that both sides are positive or neither is, such as 1 and 1, or absent
      // and 0.
      if (d == c) {
        fault("exactly one of debit/credit must be positive");
        continue;
      }
      // Totals beyond the decimal range cannot balance: the entry is refused as unbalanced.
      auto& total = d ? debit_total : credit_total;
      auto sum = total.checked_add(d ? *debit : *credit);
      if (!sum) {
        fault("amount too large");
        continue;
      }
      total = *sum;
      TransactionLine line;
      // A failed line drops its whole entry, so a kept entry has lines numbered 1, 2, 3 without
      // gaps, and its positions in `tx.lines` match those in the request. check_import_accounts
      // relies on that for its line index.
      line.line_nr = static_cast<std::int64_t>(j + 1);
      line.account_id = std::move(account);
      line.effective_date = *date;
      line.description = l.description && !blank(*l.description) ? *l.description : e.description;
      line.amount = d ? *debit : *credit;
      line.debit_credit = d ? DebitCredit::Debit : DebitCredit::Credit;
      line.relation_id = l.relation_id;
      line.invoice_ref = l.invoice_ref;
      tx.lines.push_back(std::move(line));
    }
    // The totals lack the failed lines, so comparing them would add a misleading balance fault.
    if (line_failed) continue;
    if (debit_total != credit_total) {
      p.errors.push_back({i, std::nullopt,
                          fmt::format("entry does not balance: debit {} \u2260 credit {}",
                                      debit_total.to_string(), credit_total.to_string())});
      continue;
    }
    p.entries.emplace_back(i, std::move(tx));
  }
  return p;
}

// The set just detects repeats; the vector keeps the order, which an unordered set would lose.
std::vector<std::string> import_accounts(const PreparedImport& p) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& [i, tx] : p.entries)
    for (const auto& l : tx.lines)
      if (seen.insert(l.account_id).second) out.push_back(l.account_id);
  return out;
}

// Faulty entries stay in `entries`, so the caller has to look at `errors` before storing anything.
// An account missing on three lines gives three faults.
void check_import_accounts(PreparedImport& p, const std::unordered_set<std::string>& existing) {
  for (const auto& [i, tx] : p.entries)
    for (std::size_t j = 0; j < tx.lines.size(); ++j)
      if (!existing.contains(tx.lines[j].account_id))
        p.errors.push_back({i, j, fmt::format("account '{}' does not exist", tx.lines[j].account_id)});
}

}  // namespace korvanta::journal
