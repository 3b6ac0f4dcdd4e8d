#include "bulk_edit/service.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "audit/audit_log.h"
#include "bulk_edit/bulk_repository.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "documents/file_names.h"
#include "journal/booking_service.h"
#include "journal/exchange_rate.h"
#include "periods/closed_check.h"

namespace korvanta::bulk_edit {

namespace {

constexpr std::int64_t kPreviewSample = 50;

core::DomainError closed_periods() {
  return core::DomainError::validation("error.bulk_edit.closed_periods_blocked");
}

// A line in a closed period, or in a closed year (one closed before it had periods keeps no
// closed state in them), refuses a move as a whole.
core::Status require_open(db::Executor& tx, std::string_view company, const LineSelection& lines,
                          const BulkSelection& selection) {
  if (selection.closed_count > 0) return core::fail(closed_periods());
  KORVANTA_TRY(years, storage::selected_years(tx, company, lines));
  for (std::int64_t year : years) {
    KORVANTA_TRY(closed, periods::storage::year_is_closed(tx, company,
                                                          static_cast<std::int32_t>(year)));
    if (closed) return core::fail(closed_periods());
  }
  return {};
}

// What the audit entry of an action records.
struct AuditDetails {
  std::string action;
  BulkFilter filter;
  std::int64_t affected_transactions = 0;
  std::int64_t affected_lines = 0;
  std::optional<std::string> user;
};

// What a VAT-code change moves, as one mapping of accounts: the from-code's to-pay account to
// the to-code's to-pay account and its claim account to the to-code's claim account, each pair
// only when both codes name the account, an account named by both pairs by the to-pay one; and
// the lines on those accounts, which the preview shows and the apply moves, each once.
struct VatMoves {
  std::vector<journal::storage::LineMove> moves;
  LineSelection lines;
};

core::Result<VatMoves> vat_moves(db::Executor& ex, std::string_view company,
                                 const BulkFilter& filter, const ChangeVatCode& a) {
  KORVANTA_TRY(from, vat_code_accounts(ex, company, a.from_vat_code_id));
  KORVANTA_TRY(to, vat_code_accounts(ex, company, a.to_vat_code_id));
  const std::pair<std::optional<std::string>, std::optional<std::string>> pairs[] = {
      {from.first, to.first}, {from.second, to.second}};
  // The filter's own account plays no part: the moved lines are those on the code's accounts.
  VatMoves out{{}, {filter, std::vector<std::string>{}}};
  for (const auto& [from_account, to_account] : pairs) {
    if (!from_account || !to_account) continue;
    auto& accounts = *out.lines.line_accounts;
    if (std::find(accounts.begin(), accounts.end(), *from_account) != accounts.end()) continue;
    accounts.push_back(*from_account);
    out.moves.push_back({*from_account, *to_account});
  }
  return out;
}

core::Result<BulkApplyResult> move_account(db::Executor& tx, std::string_view company,
                                           const BulkFilter& filter, const MoveAccount& a) {
  KORVANTA_TRY(exists, storage::account_exists(tx, company, a.new_account_id));
  if (!exists)
    return core::fail(core::DomainError::validation(
        "error.bulk_edit.target_account_missing|account_id=" + a.new_account_id));
  KORVANTA_TRY(before, count_matches(tx, company, lines_of(filter)));
  KORVANTA_CHECK(require_open(tx, company, lines_of(filter), before));
  KORVANTA_TRY(lines, journal::move_lines(tx, company, storage::booking_selection(filter),
                                          a.new_account_id, filter.account_id));
  return BulkApplyResult{"applied", before.tx_count, lines, std::nullopt, std::nullopt};
}

core::Result<BulkApplyResult> change_vat_code(db::Executor& tx, std::string_view company,
                                              const BulkFilter& filter, const ChangeVatCode& a) {
  KORVANTA_TRY(plan, vat_moves(tx, company, filter, a));
  // The whole selection first: inside the one transaction a refused pair would undo the
  // others anyway.
  KORVANTA_TRY(before, count_matches(tx, company, plan.lines));
  KORVANTA_CHECK(require_open(tx, company, plan.lines, before));
  // All pairs in one move: where they chain or swap, a line moved by one is not moved again
  // by the other. The journal refuses a to-account the company does not have: a code may name
  // one.
  KORVANTA_TRY(lines, journal::move_lines_by_account(
                          tx, company, storage::booking_selection(filter), plan.moves));
  return BulkApplyResult{
      "applied", before.tx_count, lines, std::nullopt,
      fmt::format("BTW-rekening-regels gewijzigd van {} → {}", a.from_vat_code_id,
                  a.to_vat_code_id)};
}

// The attachment's checks need no database: they run before the transaction.
core::Result<core::Bytes> attachment_bytes(const AddAttachment& a) {
  auto bytes = core::base64_decode_explained(a.data_base64);
  if (!bytes)
    return core::fail(
        core::DomainError::validation("error.bulk_edit.bad_base64|reason=" + bytes.error()));
  if (bytes->empty())
    return core::fail(core::DomainError::validation("error.bulk_edit.empty_attachment"));
  if (bytes->size() > kMaxAttachmentBytes)
    return core::fail(core::DomainError::validation("error.bulk_edit.attachment_too_large"));
  // The same formats as an upload takes, told by their first bytes: a name ending in .pdf makes
  // no text a PDF.
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!documents::check_upload_signature(view))
    return core::fail(core::DomainError::validation("error.upload.unsupported_format"));
  return std::move(*bytes);
}

core::Result<BulkApplyResult> add_attachment(db::Executor& tx, std::string_view company,
                                             const BulkFilter& filter, const AddAttachment& a,
                                             const core::Bytes& data,
                                             std::optional<std::string_view> user) {
  KORVANTA_TRY(ids, storage::selected_bookings(tx, company, lines_of(filter)));
  if (ids.empty()) return BulkApplyResult{"no_match", 0, 0, std::nullopt, std::nullopt};
  const std::string uploaded_at = core::sql_datetime_utc(core::now());
  for (std::int64_t id : ids) {
    storage::NewDocument doc{"doc-" + core::new_uuid_v4(), id, a.filename, a.mime_type,
                             uploaded_at, user};
    KORVANTA_CHECK(storage::insert_document(tx, company, doc, data));
  }
  const auto n = static_cast<std::int64_t>(ids.size());
  return BulkApplyResult{"applied", n, n, std::nullopt,
                         fmt::format("Bijlage '{}' gekoppeld aan {} boekingen", a.filename, n)};
}

std::optional<std::int32_t> whole_number(std::string_view text) {
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The months a recomputation totals, ascending and each once; its preview counts the same.
core::Result<std::vector<std::pair<std::int32_t, std::int32_t>>> margin_month_list(
    db::Executor& ex, std::string_view company, const BulkFilter& filter) {
  KORVANTA_TRY(rows, storage::margin_months(ex, company, filter));
  std::vector<std::pair<std::int32_t, std::int32_t>> months;
  for (const auto& [y, m] : rows) {
    auto year = whole_number(y);
    auto month = whole_number(m);
    if (year && month) months.emplace_back(*year, *month);
  }
  std::sort(months.begin(), months.end());
  months.erase(std::unique(months.begin(), months.end()), months.end());
  return months;
}

core::Result<BulkApplyResult> recompute_margin(db::Executor& tx, std::string_view company,
                                               const BulkFilter& filter) {
  KORVANTA_TRY(months, margin_month_list(tx, company, filter));

  const core::Decimal rate(21), divisor(121);
  for (const auto& [year, month] : months) {
    auto first = core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
    if (!first) continue;
    const std::string from = first->to_string(), to = first->last_of_month().to_string();
    KORVANTA_TRY(bought, storage::purchase_prices(tx, company, from, to));
    KORVANTA_TRY(sold, storage::sale_prices(tx, company, from, to));
    const core::Decimal purchases = journal::parse_decimals(bought);
    const core::Decimal sales = journal::parse_decimals(sold);
    auto margin = sales.checked_sub(purchases);
    std::optional<core::Decimal> vat = core::Decimal(0);
    if (margin && *margin > core::Decimal(0)) {
      auto times = margin->checked_mul(rate);
      vat = times ? times->checked_div(divisor) : std::nullopt;
    }
    if (!margin || !vat)
      return core::fail(core::DomainError::validation(
          fmt::format("error.bulk_edit.margin_out_of_range|year={}&month={}", year, month)));
    KORVANTA_CHECK(storage::store_margin_totals(
        tx, company,
        {year, month, purchases.to_string(), sales.to_string(), margin->to_string(),
         vat->to_string()}));
  }
  const auto n = static_cast<std::int64_t>(months.size());
  return BulkApplyResult{"applied", 0, n, std::nullopt,
                         fmt::format("{} margin-periode(s) herberekend", n)};
}

std::string_view action_name(const BulkAction& action) {
  switch (action.index()) {
    case 0: return "bulk_move_account";
    case 1: return "bulk_change_vat_code";
    case 2: return "bulk_add_attachment";
    default: return "bulk_recompute_margin";
  }
}

}  // namespace
}  // namespace korvanta::bulk_edit

namespace korvanta {
template <>
inline constexpr auto json::schema<bulk_edit::AuditDetails> = json::record(
    "AuditDetails", json::req(&bulk_edit::AuditDetails::action, "action"),
    json::req(&bulk_edit::AuditDetails::filter, "filter"),
    json::req(&bulk_edit::AuditDetails::affected_transactions, "affected_transactions"),
    json::req(&bulk_edit::AuditDetails::affected_lines, "affected_lines"),
    json::opt(&bulk_edit::AuditDetails::user, "user"));
}  // namespace korvanta

namespace korvanta::bulk_edit {

core::Result<BulkPreview> preview(db::Executor& ex, std::string_view company_id,
                                  const BulkRequest& request) {
  BulkPreview out;
  if (std::holds_alternative<RecomputeMargin>(request.action)) {
    // The months the apply totals, and the goods whose prices go into them.
    KORVANTA_TRY(months, margin_month_list(ex, company_id, request.filter));
    KORVANTA_TRY(goods, storage::count_margin_goods(ex, company_id, months));
    out.transaction_count = goods;
    out.line_count = static_cast<std::int64_t>(months.size());
    return out;
  }
  // The selection the apply changes, read by the same functions.
  LineSelection lines = lines_of(request.filter);
  if (const auto* vat = std::get_if<ChangeVatCode>(&request.action)) {
    KORVANTA_TRY(plan, vat_moves(ex, company_id, request.filter, *vat));
    lines = std::move(plan.lines);
    out.warnings = {"warning.bulk_edit.vat_no_rate_change"};
  } else if (std::holds_alternative<MoveAccount>(request.action)) {
    out.warnings = {"warning.bulk_edit.move_account_balance_shift"};
  } else {
    // The file the apply would refuse, the preview refuses alike.
    if (auto checked = attachment_bytes(std::get<AddAttachment>(request.action)); !checked)
      return core::fail(std::move(checked.error()));
    out.warnings = {"warning.bulk_edit.attachment_per_transaction"};
  }
  KORVANTA_TRY(selection, select_matches(ex, company_id, kPreviewSample, lines));
  out.transaction_count = selection.tx_count;
  out.line_count = selection.line_count;
  out.closed_period_count = selection.closed_count;
  if (std::holds_alternative<AddAttachment>(request.action)) {
    // The apply writes one document per booking and counts those as its lines.
    out.line_count = selection.tx_count;
    out.closed_period_count = selection.closed_tx_count;
  }
  out.sample = std::move(selection.sample);
  return out;
}

core::Result<BulkApplyResult> apply(db::Pool& pool, std::string_view company_id,
                                    std::optional<std::string_view> user,
                                    const BulkRequest& request) {
  core::Bytes attachment;
  if (const auto* a = std::get_if<AddAttachment>(&request.action)) {
    KORVANTA_TRY(bytes, attachment_bytes(*a));
    attachment = std::move(bytes);
  }
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  auto result = std::visit(
      [&](const auto& action) -> core::Result<BulkApplyResult> {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, MoveAccount>)
          return move_account(*scope, company_id, request.filter, action);
        else if constexpr (std::is_same_v<A, ChangeVatCode>)
          return change_vat_code(*scope, company_id, request.filter, action);
        else if constexpr (std::is_same_v<A, AddAttachment>)
          return add_attachment(*scope, company_id, request.filter, action, attachment, user);
        else
          return recompute_margin(*scope, company_id, request.filter);
      },
      request.action);
  if (!result) return result;
  KORVANTA_CHECK(db::storage_status(scope.commit()));

  // After the commit: the audit writer takes the write lock on a connection of its own.
  AuditDetails details{std::string(action_name(request.action)), request.filter,
                       result->affected_transactions, result->affected_lines,
                       user ? std::optional<std::string>(*user) : std::nullopt};
  audit::write_entry(pool, company_id, details.action, "transaction",
                     std::to_string(result->affected_transactions), json::to_text(details));
  return result;
}

}  // namespace korvanta::bulk_edit
