/*
 * Pairs plain structs with compile-time tables that tie each member to its JSON name and, for the
 * two stored records, to its database column. A request is read through its JSON schema into a
 * body struct, which the annual report's functions then check; stored rows come in through a row
 * schema and go out through a JSON one. Adding or renaming a member therefore means changing the
 * struct and each table that lists it. The tables sit in a second namespace block because a
 * template must be specialized in a namespace that encloses it.
 */
#pragma once
// The records of the annual report's data (/api/v1/annual-report): the stored stakeholders and
// profit shares, and the request records of fixed assets, stock and capital corrections,
// stakeholders, profit shares and texts. Dates and amounts are texts that the routes parse.
// Every body is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::annual_report {

// One stakeholder row, used for the insert, for the merge of an update and for the list. The
// update writes this record as a whole, so a member added here must also be loaded, or the merge
// would carry its default.
struct Stakeholder {
  // A v4 UUID as text, made by stakeholders::create.
  std::string id;
  std::string company_id;
  std::string name;
  // One of the seven names validate_role accepts, in exactly that spelling.
  std::string role;
  // Kept as text so that the written form survives: "33.330" does not turn into "33.33".
  std::string share_pct;
  // Both accounts may be unset; create passes on whatever the body holds.
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  // May be unset in a stored row, although create writes "0" when the body gives none. Readers
  // must handle both.
  std::optional<std::string> interest_rate_pct;
  std::int64_t sort_order = 0;
};

// A row of the profit-share list: `notes` is left out when none is stored.
struct ProfitShareItem {
  // A number given by storage, unlike the text id of a stakeholder; profit_shares::remove takes
  // this one.
  std::int64_t id = 0;
  std::string company_id;
  // Refers to Stakeholder::id. The upsert accepts a stakeholder of the same company and refuses
  // others.
  std::string stakeholder_id;
  // Together with company and stakeholder this picks the row an upsert replaces, so a partner has
  // one row per year.
  std::int32_t fiscal_year = 0;
  std::string share_pct;
  std::string fixed_interest_amount;
  std::optional<std::string> notes;
};

// POST /annual-report/fixed-assets.
struct CreateFixedAssetBody {
  // Optional in every request record, so a body may leave the company out.
  std::optional<std::string> company_id;
  std::string description;
  std::optional<std::string> category;
  std::string purchase_date;
  std::string purchase_price;
  std::optional<std::string> depreciation_method;
  // A JSON number, while the price and the residual value beside it travel as text.
  std::optional<std::int64_t> depreciation_years;
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> disposed_date;
  std::optional<std::string> residual_value;
  std::optional<std::string> notes;
};

// PUT /annual-report/fixed-assets/update: absent or null members leave the stored values.
struct UpdateFixedAssetBody {
  // The one required member: a body with the id and notes alone is complete and asks for a change
  // of the notes.
  std::string id;
  std::optional<std::string> company_id;
  // From here on an unset member means "keep", where in the create body it means "not given". Code
  // that handles both bodies must not treat the two alike.
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::string> purchase_date;
  std::optional<std::string> purchase_price;
  std::optional<std::string> depreciation_method;
  std::optional<std::int64_t> depreciation_years;
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> disposed_date;  // an empty text clears the stored date
  std::optional<std::string> residual_value;
  std::optional<std::string> notes;
};

// POST /annual-report/capital-mutations/book-voorraadmutation.
struct BookVoorraadMutationBody {
  std::optional<std::string> company_id;
  // The 0 is just the value of a freshly built struct; the schema requires the year in a request.
  std::int32_t fiscal_year = 0;
  std::string voorraad_account_id;
  std::string kostprijs_account_id;
  // This and mutation_amount are both optional, so the schema lets through a body with either,
  // both or neither. Which combinations are valid is for the booking code to decide.
  std::optional<std::string> target_closing_balance;
  std::optional<std::string> mutation_amount;
  // The type holds 0 to 255, so a tighter range for periods must be checked after reading.
  std::optional<std::uint8_t> period_number;
  std::optional<std::string> journal_id;
  std::optional<std::string> description;
};

// POST /annual-report/capital-mutations/book-correction.
struct BookCorrectionBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string stakeholder_id;
  // Required, unlike the target balance of the stock body, so a correction states the balance it
  // aims at.
  std::string target_opening_balance;
  // May be left out, while offset_account_id below may not; the booking code must handle the unset
  // case.
  std::optional<std::string> target_account_id;
  std::string offset_account_id;
  std::optional<std::string> description;
  std::optional<std::string> journal_id;
};

// POST /annual-report/stakeholders.
struct CreateStakeholderBody {
  // stakeholders::create does not read this member; it takes the company as an argument.
  std::optional<std::string> company_id;
  std::string name;
  // Unset members from here on are filled with defaults in stakeholders::create, apart from the
  // two accounts, which stay unset.
  std::optional<std::string> role;
  std::optional<std::string> share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  std::optional<std::string> interest_rate_pct;
  std::optional<std::int64_t> sort_order;
};

// PUT /annual-report/stakeholders/update: absent or null members leave the stored values.
struct UpdateStakeholderBody {
  // Selects the row together with the company argument; an id without a row there gives NotFound.
  std::string id;
  std::optional<std::string> company_id;
  // May be absent, but a given name must not be blank.
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  // Checked as a decimal when given, then copied over the stored text unchanged.
  std::optional<std::string> interest_rate_pct;
  std::optional<std::int64_t> sort_order;
};

// POST /annual-report/profit-shares.
struct ProfitShareRow {
  // Accepted in the body, but profit_shares::upsert does not read it: sending the id of one row
  // with the stakeholder and year of another targets the second. The answer carries the id of the
  // row written.
  std::optional<std::int64_t> id;
  std::optional<std::string> company_id;
  std::string stakeholder_id;
  std::int32_t fiscal_year = 0;
  std::string share_pct;
  // Not optional, because the schema supplies a value when the request leaves it out.
  std::string fixed_interest_amount;
  std::optional<std::string> notes;
};

// POST /annual-report/texts.
struct UpsertTextBody {
  std::optional<std::string> company_id;
  // Refused by upsert_text when blank after trimming; a missing key already fails while the body
  // is read.
  std::string key;
  std::string value;
};

}  // namespace korvanta::annual_report

namespace korvanta {

// Uses req for plain members and opt for std::optional ones, the same split as in the row schema
// below, so a column that becomes nullable changes the struct and both tables.
template <>
inline constexpr auto json::schema<annual_report::Stakeholder> =
    json::record("Stakeholder", json::req(&annual_report::Stakeholder::id, "id"),
                 json::req(&annual_report::Stakeholder::company_id, "company_id"),
                 json::req(&annual_report::Stakeholder::name, "name"),
                 json::req(&annual_report::Stakeholder::role, "role"),
                 json::req(&annual_report::Stakeholder::share_pct, "share_pct"),
                 json::opt(&annual_report::Stakeholder::capital_account_id, "capital_account_id"),
                 json::opt(&annual_report::Stakeholder::current_account_id, "current_account_id"),
                 json::opt(&annual_report::Stakeholder::interest_rate_pct, "interest_rate_pct"),
                 json::req(&annual_report::Stakeholder::sort_order, "sort_order"));
// The record name is "ProfitShareRow", the same as that of the request record further down, though
// the C++ types differ. Here id and company_id are required, there they are optional. The omit()
// on notes carries out the rule stated at the struct.
template <>
inline constexpr auto json::schema<annual_report::ProfitShareItem> = json::record(
    "ProfitShareRow", json::req(&annual_report::ProfitShareItem::id, "id"),
    json::req(&annual_report::ProfitShareItem::company_id, "company_id"),
    json::req(&annual_report::ProfitShareItem::stakeholder_id, "stakeholder_id"),
    json::req(&annual_report::ProfitShareItem::fiscal_year, "fiscal_year"),
    json::req(&annual_report::ProfitShareItem::share_pct, "share_pct"),
    json::req(&annual_report::ProfitShareItem::fixed_interest_amount, "fixed_interest_amount"),
    json::opt(&annual_report::ProfitShareItem::notes, "notes").omit());
// The texts are column names, not just labels: a renamed column must be renamed here, while the
// JSON name above can stay as it is.
template <>
inline constexpr auto db::row_schema<annual_report::Stakeholder> =
    db::row(db::req(&annual_report::Stakeholder::id, "id"),
            db::req(&annual_report::Stakeholder::company_id, "company_id"),
            db::req(&annual_report::Stakeholder::name, "name"),
            db::req(&annual_report::Stakeholder::role, "role"),
            db::req(&annual_report::Stakeholder::share_pct, "share_pct"),
            db::opt(&annual_report::Stakeholder::capital_account_id, "capital_account_id"),
            db::opt(&annual_report::Stakeholder::current_account_id, "current_account_id"),
            db::opt(&annual_report::Stakeholder::interest_rate_pct, "interest_rate_pct"),
            db::req(&annual_report::Stakeholder::sort_order, "sort_order"));
// Lists the same seven members as the JSON schema; an unset notes is the one null a row may hold.
template <>
inline constexpr auto db::row_schema<annual_report::ProfitShareItem> = db::row(
    db::req(&annual_report::ProfitShareItem::id, "id"),
    db::req(&annual_report::ProfitShareItem::company_id, "company_id"),
    db::req(&annual_report::ProfitShareItem::stakeholder_id, "stakeholder_id"),
    db::req(&annual_report::ProfitShareItem::fiscal_year, "fiscal_year"),
    db::req(&annual_report::ProfitShareItem::share_pct, "share_pct"),
    db::req(&annual_report::ProfitShareItem::fixed_interest_amount, "fixed_interest_amount"),
    db::opt(&annual_report::ProfitShareItem::notes, "notes"));

// Requires description, purchase_date and purchase_price. Being present is all that this asks of
// them; whether the texts hold a date or an amount is tested later.
template <>
inline constexpr auto json::schema<annual_report::CreateFixedAssetBody> = json::record(
    "CreateFixedAssetBody",
    json::opt(&annual_report::CreateFixedAssetBody::company_id, "company_id"),
    json::req(&annual_report::CreateFixedAssetBody::description, "description"),
    json::opt(&annual_report::CreateFixedAssetBody::category, "category"),
    json::req(&annual_report::CreateFixedAssetBody::purchase_date, "purchase_date"),
    json::req(&annual_report::CreateFixedAssetBody::purchase_price, "purchase_price"),
    json::opt(&annual_report::CreateFixedAssetBody::depreciation_method, "depreciation_method"),
    json::opt(&annual_report::CreateFixedAssetBody::depreciation_years, "depreciation_years"),
    json::opt(&annual_report::CreateFixedAssetBody::asset_account_id, "asset_account_id"),
    json::opt(&annual_report::CreateFixedAssetBody::accumulated_depreciation_account_id,
              "accumulated_depreciation_account_id"),
    json::opt(&annual_report::CreateFixedAssetBody::expense_account_id, "expense_account_id"),
    json::opt(&annual_report::CreateFixedAssetBody::disposed_date, "disposed_date"),
    json::opt(&annual_report::CreateFixedAssetBody::residual_value, "residual_value"),
    json::opt(&annual_report::CreateFixedAssetBody::notes, "notes"));
// Everything except id is opt, so the three members a create requires may be missing here.
template <>
inline constexpr auto json::schema<annual_report::UpdateFixedAssetBody> = json::record(
    "UpdateFixedAssetBody", json::req(&annual_report::UpdateFixedAssetBody::id, "id"),
    json::opt(&annual_report::UpdateFixedAssetBody::company_id, "company_id"),
    json::opt(&annual_report::UpdateFixedAssetBody::description, "description"),
    json::opt(&annual_report::UpdateFixedAssetBody::category, "category"),
    json::opt(&annual_report::UpdateFixedAssetBody::purchase_date, "purchase_date"),
    json::opt(&annual_report::UpdateFixedAssetBody::purchase_price, "purchase_price"),
    json::opt(&annual_report::UpdateFixedAssetBody::depreciation_method, "depreciation_method"),
    json::opt(&annual_report::UpdateFixedAssetBody::depreciation_years, "depreciation_years"),
    json::opt(&annual_report::UpdateFixedAssetBody::asset_account_id, "asset_account_id"),
    json::opt(&annual_report::UpdateFixedAssetBody::accumulated_depreciation_account_id,
              "accumulated_depreciation_account_id"),
    json::opt(&annual_report::UpdateFixedAssetBody::expense_account_id, "expense_account_id"),
    json::opt(&annual_report::UpdateFixedAssetBody::disposed_date, "disposed_date"),
    json::opt(&annual_report::UpdateFixedAssetBody::residual_value, "residual_value"),
    json::opt(&annual_report::UpdateFixedAssetBody::notes, "notes"));
// The year and the two accounts are required. The optional members use opt_tail, not the opt of
// the fixed-asset bodies; keep to the form used in the record when adding one.
template <>
inline constexpr auto json::schema<annual_report::BookVoorraadMutationBody> = json::record(
    "BookVoorraadMutationBody",
    json::opt_tail(&annual_report::BookVoorraadMutationBody::company_id, "company_id"),
    json::req(&annual_report::BookVoorraadMutationBody::fiscal_year, "fiscal_year"),
    json::req(&annual_report::BookVoorraadMutationBody::voorraad_account_id, "voorraad_account_id"),
    json::req(&annual_report::BookVoorraadMutationBody::kostprijs_account_id,
              "kostprijs_account_id"),
    json::opt_tail(&annual_report::BookVoorraadMutationBody::target_closing_balance,
                   "target_closing_balance"),
    json::opt_tail(&annual_report::BookVoorraadMutationBody::mutation_amount, "mutation_amount"),
    json::opt_tail(&annual_report::BookVoorraadMutationBody::period_number, "period_number"),
    json::opt_tail(&annual_report::BookVoorraadMutationBody::journal_id, "journal_id"),
    json::opt_tail(&annual_report::BookVoorraadMutationBody::description, "description"));
// Mixes both forms: company_id and target_account_id are opt, description and journal_id are
// opt_tail. Keep that difference when editing the list.
template <>
inline constexpr auto json::schema<annual_report::BookCorrectionBody> = json::record(
    "BookCorrectionBody", json::opt(&annual_report::BookCorrectionBody::company_id, "company_id"),
    json::req(&annual_report::BookCorrectionBody::fiscal_year, "fiscal_year"),
    json::req(&annual_report::BookCorrectionBody::stakeholder_id, "stakeholder_id"),
    json::req(&annual_report::BookCorrectionBody::target_opening_balance, "target_opening_balance"),
    json::opt(&annual_report::BookCorrectionBody::target_account_id, "target_account_id"),
    json::req(&annual_report::BookCorrectionBody::offset_account_id, "offset_account_id"),
    json::opt_tail(&annual_report::BookCorrectionBody::description, "description"),
    json::opt_tail(&annual_report::BookCorrectionBody::journal_id, "journal_id"));
// A request without a name fails here, while one with a blank name passes and is refused by
// check_create. No defaults are set in this table, so the function sees which members were
// missing.
template <>
inline constexpr auto json::schema<annual_report::CreateStakeholderBody> = json::record(
    "CreateStakeholderBody",
    json::opt(&annual_report::CreateStakeholderBody::company_id, "company_id"),
    json::req(&annual_report::CreateStakeholderBody::name, "name"),
    json::opt(&annual_report::CreateStakeholderBody::role, "role"),
    json::opt(&annual_report::CreateStakeholderBody::share_pct, "share_pct"),
    json::opt(&annual_report::CreateStakeholderBody::capital_account_id, "capital_account_id"),
    json::opt(&annual_report::CreateStakeholderBody::current_account_id, "current_account_id"),
    json::opt(&annual_report::CreateStakeholderBody::interest_rate_pct, "interest_rate_pct"),
    json::opt(&annual_report::CreateStakeholderBody::sort_order, "sort_order"));
// Absent and null both leave a member unset, which is how stakeholders::update knows to keep the
// stored value.
template <>
inline constexpr auto json::schema<annual_report::UpdateStakeholderBody> = json::record(
    "UpdateStakeholderBody", json::req(&annual_report::UpdateStakeholderBody::id, "id"),
    json::opt(&annual_report::UpdateStakeholderBody::company_id, "company_id"),
    json::opt(&annual_report::UpdateStakeholderBody::name, "name"),
    json::opt(&annual_report::UpdateStakeholderBody::role, "role"),
    json::opt(&annual_report::UpdateStakeholderBody::share_pct, "share_pct"),
    json::opt(&annual_report::UpdateStakeholderBody::capital_account_id, "capital_account_id"),
    json::opt(&annual_report::UpdateStakeholderBody::current_account_id, "current_account_id"),
    json::opt(&annual_report::UpdateStakeholderBody::interest_rate_pct, "interest_rate_pct"),
    json::opt(&annual_report::UpdateStakeholderBody::sort_order, "sort_order"));
// An absent fixed_interest_amount is read as "0", which then goes through the same number check as
// a sent one. share_pct has no such default and must be sent, unlike in the stakeholder bodies.
template <>
inline constexpr auto json::schema<annual_report::ProfitShareRow> = json::record(
    "ProfitShareRow", json::opt_tail(&annual_report::ProfitShareRow::id, "id"),
    json::opt_tail(&annual_report::ProfitShareRow::company_id, "company_id"),
    json::req(&annual_report::ProfitShareRow::stakeholder_id, "stakeholder_id"),
    json::req(&annual_report::ProfitShareRow::fiscal_year, "fiscal_year"),
    json::req(&annual_report::ProfitShareRow::share_pct, "share_pct"),
    json::def(&annual_report::ProfitShareRow::fixed_interest_amount, "fixed_interest_amount", "0"),
    json::opt_tail(&annual_report::ProfitShareRow::notes, "notes"));
// The value is required but may be empty, so a text can be blanked by sending an empty value;
// leaving the member out is an error.
template <>
inline constexpr auto json::schema<annual_report::UpsertTextBody> = json::record(
    "UpsertTextBody", json::opt(&annual_report::UpsertTextBody::company_id, "company_id"),
    json::req(&annual_report::UpsertTextBody::key, "key"),
    json::req(&annual_report::UpsertTextBody::value, "value"));

}  // namespace korvanta
