/*
 * Checks a company number, asks the trade register for it over HTTP and turns the JSON answer into
 * the record the relation form is filled from. lookup_kvk drives the path: trimming and the digit
 * check, then the key and base address from the settings, then one GET, whose 2xx body goes
 * through map_kvk_answer and whose other statuses become an i18n error key with parameters. The
 * mapping leaves out what it cannot find, so a sparse answer still succeeds. The time limit is the
 * one piece of shared state.
 */
#include "relations/kvk_lookup.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/settings_store.h"
#include "json/bounded.h"
#include "state/app_state.h"
#include "net/http_client.h"
#include "master_key/secret_settings.h"

namespace korvanta::relations {

namespace {

// Where lookups go unless the setting kvk_api_url names a test environment.
constexpr std::string_view kDefaultApiUrl = "https://api.kvk.nl/api";
// A register answer is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxAnswer = 1024 * 1024;

// Kept as a plain millisecond count so that it can be atomic: it may be set while another thread
// reads it for a lookup.
std::atomic<std::int64_t> g_time_limit_ms{15'000};

// A member that is null or a number reads the same as an absent one; the type check has to precede
// get, which throws on another type.
std::optional<std::string> text_of(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer leads into `answer` and is valid only as long as that is. An empty list at the top
// does not end the search, the embedded one is still tried. A list returned here has at least one
// element, which map_kvk_answer relies on when it takes the front.
const nlohmann::json* result_list(const nlohmann::json& answer) {
  if (!answer.is_object()) return nullptr;
  auto usable = [](const nlohmann::json& obj) -> const nlohmann::json* {
    auto it = obj.find("resultaten");
    if (it != obj.end() && it->is_array() && !it->empty()) return &*it;
    return nullptr;
  };
  if (auto* list = usable(answer)) return list;
  auto embedded = answer.find("_embedded");
  if (embedded != answer.end() && embedded->is_object()) return usable(*embedded);
  return nullptr;
}

const nlohmann::json* chosen_address(const nlohmann::json& result) {
  auto it = result.find("adressen");
  if (it == result.end() || !it->is_array() || it->empty()) return nullptr;
  for (const auto& a : *it)
    if (a.is_object() && text_of(a, "type") == "bezoekadres") return &a;
  // The fallback may be an element of any JSON type, so the caller checks that it is an object.
  return &it->front();
}

// A house number as text: a text as it stands, an integer in the signed 64-bit range in
// decimal; anything else is no house number.
std::optional<std::string> house_number(const nlohmann::json& address) {
  auto it = address.find("huisnummer");
  if (it == address.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Asked before is_number_integer, which is true for unsigned values too: 9223372036854775808
  // would there be converted to a signed value it does not fit.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return std::to_string(v);
  }
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return std::nullopt;
}

// Counts bytes and compares with '0' to '9' directly, so digits of other scripts fail, and a
// number that passes can stand in the URL unescaped.
bool eight_ascii_digits(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::chrono::milliseconds kvk_time_limit() {
  return std::chrono::milliseconds(g_time_limit_ms.load());
}
void set_kvk_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms.store(limit.count()); }

// The number is set first, so each early return still gives a record that names it, with the
// remaining members empty.
KvkLookupAnswer map_kvk_answer(const nlohmann::json& answer, std::string_view number) {
  KvkLookupAnswer out;
  out.kvk_nummer = std::string(number);
  const nlohmann::json* list = result_list(answer);
  if (!list) return out;
  const nlohmann::json& result = list->front();
  if (!result.is_object()) return out;
  out.naam = text_of(result, "handelsnaam");
  if (!out.naam) out.naam = text_of(result, "naam");
  out.rechtsvorm = text_of(result, "rechtsvorm");
  const nlohmann::json* address = chosen_address(result);
  if (!address || !address->is_object()) return out;
  // A house number counts only together with a street: "Dorpsstraat" and 12 give "Dorpsstraat 12",
  // while 12 alone leaves straat empty.
  if (auto street = text_of(*address, "straatnaam")) {
    auto nr = house_number(*address);
    out.straat = nr && !nr->empty() ? fmt::format("{} {}", *street, *nr) : *street;
  }
  out.postcode = text_of(*address, "postcode");
  out.plaats = text_of(*address, "plaats");
  out.land = text_of(*address, "land");
  return out;
}

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < limit && at < text.size(); ++n) {
    auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length of the sequence; a stray continuation byte or
    // an impossible lead counts as 1, so the loop always advances.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                       : (lead >> 3) == 0x1E ? 4 : 1;
    std::size_t i = 1;
    // Stops at the first byte that does not continue the sequence, so a broken character does not
    // swallow the one after it. With limit 2, "aéb" ends at byte 3, after the two bytes of "é".
    while (i < len && at + i < text.size() &&
           (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80)
      ++i;
    at += i;
  }
  return std::string(text.substr(0, at));
}

// "%" is escaped as well, otherwise a literal "%7C" in the text could not be told from an escaped
// "|". "a=1|b" becomes "a%3D1%7Cb".
std::string escape_error_param(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '=': out += "%3D"; break;
      case '|': out += "%7C"; break;
      default: out += c;
    }
  }
  return out;
}

core::Result<KvkLookupAnswer> lookup_kvk(const state::AppState& state,
                                         std::string_view raw_number) {
  const std::string number = core::trim(raw_number);
  if (!eight_ascii_digits(number))
    return core::fail(core::DomainError::validation("error.kvk.invalid_number"));

  KORVANTA_TRY(key, master_key::get_secret_setting(state.pool, state::master_key_of(state),
                                                 "default", "kvk_api_key", ""));
  if (key.empty()) return core::fail(core::DomainError::validation("error.kvk.api_key_missing"));
  // Trailing slashes of the stored address are dropped, so that the query follows the path
  // directly.
  std::string base = db::get_setting(state.pool, "default", "kvk_api_url", kDefaultApiUrl);
  while (base.ends_with('/')) base.pop_back();

  // A client of its own per lookup, with the lookup's time limit on connecting and on the whole.
  net::ClientOptions options;
  options.connect_timeout = kvk_time_limit();
  options.total_timeout = kvk_time_limit();
  options.max_response_bytes = kMaxAnswer;
  const net::HttpClient client(options);
  auto reply = client.get(fmt::format("{}?kvkNummer={}", base, number), {{"apikey", key}});
  if (!reply)
    return core::fail(
        core::DomainError::storage(fmt::format("kvk lookup failed: {}", reply.error().message)));

  if (reply->status >= 200 && reply->status <= 299) {
    // Within the nesting bound of every outside answer, before anything copies it.
    auto parsed = json::parse_bounded<nlohmann::json>(reply->body);
    if (!parsed)
      return core::fail(
          core::DomainError::storage(fmt::format("kvk parse: {}", parsed.error().text)));
    return map_kvk_answer(*parsed, number);
  }
  std::string_view i18n_key = reply->status == 401 || reply->status == 403 ? "error.kvk.api_key_invalid"
                              : reply->status == 404 ? "error.kvk.not_found"
                                                     : "error.kvk.lookup_failed";
  // Cut first and escaped afterwards: the other way round the cut could split a "%7C". The escaped
  // body may therefore exceed 200 characters, up to 600 for a body of "|" alone.
  return core::fail(core::DomainError::validation(
      fmt::format("{}|status={}&body={}", i18n_key, reply->status,
                  escape_error_param(first_characters(reply->body, 200)))));
}

}  // namespace korvanta::relations
