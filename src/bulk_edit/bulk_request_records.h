#pragma once
// The body of POST /api/v1/bulk-edit/preview and POST /api/v1/bulk-edit/apply: the selection
// of bookings and the change to make.
//
// Body limit: an add_attachment action carries a file of up to 26,214,400 bytes as Base64
// (34,952,536 bytes), so the apply route declares a body limit of 36 MiB before reading instead
// of the common 2 MiB; the preview, which carries no file to store, keeps 2 MiB. The
// attachment's filename is stored as given, as an upload's is: the documents' download and
// file storage sanitise the names they use.

#include <cstdint>
#include <optional>
#include <string>

#include "bulk_edit/bulk_records.h"
#include "json/record.h"

namespace korvanta::bulk_edit {

// Which bookings a bulk edit touches; a member that is none does not narrow.
struct BulkFilter {
  std::optional<std::string> account_id;
  std::optional<std::string> journal_id;
  std::optional<std::string> date_from;  // compared as text with the stored date
  std::optional<std::string> date_to;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> relation_id;
};

struct BulkRequest {
  std::optional<std::string> company_id;
  BulkFilter filter;  // absent: every booking of the company
  BulkAction action;
};

}  // namespace korvanta::bulk_edit

namespace korvanta {

template <>
inline constexpr auto json::schema<bulk_edit::BulkFilter> =
    json::record("BulkFilter", json::opt(&bulk_edit::BulkFilter::account_id, "account_id"),
                 json::opt(&bulk_edit::BulkFilter::journal_id, "journal_id"),
                 json::opt(&bulk_edit::BulkFilter::date_from, "date_from"),
                 json::opt(&bulk_edit::BulkFilter::date_to, "date_to"),
                 json::opt(&bulk_edit::BulkFilter::fiscal_year, "fiscal_year"),
                 json::opt(&bulk_edit::BulkFilter::relation_id, "relation_id"));
template <>
inline constexpr auto json::schema<bulk_edit::BulkRequest> =
    json::record("BulkRequest", json::opt(&bulk_edit::BulkRequest::company_id, "company_id"),
                 json::def(&bulk_edit::BulkRequest::filter, "filter"),
                 json::req(&bulk_edit::BulkRequest::action, "action"));

}  // namespace korvanta
