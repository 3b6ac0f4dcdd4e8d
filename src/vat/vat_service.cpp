/*
 * Sits between the VAT routes and the repositories: it checks what the storage calls would let
 * pass, then shapes rows into answer records. Reads group or convert the rows they get, and writes
 * validate before they touch storage. Each function works on the executor it is given and keeps no
 * state between calls. Where a function makes two storage calls, they are atomic only if that
 * executor is a transaction.
 */
#include "vat/vat_service.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vat/ob_repository.h"
#include "vat/rate_period_repository.h"
#include "vat/return_status_records.h"
#include "vat/return_status_repository.h"
#include "vat/vat_code_repository.h"
#include "vat/worksheet.h"

namespace korvanta::vat {

core::Result<ObMappingList> get_ob_mapping(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(rows, storage::list_ob_mapping(ex, company_id));
  // Rows come ordered by key and account: consecutive rows of a key form one item, whose
  // description is that of its first (smallest) account.
  ObMappingList list;
  for (auto& row : rows) {
    // Only the last item is compared, which is enough while equal keys are adjacent. Rows (A, 1),
    // (A, 2), (B, 3) give A with accounts 1 and 2, then B with 3; unsorted rows would give A
    // twice.
    if (list.items.empty() || list.items.back().rubriek != row.rubriek)
      list.items.push_back(ObMappingItem{row.rubriek, {}, std::move(row.description)});
    list.items.back().account_ids.push_back(std::move(row.account_id));
  }
  return list;
}

core::Result<ObMappingSaved> save_ob_mapping(db::Executor& ex, std::string_view company_id,
                                             const SaveObMappingBody& body) {
  // A key the worksheet does not know would be stored and then silently take the company off
  // the built-in mapping without feeding any box.
  if (!is_ob_key(body.rubriek))
    return core::fail(core::DomainError::validation(
        fmt::format("Unknown VAT return box '{}'", body.rubriek)));
  // An absent description is passed on as empty text.
  KORVANTA_CHECK(storage::replace_ob_mapping(ex, company_id, body.rubriek, body.account_ids,
                                             body.description.value_or("")));
  // The count is the number of accounts in the request, not one read back from storage.
  return ObMappingSaved{"saved", body.rubriek,
                        static_cast<std::int64_t>(body.account_ids.size())};
}

core::Status delete_code(db::Executor& ex, std::string_view company_id, std::string_view id) {
  // The lookup is what makes an unknown id an error: the delete alone succeeds when no row
  // matches.
  KORVANTA_TRY(code, storage::get_vat_code(ex, company_id, id));
  if (!code) return core::fail(core::DomainError::not_found("VatCode", std::string(id)));
  return storage::delete_vat_code(ex, company_id, id);
}

core::Result<std::variant<EffectiveRate, FallbackRate>> effective_rate(
    db::Executor& ex, std::string_view company_id, std::string_view code, std::string_view date) {
  // A covering period wins over the code's own rate, and the code itself is looked up only when
  // there is none. The variant tells the caller which of the two applied.
  KORVANTA_TRY(period, storage::covering_rate_period(ex, company_id, code, date));
  if (period)
    return EffectiveRate{std::string(code), std::string(date), std::move(period->rate),
                         std::move(period->valid_from), std::move(period->valid_to)};
  KORVANTA_TRY(own, storage::get_vat_code(ex, company_id, code));
  if (!own) return core::fail(core::DomainError::not_found("VatCode", std::string(code)));
  // The fallback carries no validity dates, and its rate is given as text: a code stored at 21.00
  // without a covering period answers "21.00".
  return FallbackRate{std::string(code), std::string(date), own->rate.to_string()};
}

core::Status check_period_type(std::string_view t) {
  // The comparison is exact, so "Month" and the empty text are refused.
  if (t == "month" || t == "quarter" || t == "year") return {};
  return core::fail(core::DomainError::validation("error.invalid_period_type"));
}

core::Result<ReturnStatusList> list_return_status(db::Executor& ex, std::string_view company_id,
                                                  std::int32_t fiscal_year) {
  KORVANTA_TRY(rows, storage::list_filed(ex, company_id, fiscal_year));
  ReturnStatusList list;
  list.fiscal_year = fiscal_year;
  for (auto& row : rows) {
    FiledReturn filed{std::move(row.period_type), row.period_number, std::move(row.filed_at),
                      std::move(row.filed_by), std::move(row.reference), std::nullopt};
    // A stored text that does not read as JSON shows as null; it does not fail the list.
    if (row.rubrieken_json) {
      // With exceptions turned off by the last argument, a text that does not parse yields a
      // discarded value instead of throwing. The ordered type keeps the keys in their stored
      // order.
      auto value = nlohmann::ordered_json::parse(*row.rubrieken_json, nullptr, false);
      if (!value.is_discarded()) filed.rubrieken = std::move(value);
    }
    list.filed.push_back(std::move(filed));
  }
  return list;
}

core::Status mark_filed(db::Executor& ex, std::string_view company_id, const MarkFiledBody& body,
                        const std::optional<std::string>& filed_by) {
  // Checked first, so that a return with an unknown period type never reaches storage.
  KORVANTA_CHECK(check_period_type(body.period_type));
  std::optional<std::string> snapshot;
  // An absent value and a JSON null both store no snapshot. The dump is compact, and the replace
  // handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
  if (body.rubrieken && !body.rubrieken->is_null()) snapshot = body.rubrieken->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return storage::mark_filed(ex, company_id,
                             {body.fiscal_year, body.period_type, body.period_number}, filed_by,
                             body.reference, snapshot);
}

}  // namespace korvanta::vat
