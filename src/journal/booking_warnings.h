#pragma once
// The findings about a booking that has just been stored, as its answer carries them
// ("warnings"). The checks that find them sit above journal and are registered at start-up
// (app/ wires them); journal only hands them the stored booking and writes what they found.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "db/pool.h"
#include "journal/entry_repository.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta::journal {

enum class Severity { Info, Warning, Critical };

// The values a finding's message needs, in the order the check added them. Texts (and decimal
// amounts as their text) are JSON strings, counts and whole percentages JSON integers, lists of
// booking ids JSON arrays of integers.
class WarningParams {
 public:
  using Value = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;
  // Each kind is built in place (a moved variant holding a list trips GCC 12's
  // maybe-uninitialized warning).
  WarningParams& add(std::string name, std::string text) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<0>, std::move(text)));
    return *this;
  }
  WarningParams& add(std::string name, std::int64_t number) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<1>, number));
    return *this;
  }
  WarningParams& add(std::string name, std::vector<std::int64_t> ids) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(std::in_place_index<2>, std::move(ids)));
    return *this;
  }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }
  const Value* find(std::string_view name) const;
  bool operator==(const WarningParams&) const = default;

 private:
  std::vector<std::pair<std::string, Value>> members_;
};

// One finding of a check.
struct Warning {
  std::string check_name;
  Severity severity = Severity::Info;
  std::string message_key;  // an i18n key beginning "check."
  WarningParams params;
  bool operator==(const Warning&) const = default;
};

// What was stored (with its new id and the company settled) to the findings about it, in the
// order the answer lists them. `accounts` are the company's accounts among those the lines
// name, with their descriptions, as the store read them (in the database's order). Never fails:
// the booking is stored whatever a check runs into.
using BookingWarnings = std::function<std::vector<Warning>(
    db::Executor& ex, std::string_view company_id, const Transaction& stored,
    const std::vector<storage::AccountName>& accounts)>;

// Replaces any earlier registration (a later server in the same process registers again).
void register_booking_warnings(BookingWarnings find);

// The registered findings about the stored booking; none while nothing is registered.
std::vector<Warning> booking_warnings(db::Executor& ex, std::string_view company_id,
                                      const Transaction& stored,
                                      const std::vector<storage::AccountName>& accounts);

}  // namespace korvanta::journal

namespace korvanta {

template <>
inline constexpr auto json::schema<journal::Severity> =
    json::enumeration<journal::Severity>("Severity", "info", "warning", "critical");

// A finding's params are written as a JSON object; they are never read from a request.
template <>
struct json::Kind<journal::WarningParams> {
  static bool read(Reader& r, journal::WarningParams& p);  // for tests that read answers back
  static void write(Writer& w, const journal::WarningParams& p);
  static std::string text() { return "a JSON object"; }
};

template <>
inline constexpr auto json::schema<journal::Warning> =
    json::record("Warning", json::req(&journal::Warning::check_name, "check_name"),
                 json::req(&journal::Warning::severity, "severity"),
                 json::req(&journal::Warning::message_key, "message_key"),
                 json::req(&journal::Warning::params, "params"));

}  // namespace korvanta
