#include "integrations/confirm.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "approvals/notify.h"
#include "bank/inbox.h"
#include "core/log.h"
#include "db/storage_text.h"
#include "integrations/config_records.h"
#include "integrations/payments/payouts.h"
#include "integrations/store.h"
#include "integrations/webshops/reversals.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/filing.h"

namespace korvanta::integrations::confirm {

namespace {

constexpr std::string_view kNotPending = "draft not in pending_review state";

// A failed read keeps the access layer's own words.
IntegrationError stored(const core::DomainError& e) {
  return IntegrationError::storage(e);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

void follow_configuration(SuggestedBooking& suggestion, std::string_view made_with,
                          std::string_view current) {
  auto before = nlohmann::ordered_json::parse(made_with, nullptr, false);
  auto now = nlohmann::ordered_json::parse(current, nullptr, false);
  if (!before.is_object() || !now.is_object()) return;
  for (auto& line : suggestion.lines) {
    // The members that named this account then, and what they name now: one new account for
    // all of them replaces it; none, or members that now part ways, keep the line as it is.
    std::optional<std::string> replacement;
    bool ambiguous = false;
    for (const auto& [member, account] : before.items()) {
      if (!account.is_string() || account.get_ref<const std::string&>() != line.account_id) continue;
      auto it = now.find(member);
      if (it == now.end() || !it->is_string()) continue;
      const auto& next = it->get_ref<const std::string&>();
      if (replacement && *replacement != next) ambiguous = true;
      replacement = next;
    }
    if (replacement && !ambiguous) line.account_id = *replacement;
  }
}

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
  out.invoice_ref = line.invoice_ref ? line.invoice_ref : line.matched_transaction_id;
  return out;
}

IntegrationError map_journal_error(const core::DomainError& error) {
  core::logger("integrations")->warn("confirm_draft journal error: {}", error.text());
  if (auto v = error.get_if<core::DomainError::Validation>()) return IntegrationError::config(v->text);
  if (error.is<core::DomainError::PeriodClosed>()) return IntegrationError::config("period closed");
  if (error.is<core::DomainError::NotBalanced>())
    return IntegrationError::config("transaction not balanced");
  return IntegrationError::storage(error);
}

std::expected<Confirmed, IntegrationError> confirm_draft(db::Pool& pool,
                                                         const ConfirmRequest& req) {
  // One write transaction from the first read to the draft's move out of review: no other
  // confirmation can take the draft in between, and a webshop draft is brought to its sale with
  // what it then books.
  auto tx = pool.begin_immediate();
  if (!tx) return std::unexpected(IntegrationError::storage(tx.error()));
  auto row = store::draft_to_confirm(*tx, req.draft_id, req.company_id);
  if (!row) return std::unexpected(stored(row.error()));
  if (!*row) return std::unexpected(IntegrationError::not_found(std::string(req.draft_id)));
  const store::DraftToConfirm& draft = **row;
  const std::string final_status = req.automatic ? "auto_booked" : "confirmed";
  std::vector<approvals::Notice> notices;

  // Books the draft's suggestion as it stands; `text` is what a webshop draft's sale made of it.
  auto book = [&](const std::optional<std::string>& text) -> std::expected<std::int64_t, IntegrationError> {
    if (draft.match_status != "pending_review")
      return std::unexpected(IntegrationError::config(std::string(kNotPending)));
    std::optional<SuggestedBooking> suggestion;
    if (text) suggestion = read_suggestion(*text);
    if (!suggestion) return std::unexpected(IntegrationError::config("no valid booking suggestion"));
    // The answer names the first issue (a VAT code missing names its rate), so that the caller
    // knows what to mend: an edit of the draft's lines, or the company's codes and a new draft.
    if (!suggestion->issues.empty())
      return std::unexpected(IntegrationError::config("suggestion has unresolved issues: " +
                                                      joined(suggestion->issues))
                                 .with_params("issue=" + suggestion->issues.front()));
    // A suggestion the sale made anew is stored with its booking.
    const std::optional<std::string> followed =
        text != draft.suggested_lines_json ? text : std::nullopt;

    std::string journal_id;
    if (req.journal_id) {
      journal_id = std::string(*req.journal_id);
    } else {
      if (!draft.sync_journal_id)
        return std::unexpected(IntegrationError::config("no journal configured"));
      journal_id = *draft.sync_journal_id;
    }

    // A draft follows a corrected configuration: its lines that still name the accounts of the
    // configuration it was made with take those of the configuration as it is now.
    const DraftLinks links = draft_links(*text);
    if (links.made_with && draft.provider && draft.config_json) {
      auto config = nlohmann::ordered_json::parse(*draft.config_json, nullptr, false);
      if (config.is_discarded())
        return std::unexpected(IntegrationError::config("config_json parse: not JSON"));
      if (auto now = config_accounts_json(*draft.provider, config))
        follow_configuration(*suggestion, *links.made_with, *now);
    }

    // A payout whose bank line was booked from the bank inbox first is booked already: the
    // draft is confirmed with that booking and books nothing again. A line that cannot be read
    // stops the confirmation: booked without it, the line would be left for the inbox to book
    // again.
    std::optional<std::int64_t> payout_line;
    if (links.bank_line) {
      auto read = payouts::payout_line(*tx, req.company_id, *links.bank_line);
      if (!read) return std::unexpected(read.error());
      const std::optional<payouts::PayoutLine>& line = *read;
      if (line && line->status == "booked" && line->booked_transaction_id) {
        // A line another payout's draft booked brought that payout, not this one: taking its
        // booking would book one bank line for two payouts. Matched again, the draft finds its
        // own line or waits for it.
        auto theirs = payouts::booked_for_other_payout(*tx, req.company_id,
                                                       *line->booked_transaction_id, req.draft_id);
        if (!theirs) return std::unexpected(theirs.error());
        if (*theirs)
          return std::unexpected(IntegrationError::config(
              "payout bank line " + std::to_string(line->id) + " is booked for another payout"));
        auto marked = store::mark_draft_booked(*tx, req.draft_id, req.company_id, final_status,
                                               std::to_string(*line->booked_transaction_id),
                                               followed);
        if (!marked) return std::unexpected(stored(marked.error()));
        if (*marked != 1) return std::unexpected(IntegrationError::config(std::string(kNotPending)));
        return *line->booked_transaction_id;
      }
      if (line && line->status == "unbooked") payout_line = *links.bank_line;
    }

    auto date = core::Date::parse(suggestion->date);
    if (!date) return std::unexpected(IntegrationError::config("invalid date " + suggestion->date));

    journal::Transaction booking;
    booking.company_id = std::string(req.company_id);
    booking.journal_id = journal_id;
    booking.description = suggestion->description;
    booking.date = *date;
    if (auto filed = journal::file_by_date(*tx, booking); !filed)
      return std::unexpected(map_journal_error(filed.error()));
    for (std::size_t i = 0; i < suggestion->lines.size(); ++i) {
      auto line = to_booking_line(suggestion->lines[i], static_cast<std::int64_t>(i + 1), *date);
      if (!line) return std::unexpected(line.error());
      booking.lines.push_back(std::move(*line));
    }

    bool taken = false;
    auto gate_and_mark = [&](db::Executor& ex, std::int64_t id) -> core::Status {
      // The gate fails closed: a rule it cannot judge rolls the booking back.
      KORVANTA_TRY(gate, journal::approval_gate_booking(ex, req.company_id, id, booking,
                                                        req.requested_by));
      notices = std::move(gate.notices);
      KORVANTA_TRY(changed, store::mark_draft_booked(ex, req.draft_id, req.company_id,
                                                     final_status, std::to_string(id), followed));
      if (changed != 1) {
        taken = true;
        return core::fail(core::DomainError::validation(std::string(kNotPending)));
      }
      // The payout's bank line is booked by this booking; one the bank inbox booked meanwhile
      // rolls it back, and the next confirmation takes that booking instead.
      if (payout_line) {
        KORVANTA_TRY(claimed, bank::claim_line(ex, req.company_id, *payout_line, id));
        if (!claimed)
          return core::fail(core::DomainError::validation("payout bank line booked meanwhile"));
      }
      return {};
    };
    auto id = journal::create_transaction(*tx, booking, {}, gate_and_mark);
    if (!id) {
      if (taken) return std::unexpected(IntegrationError::config(std::string(kNotPending)));
      return std::unexpected(map_journal_error(id.error()));
    }
    return *id;
  };

  std::int64_t booked = 0;
  if (webshops::is_shop(draft.provider.value_or(""))) {
    auto done = webshops::confirm_with_sale(*tx, req.company_id, req.draft_id, book);
    if (!done) return std::unexpected(done.error());
    if (!*done) {
      // Rejected with its sale: that is stored, and nothing is booked.
      if (auto c = tx->commit(); !c) return std::unexpected(IntegrationError::storage(c.error()));
      return std::unexpected(IntegrationError::config(std::string(kNotPending)));
    }
    booked = **done;
  } else {
    auto done = book(draft.suggested_lines_json);
    if (!done) return std::unexpected(done.error());
    booked = *done;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(IntegrationError::storage(c.error()));
  if (!notices.empty()) approvals::notify_after_commit(pool, req.company_id, notices);
  return Confirmed{std::string(req.draft_id), booked};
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
  // A failed read books nothing and says so; the drafts wait for the next run or a person.
  auto failed = [&](const core::DomainError& e) -> std::uint64_t {
    core::logger("integrations")
        ->error("auto-confirm: reading integration {} failed: {}", integration_id,
                db::storage_text(e));
    return 0;
  };
  auto row = store::auto_confirm_row(pool, integration_id, company_id);
  if (!row) return failed(row.error());
  if (!*row || !(*row)->config_json || !(*row)->sync_journal_id) return 0;
  const AutoConfirmMode mode = auto_confirm_mode_of(*(*row)->config_json);
  if (mode == AutoConfirmMode::Never) return 0;

  auto drafts = store::pending_drafts(pool, integration_id, company_id);
  if (!drafts) return failed(drafts.error());
  auto rank = [](const std::optional<std::string>& c) {
    if (c == "high") return 0;
    if (c == "medium") return 1;
    if (c == "low") return 2;
    return 3;
  };
  std::vector<std::pair<int, std::string>> eligible;
  for (auto& d : *drafts) {
    if (!d.readable) continue;
    const int r = rank(d.confidence);
    const bool admitted = mode == AutoConfirmMode::GreenOnly ? r == 0 : r <= 2;
    if (admitted) eligible.emplace_back(r, std::move(d.id));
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
