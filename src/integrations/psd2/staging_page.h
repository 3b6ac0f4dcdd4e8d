#pragma once
// What both bank-data syncs share: the consent a run reads with, and one page of transactions
// staged in one write transaction.

#include <chrono>
#include <optional>
#include <string>
#include <functional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/provider.h"
#include "integrations/psd2/consents.h"

namespace korvanta::integrations::psd2 {

// Every request of a bank-data provider gets this long.
inline constexpr std::chrono::seconds kRequestLimit{15};

// The value at a JSON pointer, or null when there is none.
const nlohmann::ordered_json* value_at(const nlohmann::ordered_json& value, const char* pointer);
// The text at a JSON pointer; none when absent or not a text.
std::optional<std::string> text_at(const nlohmann::ordered_json& value, const char* pointer);

// The consent credential and account of a run.
struct RunConsent {
  std::string credential;
  std::string bank_id;
};

// One element of a provider's transactions page as its reader read it: the transaction, its id
// empty where the element has no text id; `unread` where it cannot be staged whatever else it
// holds ("no object", "no amount"), and `amount_error` (for the log) where the amount it sends
// does not read exactly.
struct PageLine {
  Psd2Transaction transaction;
  std::optional<std::string> unread;
  std::optional<std::string> amount_error;
};

// The start of a reader's line: "no object" for an element that is none, else the element's
// text id ("" for none).
PageLine begin_line(const nlohmann::ordered_json& item);

// One page of a provider's transactions and the cursor of the next one.
struct Page {
  std::vector<PageLine> lines;
  std::optional<std::string> next;
};

// The booking date of a bank-data line as the bank inbox stages it, "YYYY-MM-DD": a date
// written exactly so, as it is, or the written date of an RFC 3339 date-time (not its UTC date),
// a leap second included; none for any other text.
std::optional<std::string> booking_date(std::string_view text);
using PageReader = std::function<std::expected<Page, IntegrationError>(
    const RunConsent& consent, const std::optional<std::string>& cursor)>;

// A bank-data sync: the newest active consent (without one, or without its credential, the
// result notes "integrations.psd2.no_active_consent" or "integrations.psd2.no_access_token"),
// then every page from the first, each page's lines staged in one write transaction under the
// kind. An amount that does not read, or is past the bound, stops the run with a provider error
// naming the line; a line without an id (named "#<n>", its place in the run from 1), an amount
// or a readable date, or that is no object, is left out and named in the result, its reason
// naming its date. Every next page token
// is followed, whatever its page held; paging ends at a page without one, a cursor seen before,
// the page cap or the run's deadline.
std::expected<SyncResult, IntegrationError> stage_pages(const SyncContext& ctx,
                                                        std::string_view kind,
                                                        const PageReader& read_page);

}  // namespace korvanta::integrations::psd2
