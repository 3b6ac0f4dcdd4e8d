/*
 * Gives the two integrity routes the shape of their JSON: a struct for a fresh check, schemas for
 * it and for the stored Status, and a note on each. Every schema entry pairs a member pointer with
 * the name written out, so a renamed member stops compiling here, while an edited name string
 * changes the answer without any compile error. The specialisations stand in korvanta because a
 * template can only be specialised in a namespace that encloses it.
 */
#pragma once
// The answers of the integrity routes.

#include <cstdint>
#include <string>
#include <vector>

#include "integrity/integrity.h"
#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::integrity {

// Filled by position in check_now, so a member added or moved here has to move there too. The ids
// of misfiled bookings are not carried over from Outcome. Two bookings off by 5 and -5 give a zero
// off_amount but unbalanced_bookings 2, hence balanced is false.
struct CheckNowAnswer {
  std::string company_id;
  std::string off_amount;
  bool balanced = true;
  std::int64_t unbalanced_bookings = 0;
  std::vector<std::int64_t> unbalanced_booking_ids;  // the first of them, by number
  std::int64_t misfiled_bookings = 0;
};

}  // namespace korvanta::integrity

namespace korvanta {

template <>
inline constexpr auto json::schema<integrity::Status> =
    json::record("IntegrityStatus", json::req(&integrity::Status::company_id, "company_id"),
                 json::req(&integrity::Status::last_check, "last_check"),
                 json::req(&integrity::Status::off_amount, "off_amount"),
                 json::req(&integrity::Status::balanced, "balanced"),
                 json::req(&integrity::Status::unbalanced_bookings, "unbalanced_bookings"),
                 json::req(&integrity::Status::misfiled_bookings, "misfiled_bookings"));

// The count is complete while the ids stop at kUnbalancedIdsShown: 25 unbalanced bookings answer
// 25 and ten ids. The note below spells that 10 out, so the two change together.
template <>
inline constexpr auto json::schema<integrity::CheckNowAnswer> = json::record(
    "IntegrityCheckNow", json::req(&integrity::CheckNowAnswer::company_id, "company_id"),
    json::req(&integrity::CheckNowAnswer::off_amount, "off_amount"),
    json::req(&integrity::CheckNowAnswer::balanced, "balanced"),
    json::req(&integrity::CheckNowAnswer::unbalanced_bookings, "unbalanced_bookings"),
    json::req(&integrity::CheckNowAnswer::unbalanced_booking_ids, "unbalanced_booking_ids"),
    json::req(&integrity::CheckNowAnswer::misfiled_bookings, "misfiled_bookings"));

// What the two counts mean: the route reference prints these beside the records.
template <>
inline constexpr std::string_view routes::record_note<integrity::CheckNowAnswer> =
    "`off_amount` is debit minus credit over every line of the company in the lines' own "
    "amounts; `unbalanced_bookings` counts the bookings whose debit and credit differ, in their "
    "own amounts or in base-currency amounts (a line's own amount where it has none), and "
    "`unbalanced_booking_ids` names the first 10 of them by number. `balanced` is true only "
    "when both are 0. `misfiled_bookings` counts the bookings whose stored period (1 to 12, of a "
    "year that has periods) does not hold their date; the log names the first 10, and it does "
    "not touch `balanced`.";
// Refers to the other record by its schema name; renaming that record means editing this text.
template <>
inline constexpr std::string_view routes::record_note<integrity::Status> =
    "The outcome of the company's last check, as `IntegrityCheckNow` answers it (without the "
    "ids); `last_check` is empty before the first.";
}  // namespace korvanta
