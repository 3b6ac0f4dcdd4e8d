/*
 * Reads from the database what the e-invoice of one booking is built from: journal type, account
 * kinds, VAT rates per payable account, the two parties and a margin sale. Each query is bound to
 * the company id, so an id that belongs to another company finds nothing. Rows first land in small
 * private structs through the row schemas and are then turned into the types the callers use. The
 * functions share no state and can be called in any order.
 */
#include "ubl/repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::ubl::storage {

namespace {

// A party's columns as stored; a NULL or unreadable value is none.
struct CustomerRow {
  std::optional<std::string> name, tax_ident, commerce_nr, email, street, city, postal_code,
      country;
};
struct SellerRow {
  std::optional<std::string> name, tax_ident, street, city, postal_code, country;
};
struct AccountKindRow {
  std::string id;
  std::string account_type;
};
// The account id is a plain string because the query leaves out codes without a payable account.
// The rate stays text here and is parsed in vat_account_rates, so one bad rate does not cost the
// whole result.
struct VatAccountRow {
  std::string to_pay_account_id;
  std::optional<std::string> rate;
};

}  // namespace

}  // namespace korvanta::ubl::storage

namespace korvanta {
namespace us = ubl::storage;
// The schemas stand between the two halves of the storage namespace because a specialization must
// be declared in an enclosing namespace, and before the first fetch that uses it. The names in
// quotes must match the columns of the SELECT below.
template <>
inline constexpr auto db::row_schema<us::CustomerRow> =
    db::row(db::tolerant(&us::CustomerRow::name, "name"),
            db::tolerant(&us::CustomerRow::tax_ident, "tax_ident"),
            db::tolerant(&us::CustomerRow::commerce_nr, "commerce_nr"),
            db::tolerant(&us::CustomerRow::email, "email"),
            db::tolerant(&us::CustomerRow::street, "street_address_street"),
            db::tolerant(&us::CustomerRow::city, "street_address_city"),
            db::tolerant(&us::CustomerRow::postal_code, "street_address_postal_code"),
            db::tolerant(&us::CustomerRow::country, "street_address_country"));
template <>
inline constexpr auto db::row_schema<us::SellerRow> =
    db::row(db::tolerant(&us::SellerRow::name, "name"),
            db::tolerant(&us::SellerRow::tax_ident, "tax_ident"),
            db::tolerant(&us::SellerRow::street, "street"),
            db::tolerant(&us::SellerRow::city, "city"),
            db::tolerant(&us::SellerRow::postal_code, "postal_code"),
            db::tolerant(&us::SellerRow::country, "country"));
template <>
inline constexpr auto db::row_schema<us::AccountKindRow> =
    db::row(db::req(&us::AccountKindRow::id, "id"),
            db::req(&us::AccountKindRow::account_type, "account_type"));
template <>
inline constexpr auto db::row_schema<us::VatAccountRow> =
    db::row(db::req(&us::VatAccountRow::to_pay_account_id, "to_pay_account_id"),
            db::tolerant(&us::VatAccountRow::rate, "rate"));
template <>
inline constexpr auto db::row_schema<us::MarginSaleOfBooking> =
    db::row(db::req(&us::MarginSaleOfBooking::category, "category"),
            db::tolerant(&us::MarginSaleOfBooking::sale_price, "sale_price"));
}  // namespace korvanta

namespace korvanta::ubl::storage {

core::Result<std::optional<std::string>> journal_type(db::Executor& ex, std::string_view company_id,
                                                      std::string_view journal_id) {
  return db::fetch_text(ex, "SELECT journal_type FROM journals WHERE company_id = ?1 AND id = ?2",
                        "journal_type", {company_id, journal_id});
}

// Maps each account id of the company to whether it is a profit-and-loss account. A missing id is
// therefore not the same as false: false is an existing account of some other type.
core::Result<std::unordered_map<std::string, bool>> account_kinds(db::Executor& ex,
                                                                  std::string_view company_id) {
  KORVANTA_TRY(rows, db::fetch_records<AccountKindRow>(
                         ex, "SELECT id, account_type FROM ledger_accounts WHERE company_id = ?1",
                         {company_id}));
  std::unordered_map<std::string, bool> kinds;
  kinds.reserve(rows.size());
  // The comparison is exact, so a different spelling or case of the type counts as false.
  for (auto& r : rows) kinds.emplace(std::move(r.id), r.account_type == "ProfitLoss");
  return kinds;
}

// Several VAT codes may credit the same account, so rates are gathered per account: codes at 21
// and 9 on one account give it a list of both. Equal rates are not merged, and the query sets no
// order.
core::Result<VatAccountRates> vat_account_rates(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(rows, db::fetch_records<VatAccountRow>(
                         ex,
                         "SELECT to_pay_account_id, rate FROM vat_codes WHERE company_id = ?1 "
                         "AND to_pay_account_id IS NOT NULL",
                         {company_id}));
  VatAccountRates out;
  for (auto& r : rows) {
    // Looking the account up before the rate is checked creates its entry, so an account whose
    // codes have no usable rate is still present, with an empty list.
    auto& rates = out.rates[r.to_pay_account_id];
    if (!r.rate) continue;
    auto rate = core::Decimal::parse(*r.rate);
    if (rate) rates.push_back(*rate);
  }
  return out;
}

core::Result<std::optional<InvoiceParty>> customer_party(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view relation_id) {
  KORVANTA_TRY(row, db::fetch_record<CustomerRow>(
                        ex,
                        "SELECT name, tax_ident, commerce_nr, email, street_address_street, "
                        "street_address_city, street_address_postal_code, street_address_country "
                        "FROM relations WHERE company_id = ?1 AND id = ?2",
                        {company_id, relation_id}));
  if (!row) return std::optional<InvoiceParty>{};
  InvoiceParty p;
  p.name = row->name.value_or("");
  // The default replaces only an absent country; a stored empty string is kept as it is.
  p.country = row->country.value_or("NL");
  p.vat_id = std::move(row->tax_ident);
  p.legal_id = std::move(row->commerce_nr);
  p.street = std::move(row->street);
  p.city = std::move(row->city);
  p.postal_zone = std::move(row->postal_code);
  p.email = std::move(row->email);
  return std::optional<InvoiceParty>(std::move(p));
}

// Unlike customer_party, this gives a party even when no company row is found: its name is then
// the company id and its country NL. The legal id, email and IBAN are left unset.
core::Result<InvoiceParty> seller_party(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::fetch_record<SellerRow>(
                        ex,
                        "SELECT name, tax_ident, street, city, postal_code, country FROM "
                        "companies WHERE id = ?1",
                        {company_id}));
  InvoiceParty p;
  p.name = std::string(company_id);
  p.country = "NL";
  if (row) {
    if (row->name) p.name = std::move(*row->name);
    if (row->country) p.country = std::move(*row->country);
    p.vat_id = std::move(row->tax_ident);
    p.street = std::move(row->street);
    p.city = std::move(row->city);
    p.postal_zone = std::move(row->postal_code);
  }
  return p;
}

// Only goods with status sold that are linked to this booking count, and a single row stands for
// the booking. None means it is not a margin sale.
core::Result<std::optional<MarginSaleOfBooking>> margin_sale(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::int64_t transaction_id) {
  return db::fetch_record<MarginSaleOfBooking>(
      ex,
      "SELECT category, sale_price FROM margin_goods WHERE company_id = ?1 AND status = 'sold' "
      "AND sale_transaction_id = ?2 LIMIT 1",
      {company_id, transaction_id});
}

}  // namespace korvanta::ubl::storage
