/*
 * Pairs plain value structs with compile-time JSON schemas: the first half of the header holds the
 * data of each answer, the second half binds the struct members to their JSON names through member
 * pointers. The two halves are kept in step by hand, because a member added to a struct without an
 * entry in its schema still compiles. The ICP and rate structs carry amounts and rates as text,
 * while the worksheet carries doubles. icp_listing fills IcpListing and its parts, and
 * icp_csv_text reads the same struct again.
 */
#pragma once
// The answers of the VAT routes (/api/v1/vat): the return worksheet, the box mapping, the ICP
// listing, the rate periods and the small status answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::vat {

// The return worksheet as written: each figure is the exact decimal of the computation turned
// into a double at the very end (see to_answer in worksheet.h).
struct WorksheetAnswer {
  // Every figure starts at zero, so a box that the computation leaves alone is answered as 0 and
  // not as an indeterminate value.
  double r1a_rev = 0, r1a_vat = 0, r1b_rev = 0, r1b_vat = 0, r1e_rev = 0, r2a_rev = 0,
         r2a_vat = 0,
         r3a_rev = 0, r3b_rev = 0, r3c_vat = 0, r3d_vat = 0, r4a_rev = 0, r4a_vat = 0,
         r4b_rev = 0, r4b_vat = 0, r5b_vat = 0, r5d_kor = 0, r5ef = 0, r5a = 0, r5c = 0, r5g = 0,
         rc = 0, afdracht = 0;
  bool kor_enabled = false;
};

// One box of the company's own mapping.
struct ObMappingItem {
  std::string rubriek;
  std::vector<std::string> account_ids;
  std::string description;
};
// The items sit in an object and not in a bare array, so another member can be added later without
// changing the shape that readers already parse.
struct ObMappingList {
  std::vector<ObMappingItem> items;
};
struct ObMappingSaved {
  std::string status = "saved";
  std::string rubriek;
  // A number, not the list of account ids that ObMappingItem carries.
  std::int64_t accounts = 0;
};

// One relation's line in the listing. icp_listing fills it by position and all seven members are
// strings, so a changed member order would still compile and put values under the wrong names.
struct IcpItem {
  // For Greece country_code stays "GR" while the expected prefix of vat_number is "EL". The number
  // is stored upper-cased and without spaces.
  std::string relation_id, relation_name, country_code, vat_number;
  // Decimal text with a point, as amount_text writes it; icp_csv_text changes the point to a comma
  // for its own output only.
  std::string amount_goods, amount_services, total;
};
// One line that the listing could not use as it stands. Members that a kind of warning does not
// carry are left out of its object.
struct IcpWarning {
  std::optional<std::string> account_id;   // "no_relation"
  std::optional<std::string> relation_id;  // every other kind
  // The kind as a fixed word. icp_listing sets "no_relation", "missing_country",
  // "missing_vat_number" or "vat_prefix_mismatch"; only with the last is the line's amount still
  // counted.
  std::string issue;
  // The first is the bare prefix, the second the whole cleaned number: "EL" against "GR123456789",
  // for example.
  std::optional<std::string> expected, got;  // "vat_prefix_mismatch"
};
struct IcpListing {
  std::int32_t year = 0;
  std::int64_t quarter = 0;
  // First and last day of the calendar quarter, both included, such as "2025-04-01" and
  // "2025-06-30".
  std::string period_from, period_to;
  std::vector<IcpItem> items;
  // One entry for each booked line with a problem, not for each relation: three lines of a
  // relation without a country give three equal warnings.
  std::vector<IcpWarning> warnings;
  std::string total_goods, total_services, grand_total;
};

// A stored rate period as answered.
struct RatePeriod {
  std::int64_t id = 0;
  // The rate is text, so its decimals are answered as written, without a detour through a binary
  // double.
  std::string company_id, vat_code_id, rate, valid_from;
  std::optional<std::string> valid_to, description;
};
struct RatePeriodList {
  std::vector<RatePeriod> items;
};
// The rate of a period that covers the date.
struct EffectiveRate {
  std::string vat_code_id, date, rate, valid_from;
  std::optional<std::string> valid_to;
};
// No period covers the date: the code's own rate, valid_from "fallback", no valid_to.
struct FallbackRate {
  // A reader must compare valid_from with "fallback" before treating it as a date. It stands last,
  // so filling the first three members by position keeps the default.
  std::string vat_code_id, date, rate, valid_from = "fallback";
};

// Has no default word, unlike ObMappingSaved and CreatedAnswer, so whoever fills it has to set the
// status.
struct StatusAnswer {
  std::string status;
};
struct CreatedAnswer {
  // Stands before id, so CreatedAnswer{id} would compile and put the id into status; set id by
  // name.
  std::string status = "created";
  std::string id;
};

}  // namespace korvanta::vat

namespace korvanta {

// The specialisations stand in korvanta because a template is specialised in its own or an
// enclosing namespace. They belong in this header, beside the types: a specialisation must be
// declared before the first use that would instantiate the template for that type. inline lets
// several source files include them.
template <>
inline constexpr auto json::schema<vat::WorksheetAnswer> = json::record(
    "WorksheetAnswer", json::req(&vat::WorksheetAnswer::r1a_rev, "r1a_rev"),
    json::req(&vat::WorksheetAnswer::r1a_vat, "r1a_vat"),
    json::req(&vat::WorksheetAnswer::r1b_rev, "r1b_rev"),
    json::req(&vat::WorksheetAnswer::r1b_vat, "r1b_vat"),
    json::req(&vat::WorksheetAnswer::r1e_rev, "r1e_rev"),
    json::req(&vat::WorksheetAnswer::r2a_rev, "r2a_rev"),
    json::req(&vat::WorksheetAnswer::r2a_vat, "r2a_vat"),
    json::req(&vat::WorksheetAnswer::r3a_rev, "r3a_rev"),
    json::req(&vat::WorksheetAnswer::r3b_rev, "r3b_rev"),
    json::req(&vat::WorksheetAnswer::r3c_vat, "r3c_vat"),
    json::req(&vat::WorksheetAnswer::r3d_vat, "r3d_vat"),
    json::req(&vat::WorksheetAnswer::r4a_rev, "r4a_rev"),
    json::req(&vat::WorksheetAnswer::r4a_vat, "r4a_vat"),
    json::req(&vat::WorksheetAnswer::r4b_rev, "r4b_rev"),
    json::req(&vat::WorksheetAnswer::r4b_vat, "r4b_vat"),
    json::req(&vat::WorksheetAnswer::r5b_vat, "r5b_vat"),
    json::req(&vat::WorksheetAnswer::r5d_kor, "r5d_kor"),
    json::req(&vat::WorksheetAnswer::r5ef, "r5ef"), json::req(&vat::WorksheetAnswer::r5a, "r5a"),
    json::req(&vat::WorksheetAnswer::r5c, "r5c"), json::req(&vat::WorksheetAnswer::r5g, "r5g"),
    json::req(&vat::WorksheetAnswer::rc, "rc"),
    json::req(&vat::WorksheetAnswer::afdracht, "afdracht"),
    json::req(&vat::WorksheetAnswer::kor_enabled, "kor_enabled"));

template <>
inline constexpr auto json::schema<vat::ObMappingItem> =
    json::record("ObMappingItem", json::req(&vat::ObMappingItem::rubriek, "rubriek"),
                 json::req(&vat::ObMappingItem::account_ids, "account_ids"),
                 json::req(&vat::ObMappingItem::description, "description"));
// Follows the schema of its element type, so that the item's specialisation is already declared
// wherever the list's schema is used.
template <>
inline constexpr auto json::schema<vat::ObMappingList> =
    json::record("ObMappingList", json::req(&vat::ObMappingList::items, "items"));
template <>
inline constexpr auto json::schema<vat::ObMappingSaved> =
    json::record("ObMappingSaved", json::req(&vat::ObMappingSaved::status, "status"),
                 json::req(&vat::ObMappingSaved::rubriek, "rubriek"),
                 json::req(&vat::ObMappingSaved::accounts, "accounts"));

template <>
inline constexpr auto json::schema<vat::IcpItem> =
    json::record("IcpItem", json::req(&vat::IcpItem::relation_id, "relation_id"),
                 json::req(&vat::IcpItem::relation_name, "relation_name"),
                 json::req(&vat::IcpItem::country_code, "country_code"),
                 json::req(&vat::IcpItem::vat_number, "vat_number"),
                 json::req(&vat::IcpItem::amount_goods, "amount_goods"),
                 json::req(&vat::IcpItem::amount_services, "amount_services"),
                 json::req(&vat::IcpItem::total, "total"));
// omit() keeps empty members out, so the kinds differ in shape: a line without a relation gives
// {"account_id": "80003", "issue": "no_relation"}, a missing country gives relation_id and issue,
// and a prefix mismatch adds expected and got.
template <>
inline constexpr auto json::schema<vat::IcpWarning> =
    json::record("IcpWarning", json::opt(&vat::IcpWarning::account_id, "account_id").omit(),
                 json::opt(&vat::IcpWarning::relation_id, "relation_id").omit(),
                 json::req(&vat::IcpWarning::issue, "issue"),
                 json::opt(&vat::IcpWarning::expected, "expected").omit(),
                 json::opt(&vat::IcpWarning::got, "got").omit());
template <>
inline constexpr auto json::schema<vat::IcpListing> =
    json::record("IcpListing", json::req(&vat::IcpListing::year, "year"),
                 json::req(&vat::IcpListing::quarter, "quarter"),
                 json::req(&vat::IcpListing::period_from, "period_from"),
                 json::req(&vat::IcpListing::period_to, "period_to"),
                 json::req(&vat::IcpListing::items, "items"),
                 json::req(&vat::IcpListing::warnings, "warnings"),
                 json::req(&vat::IcpListing::total_goods, "total_goods"),
                 json::req(&vat::IcpListing::total_services, "total_services"),
                 json::req(&vat::IcpListing::grand_total, "grand_total"));

// valid_to and description may be empty and are therefore opt, but without the omit() that
// IcpWarning uses.
template <>
inline constexpr auto json::schema<vat::RatePeriod> =
    json::record("RatePeriod", json::req(&vat::RatePeriod::id, "id"),
                 json::req(&vat::RatePeriod::company_id, "company_id"),
                 json::req(&vat::RatePeriod::vat_code_id, "vat_code_id"),
                 json::req(&vat::RatePeriod::rate, "rate"),
                 json::req(&vat::RatePeriod::valid_from, "valid_from"),
                 json::opt(&vat::RatePeriod::valid_to, "valid_to"),
                 json::opt(&vat::RatePeriod::description, "description"));
template <>
inline constexpr auto json::schema<vat::RatePeriodList> =
    json::record("RatePeriodList", json::req(&vat::RatePeriodList::items, "items"));
template <>
inline constexpr auto json::schema<vat::EffectiveRate> =
    json::record("EffectiveRate", json::req(&vat::EffectiveRate::vat_code_id, "vat_code_id"),
                 json::req(&vat::EffectiveRate::date, "date"),
                 json::req(&vat::EffectiveRate::rate, "rate"),
                 json::req(&vat::EffectiveRate::valid_from, "valid_from"),
                 json::opt(&vat::EffectiveRate::valid_to, "valid_to"));
// Has no valid_to entry at all, where EffectiveRate declares it as optional.
template <>
inline constexpr auto json::schema<vat::FallbackRate> =
    json::record("FallbackRate", json::req(&vat::FallbackRate::vat_code_id, "vat_code_id"),
                 json::req(&vat::FallbackRate::date, "date"),
                 json::req(&vat::FallbackRate::rate, "rate"),
                 json::req(&vat::FallbackRate::valid_from, "valid_from"));

template <>
inline constexpr auto json::schema<vat::StatusAnswer> =
    json::record("StatusAnswer", json::req(&vat::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<vat::CreatedAnswer> =
    json::record("CreatedAnswer", json::req(&vat::CreatedAnswer::status, "status"),
                 json::req(&vat::CreatedAnswer::id, "id"));

}  // namespace korvanta
