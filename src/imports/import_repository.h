#pragma once
// The statements of the CSV imports: one row each, inserted or, when its key exists, written
// over as a whole. An existing row is updated in place (INSERT ... ON CONFLICT DO UPDATE),
// never deleted and inserted again, so the rows that refer to it (a relation's bank accounts
// and links, a VAT code's rate periods) stay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::imports {

struct RelationRow {
  std::string company_id, id, name;
  std::optional<std::string> contact, telephone, email, website, commerce_nr;
  std::string tax_registration_country;
  std::optional<std::string> tax_ident;
  std::string street, postal_code, city, country;
};

struct VatCodeRow {
  std::string company_id, id, description, rate;
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
};

struct ExchangeRateRow {
  std::string date, from_currency, to_currency, rate;
};

struct CurrencyRow {
  std::string code, name, symbol;
  std::int64_t decimals = 2;
  bool active = true;
};

}  // namespace korvanta::imports

namespace korvanta::imports::storage {

// An existing relation takes the imported columns; its fax and postal address are cleared and
// created_at and updated_at become the current time, as for a new one.
core::Status upsert_relation(db::Executor& ex, const RelationRow& r);
// An existing code takes the imported columns; created_at becomes the current time.
core::Status upsert_vat_code(db::Executor& ex, const VatCodeRow& v);
// A rate for an existing day and currency pair changes only the rate.
core::Status upsert_exchange_rate(db::Executor& ex, const ExchangeRateRow& r);
core::Status upsert_currency(db::Executor& ex, const CurrencyRow& c);

// An enabled approval rule of the company as stored, in the rules' order.
struct StoredRule {
  std::string id, mode, trigger_json;
};
core::Result<std::vector<StoredRule>> enabled_approval_rules(db::Executor& ex,
                                                             std::string_view company_id);

}  // namespace korvanta::imports::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<imports::storage::StoredRule> =
    db::row(db::req(&imports::storage::StoredRule::id, "id"),
            db::req(&imports::storage::StoredRule::mode, "mode"),
            db::req(&imports::storage::StoredRule::trigger_json, "trigger_json"));
}  // namespace korvanta
