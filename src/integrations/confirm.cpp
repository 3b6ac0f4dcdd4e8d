#include "integrations/confirm.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "approvals/notify.h"
#include "core/log.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"

namespace korvanta::integrations::confirm {

namespace {

constexpr std::string_view kNotPending = "draft not in pending_review state";

IntegrationError storage(const db::DbError& e) { return IntegrationError::storage(e.text()); }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

std::expected<journal::TransactionLine, IntegrationError> to_booking_line(const SuggestedLine& line,
                                                                          std::int64_t position,
                                                                          core::Date date) {
  const core::Decimal zero{0};
  journal::TransactionLine out;
  out.line_nr = position;
  out.account_id = line.account_id;
  out.doc_ref = line.matched_transaction_id;
  out.effective_date = date;
  out.description = line.description;
  if (line.debit > zero) {
    out.amount = line.debit;
    out.debit_credit = journal::DebitCredit::Debit;
  } else if (line.credit > zero) {
    out.amount = line.credit;
    out.debit_credit = journal::DebitCredit::Credit;
  } else {
    return std::unexpected(IntegrationError::config("zero-amount line"));
  }
  out.relation_id = line.relation_id;
  out.invoice_ref = line.matched_transaction_id;
  return out;
}

IntegrationError map_journal_error(const core::DomainError& error) {
  core::logger("integrations")->warn("confirm_draft journal error: {}", error.text());
  if (auto v = error.get_if<core::DomainError::Validation>()) return IntegrationError::config(v->text);
  if (error.is<core::DomainError::PeriodClosed>()) return IntegrationError::config("period closed");
  if (error.is<core::DomainError::NotBalanced>())
    return IntegrationError::config("transaction not balanced");
  return IntegrationError::storage(error.text());
}

std::expected<Confirmed, IntegrationError> confirm_draft(db::Pool& pool,
                                                         const ConfirmRequest& req) {
  auto row = pool.fetch_optional(
      "SELECT integration_id, suggested_lines_json, match_status FROM integration_events "
      "WHERE id = ?1 AND company_id = ?2",
      {req.draft_id, req.company_id});
  if (!row) return std::unexpected(storage(row.error()));
  if (!*row) return std::unexpected(IntegrationError::not_found(std::string(req.draft_id)));
  const db::Row& draft = **row;

  auto status = draft.opt_text(2);
  if (!status || !*status || **status != "pending_review")
    return std::unexpected(IntegrationError::config(std::string(kNotPending)));
  auto integration_id = draft.text(0);
  if (!integration_id) return std::unexpected(storage(integration_id.error()));

  auto text = draft.opt_text(1);
  std::optional<SuggestedBooking> suggestion;
  if (text && *text) suggestion = read_suggestion(**text);
  if (!suggestion) return std::unexpected(IntegrationError::config("no valid booking suggestion"));
  if (!suggestion->issues.empty())
    return std::unexpected(IntegrationError::config("suggestion has unresolved issues: " +
                                                    joined(suggestion->issues)));

  std::string journal_id;
  if (req.journal_id) {
    journal_id = std::string(*req.journal_id);
  } else {
    auto j = pool.fetch_optional("SELECT sync_journal_id FROM integrations WHERE id = ?1",
                                 {*integration_id});
    if (!j) return std::unexpected(storage(j.error()));
    std::optional<std::string> configured;
    if (*j) {
      auto value = (*j)->opt_text(0);
      if (!value) return std::unexpected(storage(value.error()));
      configured = std::move(*value);
    }
    if (!configured) return std::unexpected(IntegrationError::config("no journal configured"));
    journal_id = std::move(*configured);
  }

  auto date = core::Date::parse(suggestion->date);
  if (!date) return std::unexpected(IntegrationError::config("invalid date " + suggestion->date));

  journal::Transaction booking;
  booking.company_id = std::string(req.company_id);
  booking.journal_id = journal_id;
  booking.description = suggestion->description;
  booking.date = *date;
  booking.period_number = static_cast<std::uint8_t>(date->month());
  booking.fiscal_year = date->year();
  for (std::size_t i = 0; i < suggestion->lines.size(); ++i) {
    auto line = to_booking_line(suggestion->lines[i], static_cast<std::int64_t>(i + 1), *date);
    if (!line) return std::unexpected(line.error());
    booking.lines.push_back(std::move(*line));
  }

  // The draft is checked again and moved inside the booking's transaction, so two confirmations
  // that both passed the check above book once: the second finds the draft taken and rolls back.
  bool taken = false;
  std::vector<approvals::Notice> notices;
  const std::string final_status = req.automatic ? "auto_booked" : "confirmed";
  auto still_pending = [&](db::Executor& ex, std::int64_t) -> core::Status {
    auto r = ex.fetch_optional(
        "SELECT match_status FROM integration_events WHERE id = ?1 AND company_id = ?2",
        {req.draft_id, req.company_id});
    if (!r) return core::fail(db::to_storage_error(r.error()));
    auto s = *r ? (*r)->opt_text(0) : db::DbResult<std::optional<std::string>>{};
    if (!*r || !s || !*s || **s != "pending_review") {
      taken = true;
      return core::fail(core::DomainError::validation(std::string(kNotPending)));
    }
    return {};
  };
  auto gate_and_mark = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    // The gate fails closed: a rule it cannot judge rolls the booking back.
    KORVANTA_TRY(gate, journal::approval_gate_booking(ex, req.company_id, id, booking,
                                                      req.requested_by));
    notices = std::move(gate.notices);
    auto changed = ex.execute(
        "UPDATE integration_events SET match_status = ?1, transaction_id = ?2 "
        "WHERE id = ?3 AND company_id = ?4 AND match_status = 'pending_review'",
        {final_status, std::to_string(id), req.draft_id, req.company_id});
    if (!changed) return core::fail(db::to_storage_error(changed.error()));
    if (*changed != 1) {
      taken = true;
      return core::fail(core::DomainError::validation(std::string(kNotPending)));
    }
    return {};
  };
  auto id = journal::create_transaction(pool, booking, still_pending, gate_and_mark);
  if (!id) {
    if (taken) return std::unexpected(IntegrationError::config(std::string(kNotPending)));
    return std::unexpected(map_journal_error(id.error()));
  }
  if (!notices.empty()) approvals::notify_after_commit(pool, req.company_id, notices);
  return Confirmed{std::string(req.draft_id), *id};
}

AutoConfirmMode auto_confirm_mode_of(std::string_view config_json) {
  auto parsed = nlohmann::ordered_json::parse(config_json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return AutoConfirmMode::Never;
  auto it = parsed.find("auto_confirm_mode");
  if (it == parsed.end() || !it->is_string()) return AutoConfirmMode::Never;
  const auto& mode = it->get_ref<const std::string&>();
  if (mode == "green_only") return AutoConfirmMode::GreenOnly;
  if (mode == "always") return AutoConfirmMode::Always;
  return AutoConfirmMode::Never;
}

std::uint64_t auto_confirm_pending(db::Pool& pool, std::string_view company_id,
                                   std::string_view integration_id) {
  auto row = pool.fetch_optional(
      "SELECT config_json, sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2",
      {integration_id, company_id});
  if (!row || !*row) return 0;
  auto config = (**row).text(0);
  auto journal = (**row).opt_text(1);
  if (!config || !journal || !*journal) return 0;
  const AutoConfirmMode mode = auto_confirm_mode_of(*config);
  if (mode == AutoConfirmMode::Never) return 0;

  auto drafts = pool.fetch_all(
      "SELECT id, match_confidence FROM integration_events WHERE integration_id = ?1 AND "
      "company_id = ?2 AND match_status = 'pending_review'",
      {integration_id, company_id});
  if (!drafts) return 0;
  auto rank = [](const std::optional<std::string>& c) {
    if (c == "high") return 0;
    if (c == "medium") return 1;
    if (c == "low") return 2;
    return 3;
  };
  std::vector<std::pair<int, std::string>> eligible;
  for (const auto& d : *drafts) {
    auto id = d.text(0);
    auto confidence = d.opt_text(1);
    if (!id || !confidence) continue;
    const int r = rank(*confidence);
    const bool admitted = mode == AutoConfirmMode::GreenOnly ? r == 0 : r <= 2;
    if (admitted) eligible.emplace_back(r, std::move(*id));
  }
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::uint64_t booked = 0;
  for (const auto& [_, id] : eligible) {
    auto done = confirm_draft(pool, {id, company_id, std::nullopt, true, std::nullopt});
    if (done) {
      ++booked;
    } else {
      core::logger("integrations")
          ->warn("auto-confirm: draft {} for integration {} failed: {}", id, integration_id,
                 done.error().text());
    }
  }
  return booked;
}

}  // namespace korvanta::integrations::confirm
