/*
 * Holds the plain structs that the booking routes' JSON bodies are read into, and a json::schema
 * specialisation for each, tying every JSON member name to a field. The structs carry no checks of
 * their own: dates, amounts and action words arrive as text, and the reading code must parse and
 * judge them before calling the booking service. Journal, Transaction and TransactionLine come
 * from their own headers and only get their JSON form here, so code that reads or writes them as
 * JSON needs this header in view before the first use of their schema.
 */
#pragma once
// The request records of the booking routes under /api/v1/journals and /api/v1/transactions,
// and the JSON declarations of the stored booking records (journal, booking, booking line) that
// those routes read as bodies. Every body here is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "journal/journal.h"
#include "journal/journal_enums_json.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta::journal {

// One simple purchase or sale of POST /journals/book-batch; amount and date are texts that the
// route parses itself.
struct BatchRow {
  std::string date;
  std::string journal_id;
  std::string description;
  std::string expense_account_id;
  std::string counter_account_id;
  std::string amount;
  // Holds whole numbers from 0 to 255 only. None and 0 are distinct states, so a reader must not
  // fold a missing rate into a stated rate of zero.
  std::optional<std::uint8_t> vat_rate;
  // Independent of vat_rate as far as the record goes: a rate without an account, or an account
  // without a rate, can arrive, and the combination has to be settled by the reader.
  std::optional<std::string> vat_account_id;
  // Free text that may be absent here, while QuickBookBody requires its kind; code shared by the
  // two must handle the missing case.
  std::optional<std::string> kind;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
};

// POST /journals/book-batch.
struct BatchBody {
  // May be absent, as in the other request bodies declared here, whereas the booking service takes
  // a plain company id; the caller must settle the company before it calls.
  std::optional<std::string> company_id;
  // Neither the vector nor its schema sets a minimum or maximum count, so an empty list is a
  // possible value.
  std::vector<BatchRow> items;
};

// One line of an imported entry; debit and credit are decimal texts.
struct ImportLine {
  std::string account_id;
  // Two optional texts instead of the single amount and side of a TransactionLine. The record can
  // hold both or neither, so a reader must decide those cases before it can fill amount and
  // debit_credit.
  std::optional<std::string> debit;
  std::optional<std::string> credit;
  std::optional<std::string> description;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
};

// One entry with its own lines. Unlike a Transaction it states no fiscal year or period, so these
// must be derived before the entry can pass as a booking.
struct ImportEntry {
  std::optional<std::string> journal_id;  // none or blank: MEMO
  std::string date;
  std::string description;
  std::vector<ImportLine> lines;
};

// POST /journals/import-entries.
struct ImportEntriesBody {
  // Stands for the whole body: an ImportEntry has no company of its own, so one request cannot
  // spread its entries over companies.
  std::optional<std::string> company_id;
  std::vector<ImportEntry> entries;
};

// POST /transactions/review.
struct ReviewBody {
  std::optional<std::string> company_id;
  // The 0 only gives the field a defined value before reading; the schema declares id as required.
  std::int64_t id = 0;
  std::string status;  // "open", "question" or "approved"; the route checks it
  std::optional<std::string> note;
};

// POST /transactions/reverse.
struct ReverseBody {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
  std::optional<std::string> reason;
};

// POST /transactions/quick-book: one purchase or sale from an amount including VAT.
struct QuickBookBody {
  std::optional<std::string> company_id;
  std::string kind;
  // The VAT is contained in this amount, not added to it; treating it as a net amount would count
  // the VAT twice.
  std::string amount_inc_vat;
  // Required here, so a purchase or sale at a zero rate says 0 explicitly, where a BatchRow can
  // leave the rate out.
  std::uint8_t vat_rate = 0;
  std::string date;
  std::optional<std::string> description;
  std::string category_account_id;
  std::string payment_account_id;
  std::optional<std::string> relation_id;
};

// POST /transactions/bulk: one review action over many bookings.
struct BulkBody {
  std::optional<std::string> company_id;
  // Keeps the order and any duplicates of the request: [7, 7] arrives as two elements, so an
  // action that must run once per booking has to allow for that.
  std::vector<std::int64_t> ids;
  std::string action;
  std::optional<std::string> note;
};

}  // namespace korvanta::journal

namespace korvanta {

// POST /journals and PUT /journals/update.
template <>
inline constexpr auto json::schema<journal::Journal> =
    json::record("Journal", json::req(&journal::Journal::company_id, "company_id"),
                 json::req(&journal::Journal::id, "id"),
                 json::req(&journal::Journal::description, "description"),
                 json::req(&journal::Journal::journal_type, "journal_type"));

// Each element of lines of a booking.
template <>
inline constexpr auto json::schema<journal::TransactionLine> =
    json::record("TransactionLine", json::req(&journal::TransactionLine::line_nr, "line_nr"),
                 json::req(&journal::TransactionLine::account_id, "account_id"),
                 json::opt(&journal::TransactionLine::doc_ref, "doc_ref"),
                 json::req(&journal::TransactionLine::effective_date, "effective_date"),
                 json::req(&journal::TransactionLine::description, "description"),
                 json::req(&journal::TransactionLine::amount, "amount"),
                 json::req(&journal::TransactionLine::debit_credit, "debit_credit"),
                 json::opt(&journal::TransactionLine::relation_id, "relation_id"),
                 json::opt(&journal::TransactionLine::invoice_ref, "invoice_ref"),
                 json::opt_tail(&journal::TransactionLine::base_amount, "base_amount").omit());

// POST /journals/book and PUT /transactions/update.
template <>
inline constexpr auto json::schema<journal::Transaction> =
    json::record("Transaction", json::req(&journal::Transaction::company_id, "company_id"),
                 json::req(&journal::Transaction::id, "id"),
                 json::req(&journal::Transaction::journal_id, "journal_id"),
                 json::req(&journal::Transaction::description, "description"),
                 json::req(&journal::Transaction::period_number, "period_number"),
                 json::req(&journal::Transaction::fiscal_year, "fiscal_year"),
                 json::req(&journal::Transaction::date, "date"),
                 json::req(&journal::Transaction::lines, "lines"),
                 json::opt_tail(&journal::Transaction::currency, "currency").omit(),
                 json::opt_tail(&journal::Transaction::exchange_rate, "exchange_rate").omit(),
                 json::opt_tail(&journal::Transaction::reverses_id, "reverses_id").omit());

// The quoted names are the wire format and the pointers the fields: renaming a field leaves the
// clients untouched, changing a quoted name breaks them.
template <>
inline constexpr auto json::schema<journal::BatchRow> =
    json::record("BatchRow", json::req(&journal::BatchRow::date, "date"),
                 json::req(&journal::BatchRow::journal_id, "journal_id"),
                 json::req(&journal::BatchRow::description, "description"),
                 json::req(&journal::BatchRow::expense_account_id, "expense_account_id"),
                 json::req(&journal::BatchRow::counter_account_id, "counter_account_id"),
                 json::req(&journal::BatchRow::amount, "amount"),
                 json::opt_tail(&journal::BatchRow::vat_rate, "vat_rate"),
                 json::opt_tail(&journal::BatchRow::vat_account_id, "vat_account_id"),
                 json::opt_tail(&journal::BatchRow::kind, "kind"),
                 json::opt_tail(&journal::BatchRow::relation_id, "relation_id"),
                 json::opt_tail(&journal::BatchRow::invoice_ref, "invoice_ref"));
// Follows the schema of BatchRow, its element type, because a specialisation must be declared
// before anything instantiates it.
template <>
inline constexpr auto json::schema<journal::BatchBody> =
    json::record("BatchBody", json::opt(&journal::BatchBody::company_id, "company_id"),
                 json::req(&journal::BatchBody::items, "items"));
// Only account_id is declared as required, so a line with no amount on either side is not refused
// by this declaration.
template <>
inline constexpr auto json::schema<journal::ImportLine> =
    json::record("ImportLine", json::req(&journal::ImportLine::account_id, "account_id"),
                 json::opt(&journal::ImportLine::debit, "debit"),
                 json::opt(&journal::ImportLine::credit, "credit"),
                 json::opt(&journal::ImportLine::description, "description"),
                 json::opt(&journal::ImportLine::relation_id, "relation_id"),
                 json::opt(&journal::ImportLine::invoice_ref, "invoice_ref"));
// Comes after ImportLine's schema for the same reason as BatchBody after BatchRow: lines is a
// vector of that type.
template <>
inline constexpr auto json::schema<journal::ImportEntry> =
    json::record("ImportEntry", json::opt(&journal::ImportEntry::journal_id, "journal_id"),
                 json::req(&journal::ImportEntry::date, "date"),
                 json::req(&journal::ImportEntry::description, "description"),
                 json::req(&journal::ImportEntry::lines, "lines"));
template <>
inline constexpr auto json::schema<journal::ImportEntriesBody> = json::record(
    "ImportEntriesBody", json::opt(&journal::ImportEntriesBody::company_id, "company_id"),
    json::req(&journal::ImportEntriesBody::entries, "entries"));
// Status is bound as an ordinary string, so any word passes the schema and the limit to the three
// statuses rests on the route.
template <>
inline constexpr auto json::schema<journal::ReviewBody> = json::record(
    "ReviewBody", json::opt(&journal::ReviewBody::company_id, "company_id"),
    json::req(&journal::ReviewBody::id, "id"), json::req(&journal::ReviewBody::status, "status"),
    json::opt(&journal::ReviewBody::note, "note"));
template <>
inline constexpr auto json::schema<journal::ReverseBody> =
    json::record("ReverseBody", json::opt(&journal::ReverseBody::company_id, "company_id"),
                 json::req(&journal::ReverseBody::id, "id"),
                 json::opt_tail(&journal::ReverseBody::reason, "reason"));
template <>
inline constexpr auto json::schema<journal::QuickBookBody> =
    json::record("QuickBookBody", json::opt(&journal::QuickBookBody::company_id, "company_id"),
                 json::req(&journal::QuickBookBody::kind, "kind"),
                 json::req(&journal::QuickBookBody::amount_inc_vat, "amount_inc_vat"),
                 json::req(&journal::QuickBookBody::vat_rate, "vat_rate"),
                 json::req(&journal::QuickBookBody::date, "date"),
                 json::opt(&journal::QuickBookBody::description, "description"),
                 json::req(&journal::QuickBookBody::category_account_id, "category_account_id"),
                 json::req(&journal::QuickBookBody::payment_account_id, "payment_account_id"),
                 json::opt(&journal::QuickBookBody::relation_id, "relation_id"));
// One action and one note cover all ids; bookings that need different notes take separate
// requests.
template <>
inline constexpr auto json::schema<journal::BulkBody> = json::record(
    "BulkBody", json::opt(&journal::BulkBody::company_id, "company_id"),
    json::req(&journal::BulkBody::ids, "ids"), json::req(&journal::BulkBody::action, "action"),
    json::opt(&journal::BulkBody::note, "note"));

}  // namespace korvanta
