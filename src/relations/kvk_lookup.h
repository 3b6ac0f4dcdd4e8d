#pragma once
// The lookup of a company in the KvK trade register by its eight-digit number, for filling the
// relation form. Nothing is stored.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "json/record.h"
#include "state/app_state.h"

namespace korvanta::relations {

struct KvkLookupAnswer {
  std::string kvk_nummer;
  std::optional<std::string> naam;
  std::optional<std::string> rechtsvorm;
  std::optional<std::string> straat;
  std::optional<std::string> postcode;
  std::optional<std::string> plaats;
  std::optional<std::string> land;
  bool operator==(const KvkLookupAnswer&) const = default;
};

// The register's answer as the form wants it: the first result (from `resultaten`, else
// `_embedded.resultaten`), its trade name, legal form and visiting address (else its first
// address). Members of the wrong JSON type count as missing; it never fails.
KvkLookupAnswer map_kvk_answer(const nlohmann::json& answer, std::string_view number);

// `raw_number` as the query gave it (white space around it is dropped). Refusals:
// "error.kvk.invalid_number" and "error.kvk.api_key_missing" before anything is sent; a
// refusing register answers "error.kvk.api_key_invalid", "error.kvk.not_found" or
// "error.kvk.lookup_failed" with the parameters status and body (its first 200 characters,
// with "%", "&", "=" and "|" percent-escaped so that it cannot end or add a parameter); no
// answer, or an unreadable one, is a Storage error.
core::Result<KvkLookupAnswer> lookup_kvk(const state::AppState& state, std::string_view raw_number);

// The time limit of a lookup: 15 seconds; tests shorten it to reach a slow stand-in's limit
// quickly.
std::chrono::milliseconds kvk_time_limit();
void set_kvk_time_limit(std::chrono::milliseconds limit);

// The first `limit` characters of a UTF-8 text (a broken byte counts as one character).
std::string first_characters(std::string_view text, std::size_t limit);
// A text made safe as the value of an i18n error parameter.
std::string escape_error_param(std::string_view text);

}  // namespace korvanta::relations

namespace korvanta {
template <>
inline constexpr auto json::schema<relations::KvkLookupAnswer> = json::record(
    "KvkLookupAnswer", json::req(&relations::KvkLookupAnswer::kvk_nummer, "kvk_nummer"),
    json::opt_tail(&relations::KvkLookupAnswer::naam, "naam").omit(),
    json::opt_tail(&relations::KvkLookupAnswer::rechtsvorm, "rechtsvorm").omit(),
    json::opt_tail(&relations::KvkLookupAnswer::straat, "straat").omit(),
    json::opt_tail(&relations::KvkLookupAnswer::postcode, "postcode").omit(),
    json::opt_tail(&relations::KvkLookupAnswer::plaats, "plaats").omit(),
    json::opt_tail(&relations::KvkLookupAnswer::land, "land").omit());
}  // namespace korvanta
