/*
 * Describes what a client may send to the analysis routes: each struct holds one body as typed
 * members, and a json::schema specialization further down binds those members to their JSON names.
 * The member's type and the binding have to agree: plain members go with req or def, std::optional
 * with opt_tail, and Clearable with clear_tail. A new member therefore needs an entry in both
 * places. The records hold no rules about content, such as whether an id exists or an end date
 * follows its start date, so whoever uses them has to check that.
 */
#pragma once
// The request records of the analysis-dimension routes (/api/v1/analysis): dimensions, their
// values and the tags on booking lines. Date and amount texts are stored as sent. Every body
// is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::analysis {

// POST /analysis/dimensions.
struct DimensionPayload {
  // Optional in each record here that has it, so a body without a company stays distinguishable
  // from one that sends an empty text.
  std::optional<std::string> company_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  // Bound with json::def, so a client may leave it out; the order is then 0.
  std::int64_t sort_order = 0;
  // The default also stands in the schema below. Keep both the same, or a record built in code
  // would differ from one read from a body.
  bool active = true;
};

// POST /analysis/dimensions/update: not given leaves the stored value; a clearable member
// given as null removes it.
struct UpdateDimensionPayload {
  // The one required member: a body with nothing but the id is valid and asks for no change.
  std::string id;
  std::optional<std::string> company_id;
  // Can be replaced but not removed; a std::optional has no separate state for "remove", which
  // fits a code and a name that creation requires.
  std::optional<std::string> code;
  std::optional<std::string> name;
  // Three states have to survive parsing. {"id": "d1"} keeps the description, adding
  // "description": null removes it, and adding "description": "x" replaces it. A plain
  // std::optional would merge the first two.
  json::Clearable<std::string> description;
  json::Clearable<std::string> icon;
  std::optional<std::int64_t> sort_order;
  // Optional here and without a default, unlike at creation: a default of true would reactivate a
  // dimension whenever an update left the member out.
  std::optional<bool> active;
};

// POST /analysis/values.
struct ValuePayload {
  std::optional<std::string> company_id;
  // Required here but missing from UpdateValuePayload, so a value cannot be moved to another
  // dimension through an update.
  std::string dimension_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_id;
  // Either date may be given without the other, which leaves the range open on that side.
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> lead_user_id;
  // An amount kept as text, so it does not pass through a floating-point number and lose digits.
  std::optional<std::string> budget_amount;
};

// POST /analysis/values/update, like the dimension update.
struct UpdateValuePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> code;
  std::optional<std::string> name;
  json::Clearable<std::string> description;
  // An explicit null detaches the value from its parent, while leaving the member out keeps the
  // parent.
  json::Clearable<std::string> parent_id;
  // Present only in the update, so the creating body cannot choose a status. It is not clearable,
  // as a stored value is read back with a status every time.
  std::optional<std::string> status;
  json::Clearable<std::string> start_date;
  json::Clearable<std::string> end_date;
  json::Clearable<std::string> lead_user_id;
  json::Clearable<std::string> budget_amount;
};

// POST /analysis/values/delete and POST /analysis/dimensions/delete.
struct IdPayload {
  // The record does not say whether this is a value or a dimension; only the route that received
  // it tells them apart.
  std::string id;
  std::optional<std::string> company_id;
};

// POST /analysis/lines/tag.
struct TagPayload {
  std::optional<std::string> company_id;
  // The zero is merely a defined starting value. The schema requires the member, so leaving it out
  // of a body does not mean booking 0.
  std::int64_t transaction_id = 0;
  // Identifies the line only together with transaction_id.
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;
};

// One tag of POST /analysis/lines/tag-batch.
struct TagBatchItem {
  // Carries no company of its own: the one in TagBatchPayload applies to all its tags, so a batch
  // cannot mix companies.
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;
};

struct TagBatchPayload {
  std::optional<std::string> company_id;
  // Required, unlike the company. The schema states no smallest or largest number of tags.
  std::vector<TagBatchItem> tags;
};

// POST /analysis/lines/untag.
struct UntagPayload {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  // There is no value_id beside it: the tag to remove is named by line and dimension alone,
  // whichever value it carries.
  std::string dimension_id;
};

}  // namespace korvanta::analysis

namespace korvanta {

// The specializations are inline constexpr so that several source files can include this header
// without duplicate definitions. They stand in korvanta because that namespace encloses json. The
// literal after each member is the name clients send, so renaming a C++ member leaves the
// interface as it was, while changing the literal breaks callers.
template <>
inline constexpr auto json::schema<analysis::DimensionPayload> = json::record(
    "DimensionPayload", json::opt_tail(&analysis::DimensionPayload::company_id, "company_id"),
    json::req(&analysis::DimensionPayload::code, "code"),
    json::req(&analysis::DimensionPayload::name, "name"),
    json::opt_tail(&analysis::DimensionPayload::description, "description"),
    json::opt_tail(&analysis::DimensionPayload::icon, "icon"),
    json::def(&analysis::DimensionPayload::sort_order, "sort_order"),
    json::def(&analysis::DimensionPayload::active, "active", true));
// Which members can be removed is settled here and in the struct together: description and icon
// use clear_tail, the others opt_tail.
template <>
inline constexpr auto json::schema<analysis::UpdateDimensionPayload> =
    json::record("UpdateDimensionPayload", json::req(&analysis::UpdateDimensionPayload::id, "id"),
                 json::opt_tail(&analysis::UpdateDimensionPayload::company_id, "company_id"),
                 json::opt_tail(&analysis::UpdateDimensionPayload::code, "code"),
                 json::opt_tail(&analysis::UpdateDimensionPayload::name, "name"),
                 json::clear_tail(&analysis::UpdateDimensionPayload::description, "description"),
                 json::clear_tail(&analysis::UpdateDimensionPayload::icon, "icon"),
                 json::opt_tail(&analysis::UpdateDimensionPayload::sort_order, "sort_order"),
                 json::opt_tail(&analysis::UpdateDimensionPayload::active, "active"));
// Only the dimension, the code and the name are required; a value can be created without dates,
// parent, lead or budget.
template <>
inline constexpr auto json::schema<analysis::ValuePayload> =
    json::record("ValuePayload", json::opt_tail(&analysis::ValuePayload::company_id, "company_id"),
                 json::req(&analysis::ValuePayload::dimension_id, "dimension_id"),
                 json::req(&analysis::ValuePayload::code, "code"),
                 json::req(&analysis::ValuePayload::name, "name"),
                 json::opt_tail(&analysis::ValuePayload::description, "description"),
                 json::opt_tail(&analysis::ValuePayload::parent_id, "parent_id"),
                 json::opt_tail(&analysis::ValuePayload::start_date, "start_date"),
                 json::opt_tail(&analysis::ValuePayload::end_date, "end_date"),
                 json::opt_tail(&analysis::ValuePayload::lead_user_id, "lead_user_id"),
                 json::opt_tail(&analysis::ValuePayload::budget_amount, "budget_amount"));
// Neither dimension_id nor an active flag is listed, since the struct has no such members; a value
// is switched through its status.
template <>
inline constexpr auto json::schema<analysis::UpdateValuePayload> =
    json::record("UpdateValuePayload", json::req(&analysis::UpdateValuePayload::id, "id"),
                 json::opt_tail(&analysis::UpdateValuePayload::company_id, "company_id"),
                 json::opt_tail(&analysis::UpdateValuePayload::code, "code"),
                 json::opt_tail(&analysis::UpdateValuePayload::name, "name"),
                 json::clear_tail(&analysis::UpdateValuePayload::description, "description"),
                 json::clear_tail(&analysis::UpdateValuePayload::parent_id, "parent_id"),
                 json::opt_tail(&analysis::UpdateValuePayload::status, "status"),
                 json::clear_tail(&analysis::UpdateValuePayload::start_date, "start_date"),
                 json::clear_tail(&analysis::UpdateValuePayload::end_date, "end_date"),
                 json::clear_tail(&analysis::UpdateValuePayload::lead_user_id, "lead_user_id"),
                 json::clear_tail(&analysis::UpdateValuePayload::budget_amount, "budget_amount"));
template <>
inline constexpr auto json::schema<analysis::IdPayload> =
    json::record("IdPayload", json::req(&analysis::IdPayload::id, "id"),
                 json::opt_tail(&analysis::IdPayload::company_id, "company_id"));
// Both ids and the line number are required, so a tag request cannot leave the line or the value
// to be guessed.
template <>
inline constexpr auto json::schema<analysis::TagPayload> =
    json::record("TagPayload", json::opt_tail(&analysis::TagPayload::company_id, "company_id"),
                 json::req(&analysis::TagPayload::transaction_id, "transaction_id"),
                 json::req(&analysis::TagPayload::line_nr, "line_nr"),
                 json::req(&analysis::TagPayload::dimension_id, "dimension_id"),
                 json::req(&analysis::TagPayload::value_id, "value_id"));
// Stands before the schema of TagBatchPayload, whose list holds these items; a specialization has
// to be declared before anything makes use of it.
template <>
inline constexpr auto json::schema<analysis::TagBatchItem> = json::record(
    "TagBatchItem", json::req(&analysis::TagBatchItem::transaction_id, "transaction_id"),
    json::req(&analysis::TagBatchItem::line_nr, "line_nr"),
    json::req(&analysis::TagBatchItem::dimension_id, "dimension_id"),
    json::req(&analysis::TagBatchItem::value_id, "value_id"));
template <>
inline constexpr auto json::schema<analysis::TagBatchPayload> = json::record(
    "TagBatchPayload", json::opt_tail(&analysis::TagBatchPayload::company_id, "company_id"),
    json::req(&analysis::TagBatchPayload::tags, "tags"));
// Matches TagPayload without value_id, so the same line and dimension that set a tag also address
// it for removal.
template <>
inline constexpr auto json::schema<analysis::UntagPayload> =
    json::record("UntagPayload", json::opt_tail(&analysis::UntagPayload::company_id, "company_id"),
                 json::req(&analysis::UntagPayload::transaction_id, "transaction_id"),
                 json::req(&analysis::UntagPayload::line_nr, "line_nr"),
                 json::req(&analysis::UntagPayload::dimension_id, "dimension_id"));

}  // namespace korvanta
