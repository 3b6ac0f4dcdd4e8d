/*
 * Turns database rows into domain records, converts enumerations to and from their stored texts,
 * and works out page offsets. A row reader pulls columns by name through two families of helpers:
 * the strict ones turn a column failure into an error that ends the read, the tolerant ones turn
 * it into an absent value. Texts that need further meaning (decimals, dates, enumerations) are
 * then parsed, and a text that does not parse in a required column becomes a Storage error as
 * well. A reader stops at its first error, so the order of its reads decides which problem is
 * reported, and no half-filled record is returned. The only shared state is the constant name
 * tables.
 */
#include "db/records.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "core/text.h"

namespace korvanta::db::records {

namespace {

// The position of a text in these tables is the numeric value of its enumerator, so the order must
// match the enum declaration in the header. Swapping two entries would still compile but would
// read and write the wrong variant.
constexpr std::array<std::string_view, 2> kDebitCredit{"Debit", "Credit"};
constexpr std::array<std::string_view, 2> kAccountType{"Balance", "ProfitLoss"};
// A new journal type needs an enumerator, a text at the same position and a larger array size. If
// only the size grew, the last entry would be an empty text, and an empty column would then match
// it.
constexpr std::array<std::string_view, 6> kJournalType{"Opening", "Purchase", "Sales",
                                                       "Bank",    "Cash",     "Memorial"};
constexpr std::array<std::string_view, 2> kPeriodStatus{"Open", "Closed"};

// Linear search whose index is cast straight to the enum: "Sales" is found at index 2 of the
// journal table and gives JournalType::Sales. E cannot be deduced, so callers name it, and must
// pair it with its own table.
template <class E, std::size_t N>
std::optional<E> from_table(const std::array<std::string_view, N>& names, std::string_view s) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

core::DomainError storage(std::string text) { return core::DomainError::storage(std::move(text)); }

// Required and optional columns: a break of the schema's invariant becomes a Storage error.
core::Result<std::string> req_text(const db::Row& row, std::string_view name) {
  return storage_result(row.text(name));
}

// For columns where NULL is a legitimate value: it comes back as an empty optional inside a
// successful result, while a failed read is still an error.
core::Result<std::optional<std::string>> opt_text(const db::Row& row, std::string_view name) {
  return storage_result(row.opt_text(name));
}

core::Result<std::int64_t> req_i64(const db::Row& row, std::string_view name) {
  return storage_result(row.i64(name));
}

// Tolerant columns (added by later schema scripts): NULL, a missing column or a value of
// another storage class read as absent.
std::optional<std::string> tolerant_text(const db::Row& row, std::string_view name) {
  // The lookup comes first because a row from a query without this column has no index to read.
  auto i = row.index_of(name);
  if (!i) return std::nullopt;
  // get_if gives a null pointer when the value holds another alternative, so NULL and integers
  // fall through to absent without an exception.
  if (const auto* s = std::get_if<std::string>(&row.at(*i))) return *s;
  return std::nullopt;
}

// No conversion between storage classes takes place: a number stored as the text "12" reads as
// absent, not as 12.
std::optional<std::int64_t> tolerant_i64(const db::Row& row, std::string_view name) {
  auto i = row.index_of(name);
  if (!i) return std::nullopt;
  if (const auto* v = std::get_if<std::int64_t>(&row.at(*i))) return *v;
  return std::nullopt;
}

// Decimals are read from text, so a column holding an integer counts as absent, and so does text
// that the parser rejects. Use this only where losing a malformed value is acceptable; required
// amounts go through req_text and report the parse error.
std::optional<core::Decimal> tolerant_decimal(const db::Row& row, std::string_view name) {
  auto s = tolerant_text(row, name);
  if (!s) return std::nullopt;
  auto d = core::Decimal::parse(*s);
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

// These lookups use at(), so a value cast from outside the enum's range throws std::out_of_range
// instead of reading past the table.
std::string_view to_text(DebitCredit v) { return kDebitCredit.at(static_cast<std::size_t>(v)); }
std::string_view to_text(AccountType v) { return kAccountType.at(static_cast<std::size_t>(v)); }
std::string_view to_text(JournalType v) { return kJournalType.at(static_cast<std::size_t>(v)); }
std::string_view to_text(PeriodStatus v) { return kPeriodStatus.at(static_cast<std::size_t>(v)); }

std::optional<DebitCredit> debit_credit_from_text(std::string_view s) {
  return from_table<DebitCredit>(kDebitCredit, s);
}
std::optional<AccountType> account_type_from_text(std::string_view s) {
  return from_table<AccountType>(kAccountType, s);
}
std::optional<JournalType> journal_type_from_text(std::string_view s) {
  return from_table<JournalType>(kJournalType, s);
}
std::optional<PeriodStatus> period_status_from_text(std::string_view s) {
  return from_table<PeriodStatus>(kPeriodStatus, s);
}

// Checks the name before the id and reports only the first failure. Trimming serves the test
// alone: a name of two spaces is refused, while a name with spaces around it passes and keeps
// them.
core::Status Relation::validate() const {
  if (core::trim(name).empty())
    return core::fail(core::DomainError::validation("Relation name cannot be empty"));
  if (core::trim(id).empty())
    return core::fail(core::DomainError::validation("Relation ID cannot be empty"));
  return {};
}

std::int64_t page_offset(const ListParams& params) {
  // Without this, page 0 would wrap in the unsigned subtraction below. Otherwise page 3 with 50
  // rows per page gives (3 - 1) * 50 = 100.
  if (params.page == 0) return 0;
  // Two 32-bit factors fit in 64 unsigned bits; SQLite's OFFSET is signed, so clamp.
  const std::uint64_t offset =
      (static_cast<std::uint64_t>(params.page) - 1) * static_cast<std::uint64_t>(params.per_page);
  // The clamp is reachable: with page and per_page both at 4294967295 the product is about 1.8e19,
  // above the signed limit of about 9.2e18.
  return offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(offset);
}

core::Result<VatCode> row_to_vat_code(const db::Row& row) {
  // KORVANTA_TRY declares the named variable in this scope and returns from the function on
  // failure. It expands to several statements, so it cannot be the unbraced body of an if.
  KORVANTA_TRY(rate_text, req_text(row, "rate"));
  auto rate = core::Decimal::parse(rate_text);
  if (!rate) return core::fail(storage(fmt::format("Invalid rate: {}", rate.error())));
  VatCode v;
  v.rate = *rate;
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(id, req_text(row, "id"));
  KORVANTA_TRY(description, req_text(row, "description"));
  KORVANTA_TRY(to_pay, opt_text(row, "to_pay_account_id"));
  KORVANTA_TRY(to_claim, opt_text(row, "to_claim_account_id"));
  v.company_id = std::move(company_id);
  v.id = std::move(id);
  v.description = std::move(description);
  v.to_pay_account_id = std::move(to_pay);
  v.to_claim_account_id = std::move(to_claim);
  return v;
}

core::Result<Journal> row_to_journal(const db::Row& row) {
  KORVANTA_TRY(type_text, req_text(row, "journal_type"));
  auto type = journal_type_from_text(type_text);
  if (!type) return core::fail(storage(fmt::format("Unknown journal type in DB: {}", type_text)));
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(id, req_text(row, "id"));
  KORVANTA_TRY(description, req_text(row, "description"));
  // Aggregate initialisation follows the member order of Journal. The first three members are all
  // strings, so the compiler would not notice if two of them were exchanged.
  return Journal{std::move(company_id), std::move(id), std::move(description), *type};
}

// Reads the booking header only; the lines come from their own rows through
// row_to_transaction_line and have to be attached by the caller.
core::Result<Transaction> row_to_transaction(const db::Row& row) {
  Transaction t;
  KORVANTA_TRY(date_text, req_text(row, "date"));
  auto date = core::Date::parse(date_text);
  if (!date) return core::fail(storage(fmt::format("Invalid date in DB: {}", date.error())));
  t.date = *date;
  KORVANTA_TRY(period, req_i64(row, "period_number"));
  KORVANTA_TRY(year, req_i64(row, "fiscal_year"));
  // Held in 8 bits by every writer; narrowed as stored.
  t.period_number = static_cast<std::uint8_t>(static_cast<std::int32_t>(period));
  t.fiscal_year = static_cast<std::int32_t>(year);
  // Bookings in the base currency are stored as "EUR" and read back as absent.
  auto currency = tolerant_text(row, "currency");
  // An empty text also reads as absent. The comparison is exact, so "USD" is kept, and so would
  // "eur" be.
  if (currency && !currency->empty() && *currency != "EUR") t.currency = std::move(currency);
  // A missing or unreadable exchange rate or reversal reference does not fail the booking; it is
  // just left absent.
  t.exchange_rate = tolerant_decimal(row, "exchange_rate");
  t.reverses_id = tolerant_i64(row, "reverses_id");
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(id, req_i64(row, "id"));
  KORVANTA_TRY(journal_id, req_text(row, "journal_id"));
  KORVANTA_TRY(description, req_text(row, "description"));
  t.company_id = std::move(company_id);
  t.id = id;
  t.journal_id = std::move(journal_id);
  t.description = std::move(description);
  return t;
}

core::Result<TransactionLine> row_to_transaction_line(const db::Row& row) {
  TransactionLine l;
  KORVANTA_TRY(amount_text, req_text(row, "amount"));
  auto amount = core::Decimal::parse(amount_text);
  if (!amount) return core::fail(storage(fmt::format("Invalid amount in DB: {}", amount.error())));
  l.amount = *amount;
  KORVANTA_TRY(dc_text, req_text(row, "debit_credit"));
  auto dc = debit_credit_from_text(dc_text);
  if (!dc) return core::fail(storage(fmt::format("Invalid debit_credit: {}", dc_text)));
  l.debit_credit = *dc;
  KORVANTA_TRY(date_text, req_text(row, "effective_date"));
  auto date = core::Date::parse(date_text);
  if (!date) return core::fail(storage(fmt::format("Invalid date in DB: {}", date.error())));
  l.effective_date = *date;
  // Unlike amount, which must parse, the base amount may be missing or unreadable and the line
  // still loads.
  l.base_amount = tolerant_decimal(row, "base_amount");
  KORVANTA_TRY(line_nr, req_i64(row, "line_nr"));
  KORVANTA_TRY(account_id, req_text(row, "account_id"));
  KORVANTA_TRY(doc_ref, opt_text(row, "doc_ref"));
  KORVANTA_TRY(description, req_text(row, "description"));
  KORVANTA_TRY(relation_id, opt_text(row, "relation_id"));
  KORVANTA_TRY(invoice_ref, opt_text(row, "invoice_ref"));
  l.line_nr = line_nr;
  l.account_id = std::move(account_id);
  l.doc_ref = std::move(doc_ref);
  l.description = std::move(description);
  l.relation_id = std::move(relation_id);
  l.invoice_ref = std::move(invoice_ref);
  return l;
}

core::Result<LedgerAccount> row_to_ledger_account(const db::Row& row) {
  KORVANTA_TRY(type_text, req_text(row, "account_type"));
  auto type = account_type_from_text(type_text);
  if (!type) return core::fail(storage(fmt::format("Unknown account type in DB: {}", type_text)));
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(id, req_text(row, "id"));
  KORVANTA_TRY(description, req_text(row, "description"));
  // The last two columns are read tolerantly, so rows without a category or rgs_code still load.
  // The order of the values must follow the members of LedgerAccount.
  return LedgerAccount{std::move(company_id),          std::move(id),
                       std::move(description),         *type,
                       tolerant_text(row, "category"), tolerant_text(row, "rgs_code")};
}

core::Result<Relation> row_to_relation(const db::Row& row) {
  Relation r;
  KORVANTA_TRY(postal_street, opt_text(row, "postal_address_street"));
  // The street alone decides. An empty but non-NULL street still creates an address, whereas with
  // a NULL street the other postal columns are not even read and any values in them are ignored.
  if (postal_street) {
    // A postal address exists as soon as its street column is set; the other parts default
    // to empty texts.
    Address a;
    a.street = std::move(*postal_street);
    // The names city, postal_code and country live only in this block, which lets the street
    // address below declare them again.
    KORVANTA_TRY(city, opt_text(row, "postal_address_city"));
    KORVANTA_TRY(postal_code, opt_text(row, "postal_address_postal_code"));
    KORVANTA_TRY(country, opt_text(row, "postal_address_country"));
    a.city = city.value_or("");
    a.postal_code = postal_code.value_or("");
    a.country = country.value_or("");
    r.postal_address = std::move(a);
  }
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(id, req_text(row, "id"));
  KORVANTA_TRY(name, req_text(row, "name"));
  KORVANTA_TRY(contact, opt_text(row, "contact"));
  KORVANTA_TRY(telephone, opt_text(row, "telephone"));
  KORVANTA_TRY(fax, opt_text(row, "fax"));
  KORVANTA_TRY(email, opt_text(row, "email"));
  KORVANTA_TRY(website, opt_text(row, "website"));
  KORVANTA_TRY(commerce_nr, opt_text(row, "commerce_nr"));
  KORVANTA_TRY(tax_country, req_text(row, "tax_registration_country"));
  KORVANTA_TRY(tax_ident, opt_text(row, "tax_ident"));
  // The street address is mandatory, so a NULL in any of its four parts fails the whole relation,
  // where the postal parts would fall back to empty texts.
  KORVANTA_TRY(street, req_text(row, "street_address_street"));
  KORVANTA_TRY(city, req_text(row, "street_address_city"));
  KORVANTA_TRY(postal_code, req_text(row, "street_address_postal_code"));
  KORVANTA_TRY(country, req_text(row, "street_address_country"));
  r.company_id = std::move(company_id);
  r.id = std::move(id);
  r.name = std::move(name);
  r.contact = std::move(contact);
  r.telephone = std::move(telephone);
  r.fax = std::move(fax);
  r.email = std::move(email);
  r.website = std::move(website);
  r.commerce_nr = std::move(commerce_nr);
  r.tax_registration_country = std::move(tax_country);
  r.tax_ident = std::move(tax_ident);
  r.street_address =
      Address{std::move(street), std::move(city), std::move(postal_code), std::move(country)};
  return r;
}

// Takes only the account's own two columns; linking it to a relation is up to the caller.
core::Result<BankAccount> row_to_bank_account(const db::Row& row) {
  KORVANTA_TRY(account_nr, req_text(row, "account_nr"));
  KORVANTA_TRY(bank_id, opt_text(row, "bank_id"));
  return BankAccount{std::move(account_nr), std::move(bank_id)};
}

core::Result<FiscalPeriod> row_to_fiscal_period(const db::Row& row) {
  FiscalPeriod p;
  KORVANTA_TRY(status_text, req_text(row, "status"));
  auto status = period_status_from_text(status_text);
  if (!status) return core::fail(storage(fmt::format("Invalid period status: {}", status_text)));
  p.status = *status;
  KORVANTA_TRY(start_text, req_text(row, "start_date"));
  KORVANTA_TRY(end_text, req_text(row, "end_date"));
  KORVANTA_TRY(period, req_i64(row, "period_number"));
  KORVANTA_TRY(year, req_i64(row, "fiscal_year"));
  KORVANTA_TRY(company_id, req_text(row, "company_id"));
  KORVANTA_TRY(description, req_text(row, "description"));
  // The dates are parsed after all columns have been read, so a missing description is reported
  // before a malformed start date. An unknown status is reported before either.
  auto start = core::Date::parse(start_text);
  if (!start) return core::fail(storage(fmt::format("Invalid date: {}", start.error())));
  auto end = core::Date::parse(end_text);
  if (!end) return core::fail(storage(fmt::format("Invalid date: {}", end.error())));
  p.company_id = std::move(company_id);
  p.fiscal_year = static_cast<std::int32_t>(year);
  p.period_number = static_cast<std::uint8_t>(static_cast<std::int32_t>(period));
  p.description = std::move(description);
  p.start_date = *start;
  p.end_date = *end;
  return p;
}

}  // namespace korvanta::db::records
