/*
 * Defines the plain records that a bulk edit exchanges as JSON, each paired with a schema that
 * ties its members to their JSON names. An action is a variant whose alternative is chosen by a
 * tag, and the answers are flat records around a list of sample lines. The schemas stand in the
 * outer namespace because a template can only be specialised from a namespace that encloses it.
 * Each one must also be declared before the first use that would instantiate it, so the parts come
 * before the records that contain them.
 */
#pragma once
// The action of a bulk edit (member `action` of the bulk-edit request) and the answers of the
// preview and the apply.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace korvanta::bulk_edit {

struct MoveAccount {
  std::string new_account_id;
};
// The array form fills these by position: ["change_vat_code", "V21", "V9"] replaces V21 by V9.
// Swapping the members in the schema would silently reverse such a request.
struct ChangeVatCode {
  std::string from_vat_code_id;
  std::string to_vat_code_id;
};
struct AddAttachment {
  std::string filename;
  std::string mime_type;
  std::string data_base64;  // standard alphabet with padding; decoded by the apply
};
// Carries no data; the type alone says what to do.
struct RecomputeMargin {};
using BulkAction = std::variant<MoveAccount, ChangeVatCode, AddAttachment, RecomputeMargin>;

// Filled by position with brace lists, so a new or moved member shifts the values after it.
// Between neighbouring strings the compiler would not notice.
struct BulkSampleLine {
  std::int64_t transaction_id = 0;
  std::string date;
  std::string journal_id;
  std::string description;
  std::string line_account_id;
  std::string line_amount;  // the stored decimal text
  std::string debit_credit;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  // Stays false for a booking whose period has no row, since the selection reads a missing status
  // as open.
  bool period_closed = false;
};

struct BulkPreview {
  std::int64_t transaction_count = 0;
  std::int64_t line_count = 0;
  std::int64_t closed_period_count = 0;
  std::vector<BulkSampleLine> sample;
  std::vector<std::string> warnings;
};

struct BulkApplyResult {
  std::string status;  // "applied" or "no_match"
  std::int64_t affected_transactions = 0;
  std::int64_t affected_lines = 0;
  // When unset, this is still written, as null, so readers can count on the member being there.
  std::optional<std::int64_t> audit_id;
  std::optional<std::string> note;
};

}  // namespace korvanta::bulk_edit

namespace korvanta {
// The two names are not part of the JSON written; they appear in fault texts such as "struct
// variant BulkAction::AddAttachment with 3 elements".
template <>
inline constexpr auto json::schema<bulk_edit::MoveAccount> =
    json::variant_record("BulkAction", "MoveAccount",
                         json::req(&bulk_edit::MoveAccount::new_account_id, "new_account_id"));
template <>
inline constexpr auto json::schema<bulk_edit::ChangeVatCode> =
    json::variant_record("BulkAction", "ChangeVatCode",
                         json::req(&bulk_edit::ChangeVatCode::from_vat_code_id, "from_vat_code_id"),
                         json::req(&bulk_edit::ChangeVatCode::to_vat_code_id, "to_vat_code_id"));
template <>
inline constexpr auto json::schema<bulk_edit::AddAttachment> = json::variant_record(
    "BulkAction", "AddAttachment", json::req(&bulk_edit::AddAttachment::filename, "filename"),
    json::req(&bulk_edit::AddAttachment::mime_type, "mime_type"),
    json::req(&bulk_edit::AddAttachment::data_base64, "data_base64"));
template <>
inline constexpr auto json::schema<bulk_edit::RecomputeMargin> =
    json::empty_variant_record<bulk_edit::RecomputeMargin>("BulkAction", "RecomputeMargin");
// Tags pair with the variant's alternatives by position, so both lists must change together. The
// match is case-sensitive: "Move_Account" is refused.
template <>
inline constexpr auto json::schema<bulk_edit::BulkAction> = json::tagged<bulk_edit::BulkAction>(
    "BulkAction", "move_account", "change_vat_code", "add_attachment", "recompute_margin");

// The order here is the order in which the members are written.
template <>
inline constexpr auto json::schema<bulk_edit::BulkSampleLine> = json::record(
    "BulkSampleLine", json::req(&bulk_edit::BulkSampleLine::transaction_id, "transaction_id"),
    json::req(&bulk_edit::BulkSampleLine::date, "date"),
    json::req(&bulk_edit::BulkSampleLine::journal_id, "journal_id"),
    json::req(&bulk_edit::BulkSampleLine::description, "description"),
    json::req(&bulk_edit::BulkSampleLine::line_account_id, "line_account_id"),
    json::req(&bulk_edit::BulkSampleLine::line_amount, "line_amount"),
    json::req(&bulk_edit::BulkSampleLine::debit_credit, "debit_credit"),
    json::req(&bulk_edit::BulkSampleLine::fiscal_year, "fiscal_year"),
    json::req(&bulk_edit::BulkSampleLine::period_number, "period_number"),
    json::req(&bulk_edit::BulkSampleLine::period_closed, "period_closed"));
template <>
inline constexpr auto json::schema<bulk_edit::BulkPreview> = json::record(
    "BulkPreview", json::req(&bulk_edit::BulkPreview::transaction_count, "transaction_count"),
    json::req(&bulk_edit::BulkPreview::line_count, "line_count"),
    json::req(&bulk_edit::BulkPreview::closed_period_count, "closed_period_count"),
    json::req(&bulk_edit::BulkPreview::sample, "sample"),
    json::req(&bulk_edit::BulkPreview::warnings, "warnings"));
template <>
inline constexpr auto json::schema<bulk_edit::BulkApplyResult> = json::record(
    "BulkApplyResult", json::req(&bulk_edit::BulkApplyResult::status, "status"),
    json::req(&bulk_edit::BulkApplyResult::affected_transactions, "affected_transactions"),
    json::req(&bulk_edit::BulkApplyResult::affected_lines, "affected_lines"),
    json::opt(&bulk_edit::BulkApplyResult::audit_id, "audit_id"),
    json::opt(&bulk_edit::BulkApplyResult::note, "note"));
}  // namespace korvanta
