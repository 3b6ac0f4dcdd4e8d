/*
 * Carries analysis data from the database to the client. The dimension, value and tag structs have
 * two mappings each: a db::row_schema that fills them from a result row by column name, and a
 * json::schema that writes them into an answer. The list structs wrap such rows under "items", and
 * the small status and usage records exist only as JSON. A member added to a row struct has to be
 * added to both of its schemas, and the statements that read it have to select the column, or the
 * value gets lost on the way.
 */
#pragma once
// The answers of the analysis routes and the rows they are read from, member by member in the
// order they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::analysis {

// Used both as stored row and as answer, so the client sees the column names and values unchanged,
// including whether the dimension is active.
struct AnalysisDimension {
  std::string id;
  std::string code;
  std::string name;
  // Optional because the column may be NULL. It mirrors the requests, where description and icon
  // can be left out at creation and cleared by an update.
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::int64_t sort_order = 0;
  bool active = true;
  // Timestamps are passed through as the text the database holds; nothing here parses or converts
  // them.
  std::string created_at;
  std::string updated_at;
};

// Its optional members are the same ones that UpdateValuePayload can clear, so a cleared column
// can still be read back as a valid row.
struct AnalysisValue {
  std::string id;
  // The dimension is given by id only; its code and name are not repeated here, as they are in the
  // tag records.
  std::string dimension_id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> parent_id;
  // Not optional, although the creating request has no such member: a row must have received a
  // status by the time it is read.
  std::string status;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> lead_user_id;
  // Text from request to answer, so the amount comes back with the digits that were sent.
  std::optional<std::string> budget_amount;
  std::string created_at;
  std::string updated_at;
};

// A tag of one booking, with its dimension and value.
struct TransactionTag {
  // Needed because the tags of a whole booking come in one list; without the number the client
  // could not tell which line a tag belongs to.
  std::int64_t line_nr = 0;
  std::string dimension_id;
  // Code and name travel along with the ids, so a client can show the tag without looking up the
  // dimension and the value separately.
  std::string dimension_code;
  std::string dimension_name;
  // The one optional member, because a dimension need not have an icon.
  std::optional<std::string> dimension_icon;
  std::string value_id;
  std::string value_code;
  std::string value_name;
};
// A tag of one booking line.
struct LineTag {
  // Has no line number, since the tags all belong to the one line that was asked for, and it
  // leaves out the icon. It is otherwise the same as TransactionTag, so a change to one usually
  // concerns the other.
  std::string dimension_id;
  std::string dimension_code;
  std::string dimension_name;
  std::string value_id;
  std::string value_code;
  std::string value_name;
};

// Wrapping the rows gives an answer that is an object and not a bare array, so other members can
// be added later without breaking clients. An empty result is still an object, with an empty list.
struct DimensionList {
  std::vector<AnalysisDimension> items;
};
struct ValueList {
  std::vector<AnalysisValue> items;
};
struct TransactionTagList {
  std::vector<TransactionTag> items;
};
struct LineTagList {
  std::vector<LineTag> items;
};
// Only the id has to be filled in; the default makes the answer {"id": "...", "status":
// "created"}.
struct Created {
  std::string id;
  std::string status = "created";
};
// Has no default, unlike Created and TaggedBatch: a handler that forgets to set the status would
// answer with an empty text.
struct StatusAnswer {
  std::string status;
};
struct TaggedBatch {
  std::string status = "tagged";
  // Stays 0 unless the handler sets it, so the status "tagged" alone does not say that anything
  // was tagged.
  std::int64_t count = 0;
};
// Two separate numbers, because tags sit on lines and one booking can have several tagged lines.
struct ValueUsage {
  std::int64_t transactions = 0;
  std::int64_t lines = 0;
};

}  // namespace korvanta::analysis

namespace korvanta {

// The order of the entries is the order of the members in the answer, so moving a line changes the
// output. Clients depend on the names in quotes, not on the C++ names.
template <>
inline constexpr auto json::schema<analysis::AnalysisDimension> = json::record(
    "AnalysisDimension", json::req(&analysis::AnalysisDimension::id, "id"),
    json::req(&analysis::AnalysisDimension::code, "code"),
    json::req(&analysis::AnalysisDimension::name, "name"),
    json::opt(&analysis::AnalysisDimension::description, "description"),
    json::opt(&analysis::AnalysisDimension::icon, "icon"),
    json::req(&analysis::AnalysisDimension::sort_order, "sort_order"),
    json::req(&analysis::AnalysisDimension::active, "active"),
    json::req(&analysis::AnalysisDimension::created_at, "created_at"),
    json::req(&analysis::AnalysisDimension::updated_at, "updated_at"));
// Reads the same members from a row by column name. The kinds match those of the JSON schema
// above: req for plain members, opt for the optional ones, which can hold a NULL.
template <>
inline constexpr auto db::row_schema<analysis::AnalysisDimension> =
    db::row(db::req(&analysis::AnalysisDimension::id, "id"),
            db::req(&analysis::AnalysisDimension::code, "code"),
            db::req(&analysis::AnalysisDimension::name, "name"),
            db::opt(&analysis::AnalysisDimension::description, "description"),
            db::opt(&analysis::AnalysisDimension::icon, "icon"),
            db::req(&analysis::AnalysisDimension::sort_order, "sort_order"),
            db::req(&analysis::AnalysisDimension::active, "active"),
            db::req(&analysis::AnalysisDimension::created_at, "created_at"),
            db::req(&analysis::AnalysisDimension::updated_at, "updated_at"));

// Optional members use opt here, not the opt_tail or clear_tail of the request records: an answer
// has no need to tell "not given" from "remove".
template <>
inline constexpr auto json::schema<analysis::AnalysisValue> = json::record(
    "AnalysisValue", json::req(&analysis::AnalysisValue::id, "id"),
    json::req(&analysis::AnalysisValue::dimension_id, "dimension_id"),
    json::req(&analysis::AnalysisValue::code, "code"),
    json::req(&analysis::AnalysisValue::name, "name"),
    json::opt(&analysis::AnalysisValue::description, "description"),
    json::opt(&analysis::AnalysisValue::parent_id, "parent_id"),
    json::req(&analysis::AnalysisValue::status, "status"),
    json::opt(&analysis::AnalysisValue::start_date, "start_date"),
    json::opt(&analysis::AnalysisValue::end_date, "end_date"),
    json::opt(&analysis::AnalysisValue::lead_user_id, "lead_user_id"),
    json::opt(&analysis::AnalysisValue::budget_amount, "budget_amount"),
    json::req(&analysis::AnalysisValue::created_at, "created_at"),
    json::req(&analysis::AnalysisValue::updated_at, "updated_at"));
// A statement that fills this struct has to deliver all thirteen columns under these names, the
// optional ones included.
template <>
inline constexpr auto db::row_schema<analysis::AnalysisValue> =
    db::row(db::req(&analysis::AnalysisValue::id, "id"),
            db::req(&analysis::AnalysisValue::dimension_id, "dimension_id"),
            db::req(&analysis::AnalysisValue::code, "code"),
            db::req(&analysis::AnalysisValue::name, "name"),
            db::opt(&analysis::AnalysisValue::description, "description"),
            db::opt(&analysis::AnalysisValue::parent_id, "parent_id"),
            db::req(&analysis::AnalysisValue::status, "status"),
            db::opt(&analysis::AnalysisValue::start_date, "start_date"),
            db::opt(&analysis::AnalysisValue::end_date, "end_date"),
            db::opt(&analysis::AnalysisValue::lead_user_id, "lead_user_id"),
            db::opt(&analysis::AnalysisValue::budget_amount, "budget_amount"),
            db::req(&analysis::AnalysisValue::created_at, "created_at"),
            db::req(&analysis::AnalysisValue::updated_at, "updated_at"));

template <>
inline constexpr auto json::schema<analysis::TransactionTag> = json::record(
    "TransactionTag", json::req(&analysis::TransactionTag::line_nr, "line_nr"),
    json::req(&analysis::TransactionTag::dimension_id, "dimension_id"),
    json::req(&analysis::TransactionTag::dimension_code, "dimension_code"),
    json::req(&analysis::TransactionTag::dimension_name, "dimension_name"),
    json::opt(&analysis::TransactionTag::dimension_icon, "dimension_icon"),
    json::req(&analysis::TransactionTag::value_id, "value_id"),
    json::req(&analysis::TransactionTag::value_code, "value_code"),
    json::req(&analysis::TransactionTag::value_name, "value_name"));
// Dimensions and values both call their own columns "code" and "name", so a statement that joins
// them has to alias them to the prefixed names used here.
template <>
inline constexpr auto db::row_schema<analysis::TransactionTag> =
    db::row(db::req(&analysis::TransactionTag::line_nr, "line_nr"),
            db::req(&analysis::TransactionTag::dimension_id, "dimension_id"),
            db::req(&analysis::TransactionTag::dimension_code, "dimension_code"),
            db::req(&analysis::TransactionTag::dimension_name, "dimension_name"),
            db::opt(&analysis::TransactionTag::dimension_icon, "dimension_icon"),
            db::req(&analysis::TransactionTag::value_id, "value_id"),
            db::req(&analysis::TransactionTag::value_code, "value_code"),
            db::req(&analysis::TransactionTag::value_name, "value_name"));
template <>
inline constexpr auto json::schema<analysis::LineTag> =
    json::record("LineTag", json::req(&analysis::LineTag::dimension_id, "dimension_id"),
                 json::req(&analysis::LineTag::dimension_code, "dimension_code"),
                 json::req(&analysis::LineTag::dimension_name, "dimension_name"),
                 json::req(&analysis::LineTag::value_id, "value_id"),
                 json::req(&analysis::LineTag::value_code, "value_code"),
                 json::req(&analysis::LineTag::value_name, "value_name"));
// A statement written for TransactionTag delivers these columns too, but not the other way round:
// line_nr and dimension_icon would be missing.
template <>
inline constexpr auto db::row_schema<analysis::LineTag> =
    db::row(db::req(&analysis::LineTag::dimension_id, "dimension_id"),
            db::req(&analysis::LineTag::dimension_code, "dimension_code"),
            db::req(&analysis::LineTag::dimension_name, "dimension_name"),
            db::req(&analysis::LineTag::value_id, "value_id"),
            db::req(&analysis::LineTag::value_code, "value_code"),
            db::req(&analysis::LineTag::value_name, "value_name"));

// The lists have no row schema, because they are not read from a row themselves; they are put
// together from rows that were already read. Writing "items" relies on the element's own schema,
// declared above.
template <>
inline constexpr auto json::schema<analysis::DimensionList> =
    json::record("DimensionList", json::req(&analysis::DimensionList::items, "items"));
template <>
inline constexpr auto json::schema<analysis::ValueList> =
    json::record("ValueList", json::req(&analysis::ValueList::items, "items"));
template <>
inline constexpr auto json::schema<analysis::TransactionTagList> =
    json::record("TransactionTagList", json::req(&analysis::TransactionTagList::items, "items"));
template <>
inline constexpr auto json::schema<analysis::LineTagList> =
    json::record("LineTagList", json::req(&analysis::LineTagList::items, "items"));
// The status is listed as a normal member, so the struct's default text is written without the
// handler naming it.
template <>
inline constexpr auto json::schema<analysis::Created> =
    json::record("Created", json::req(&analysis::Created::id, "id"),
                 json::req(&analysis::Created::status, "status"));
template <>
inline constexpr auto json::schema<analysis::StatusAnswer> =
    json::record("StatusAnswer", json::req(&analysis::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<analysis::TaggedBatch> =
    json::record("TaggedBatch", json::req(&analysis::TaggedBatch::status, "status"),
                 json::req(&analysis::TaggedBatch::count, "count"));
// Both counts are required, so an unused value answers with two zeros and not with missing
// members.
template <>
inline constexpr auto json::schema<analysis::ValueUsage> =
    json::record("ValueUsage", json::req(&analysis::ValueUsage::transactions, "transactions"),
                 json::req(&analysis::ValueUsage::lines, "lines"));

}  // namespace korvanta
