/*
 * Pairs plain structs and enums with the schema constants that tell the JSON code how to read,
 * write and describe them. A record schema lists member pointers with their JSON names, and the
 * order of that list, not of the struct, is the order of the description. Between them the samples
 * cover required, optional, defaulted and clearable members, enumerations, a tagged union and free
 * JSON. The types come first because the schema specialisations need them complete.
 */
#pragma once
// Sample records for the reader and writer tests, declared the way route modules declare
// theirs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "json/json.h"

namespace korvanta::json::sample {

// Same two names as CreditDebit in the opposite order: Debit is 0 here and 1 there, so code that
// mixed up names and numbers would show.
enum class DebitCredit { Debit, Credit };
enum class CreditDebit { Credit, Debit };
enum class JournalType { Opening, Purchase, Sales, Bank, Cash, Memorial };
enum class Severity { Info, Warning, Critical };

struct Line {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  core::Date effective_date;
  core::Decimal amount;
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<core::Decimal> base_amount;
};

struct Booking {
  std::string journal_id;
  std::string description;
  std::vector<Line> lines;
  std::optional<std::string> company_id;
};

struct IdPayload {
  std::string id;
  std::optional<std::string> company_id;
};

struct PollNowBody {
  std::optional<std::string> company_id;
};

struct TotpSetupBody {};

struct Numbers {
  std::uint8_t rate = 0;
  std::int32_t year = 0;
  std::uint32_t page = 0;
  std::int64_t id = 0;
  std::uint64_t count = 0;
  double factor = 0;
  bool flag = false;
};

struct Journal {
  std::string id;
  JournalType journal_type = JournalType::Opening;
  std::optional<DebitCredit> side;
};

// An update record: defaults, clearable members and free JSON.
struct Update {
  std::string id;
  // Empty in a record built in code; the schema's default of "both" is for input that leaves the
  // member out.
  std::string side;
  bool force = false;
  std::vector<std::string> tags;
  Clearable<std::string> note;
  Clearable<std::string> memo;
  std::optional<std::pair<std::string, std::string>> range;
  std::optional<nlohmann::ordered_json> extra;
};

struct Deep {
  nlohmann::ordered_json data;
};

struct TriggerJournal {
  std::string journal_id;
};
struct TriggerAmountOver {
  core::Decimal amount;
  std::string side;
};
using RuleTrigger = std::variant<TriggerJournal, TriggerAmountOver>;

struct Rule {
  std::string name;
  RuleTrigger trigger;
};

struct Warning {
  std::string check_name;
  Severity severity = Severity::Info;
  nlohmann::ordered_json params;
};

struct ListQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::uint32_t> page;
  std::optional<std::uint8_t> period;
  bool force = false;
  std::string side;
  std::optional<std::int64_t> id;
  std::optional<std::string> search;
};

}  // namespace korvanta::json::sample

namespace korvanta::json {
using namespace sample;  // NOLINT: the declarations below name the sample types briefly

// The names are given in enumerator order, so a new enumerator needs its name at the same
// position.
template <>
inline constexpr auto schema<DebitCredit> = enumeration<DebitCredit>("DebitCredit", "Debit", "Credit");
template <>
inline constexpr auto schema<CreditDebit> = enumeration<CreditDebit>("CreditDebit", "Credit", "Debit");
template <>
inline constexpr auto schema<JournalType> = enumeration<JournalType>(
    "JournalType", "Opening", "Purchase", "Sales", "Bank", "Cash", "Memorial");
// The JSON names are lowercase, unlike the enumerators: Severity::Warning is written as "warning".
template <>
inline constexpr auto schema<Severity> =
    enumeration<Severity>("Severity", "info", "warning", "critical");

// The JSON name differs from the C++ one, so descriptions say TransactionLine. An absent
// base_amount is left out of the output, while an absent doc_ref or relation_id is written as
// null.
template <>
inline constexpr auto schema<Line> = record(
    "TransactionLine", req(&Line::line_nr, "line_nr"), req(&Line::account_id, "account_id"),
    opt(&Line::doc_ref, "doc_ref"), req(&Line::effective_date, "effective_date"),
    req(&Line::amount, "amount"), req(&Line::debit_credit, "debit_credit"),
    opt(&Line::relation_id, "relation_id"), opt_tail(&Line::base_amount, "base_amount").omit());
template <>
inline constexpr auto schema<Booking> =
    record("Booking", req(&Booking::journal_id, "journal_id"),
           req(&Booking::description, "description"), req(&Booking::lines, "lines"),
           opt_tail(&Booking::company_id, "company_id").omit());
template <>
inline constexpr auto schema<IdPayload> = record(
    "IdPayload", req(&IdPayload::id, "id"), opt_tail(&IdPayload::company_id, "company_id"));
// A plain opt in last place is not the same as opt_tail: the description calls this company_id
// optional but does not say that it may be left off.
template <>
inline constexpr auto schema<PollNowBody> =
    record("PollNowBody", opt(&PollNowBody::company_id, "company_id"));
template <>
inline constexpr auto schema<TotpSetupBody> = empty_record<TotpSetupBody>("TotpSetupBody");
template <>
inline constexpr auto schema<Numbers> =
    record("Numbers", req(&Numbers::rate, "rate"), req(&Numbers::year, "year"),
           req(&Numbers::page, "page"), req(&Numbers::id, "id"), req(&Numbers::count, "count"),
           req(&Numbers::factor, "factor"), req(&Numbers::flag, "flag"));
template <>
inline constexpr auto schema<Journal> =
    record("Journal", req(&Journal::id, "id"), req(&Journal::journal_type, "journal_type"),
           opt_tail(&Journal::side, "side"));
// note comes before force and tags here though the struct declares it after them, and the
// description follows this order. The members that may be left off stand at the end. force and
// tags name no default, so theirs are false and the empty list.
template <>
inline constexpr auto schema<Update> = record(
    "Update", req(&Update::id, "id"), def(&Update::side, "side", "both"),
    clear(&Update::note, "note"), def(&Update::force, "force"), def(&Update::tags, "tags"),
    clear_tail(&Update::memo, "memo"), opt_tail(&Update::range, "range"),
    opt_tail(&Update::extra, "extra").omit());
template <>
inline constexpr auto schema<Deep> = record("Deep", req(&Deep::data, "data"));
template <>
inline constexpr auto schema<TriggerJournal> =
    variant_record("RuleTrigger", "Journal", req(&TriggerJournal::journal_id, "journal_id"));
template <>
inline constexpr auto schema<TriggerAmountOver> =
    variant_record("RuleTrigger", "AmountOver", req(&TriggerAmountOver::amount, "amount"),
                   req(&TriggerAmountOver::side, "side"));
// The tags stand in the order of the variant's alternatives: "journal" goes with TriggerJournal
// and "amount_over" with TriggerAmountOver. Swapping one list alone would give each record the
// other's tag.
template <>
inline constexpr auto schema<RuleTrigger> =
    tagged<RuleTrigger>("RuleTrigger", "journal", "amount_over");
template <>
inline constexpr auto schema<Rule> =
    record("Rule", req(&Rule::name, "name"), req(&Rule::trigger, "trigger"));
template <>
inline constexpr auto schema<Warning> =
    record("Warning", req(&Warning::check_name, "check_name"),
           req(&Warning::severity, "severity"), req(&Warning::params, "params"));
// year is required even though the struct starts it at 0, while page, period, id and search are
// optional and can tell absent from zero or empty.
template <>
inline constexpr auto schema<ListQuery> = record(
    "ListQuery", opt(&ListQuery::company_id, "company_id"), req(&ListQuery::year, "year"),
    opt(&ListQuery::page, "page"), opt(&ListQuery::period, "period"),
    def(&ListQuery::force, "force"), def(&ListQuery::side, "side", "both"),
    opt(&ListQuery::id, "id"), opt(&ListQuery::search, "search"));

}  // namespace korvanta::json
