/*
 * Builds the currency route table, in which each entry ties an HTTP method and path to an access
 * rule, a small handler and, for installation-wide data, the shared `global` settings. A request's
 * query or body arrives at the handler as a typed record; the handler passes it on with the pool
 * and hands back the function's result unchanged, so the rules of the domain lie in the currency
 * functions. The two revaluation routes also pass on the company of the call, and applying adds
 * the calling user.
 */
#include "currency/routes.h"

#include "currency/provider.h"
#include "currency/rates.h"
#include "currency/revaluation.h"
#include "routes/route.h"

namespace korvanta {
// The route reference prints it beside the record.
template <> inline constexpr std::string_view routes::record_note<currency::BookedAnswer> =
    "`status` is \"posted\" when the revaluation counts in the books and \"held\" while a hard "
    "approval rule holds it; `approval`, the approval requests it opened as the booking routes "
    "answer them, is there only when a rule matched it. A held revaluation whose request is "
    "still pending counts as booked for the next preview and apply while its period is open; "
    "once rejected, or while its period is closed, its differences are offered again.";
}  // namespace korvanta

namespace korvanta::currency {

namespace {

using routes::Call;
using routes::None;

}  // namespace

http::Router routes(const state::AppState& state) {
  // Currencies and rates belong to the whole installation: no company's data, and only an
  // administrator of the installation changes them.
  const routes::RouteSettings global{.company_guard = false};
  // Changing routes take `admin` and reading ones take `open`, so a new entry that writes shared
  // rates or currencies needs the former.
  const auto admin = routes::installation_key("admin.settings");
  const auto open = routes::no_key("reference data every admitted caller reads");

  // The handlers carry the names of the functions they call. The `currency::` qualifier is
  // required: unqualified, the name would find the lambda variable still being initialised.
  auto list_currencies = [](const Call& call) {
    return currency::list_currencies(call.state.pool);
  };
  auto save_currency = [](const Call& call, const None&, const SaveCurrencyBody& body) {
    return currency::save_currency(call.state.pool, body);
  };
  auto toggle_currency = [](const Call& call, const None&, const ToggleCurrencyBody& body) {
    return currency::toggle_currency(call.state.pool, body);
  };
  auto delete_currency = [](const Call& call, const CurrencyCodeQuery& q) {
    // A request without a code is passed on as empty text, so delete_currency has to deal with
    // that case.
    return currency::delete_currency(call.state.pool, q.code.value_or(""));
  };
  auto list_rates = [](const Call& call, const RateListQuery& q) {
    return currency::list_rates(call.state.pool, q);
  };
  auto add_rate = [](const Call& call, const None&, const SaveRateBody& body) {
    return currency::add_rate(call.state.pool, body);
  };
  auto convert = [](const Call& call, const ConvertQuery& q) {
    return currency::convert(call.state.pool, q);
  };
  // The spelled-out return type makes this handler answer a core::Result like the others.
  auto list_providers = [](const Call&) -> core::Result<ProviderList> {
    return currency::list_providers();
  };
  auto fetch_rates = [](const Call& call, const RateFetchQuery& q) {
    return currency::fetch_rates(call.state.pool, q);
  };
  auto sync_currencies = [](const Call& call) {
    return currency::sync_currencies(call.state.pool);
  };
  // This handler and the next depend on call.company, which is why their entries below leave out
  // `global` and its switched-off company guard.
  auto revalue_preview = [](const Call& call, const AsOfQuery& q) {
    return currency::revalue_preview(call.state.pool, call.company, q);
  };
  auto revalue_apply = [](const Call& call, const AsOfQuery& q) {
    const auto who = call.user();
    return currency::revalue_apply(call.state.pool, call.company, q, who);
  };

  // None fills the query's place where a POST reads only a body. Fetching rates and applying a
  // revaluation are POSTs too, but take their input from the query.
  return routes::table(state, {
      routes::get<RateListQuery>("/rates", open, list_rates, global),
      routes::post<None, SaveRateBody>("/rates", admin, add_rate, global),
      routes::get<ConvertQuery>("/convert", open, convert, global),
      routes::post<RateFetchQuery>("/fetch", admin, fetch_rates, global),
      routes::get("/providers", open, list_providers, global),
      routes::get("/currencies", open, list_currencies, global),
      routes::post<None, SaveCurrencyBody>("/currencies", admin, save_currency, global),
      routes::del<CurrencyCodeQuery>("/currencies/delete", admin, delete_currency, global),
      routes::post("/currencies/sync", admin, sync_currencies, global),
      routes::post<None, ToggleCurrencyBody>("/currencies/toggle", admin, toggle_currency,
                                             global),
      routes::get<AsOfQuery>("/revalue/preview",
                             routes::no_key("every member of the company reads its items"),
                             revalue_preview),
      routes::post<AsOfQuery>("/revalue/apply", routes::key("booking.create"), revalue_apply),
  });
}

}  // namespace korvanta::currency
