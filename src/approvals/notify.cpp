/*
 * Turns the notices of matched approval rules into Dutch mails and sends them to each approver
 * group's members. Callers with a master key enter at notify_approvers; those with only a pool go
 * through notify_after_commit, which loads the key first. Company switch, mail host and mail
 * configuration are checked once per call, then each notice is resolved to addresses and rendered
 * once for all its recipients. Failures end in the log, never in a return value.
 */
#include "approvals/notify.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "approvals/repository.h"
#include "core/log.h"
#include "db/settings_store.h"
#include "master_key/master_key.h"
#include "smtp/send_email.h"

namespace korvanta::approvals {

namespace {

std::shared_ptr<spdlog::logger> notify_log() {
  static auto l = core::logger("korvanta_api::approvals::notify");
  return l;
}

// The error text of one failed mail, by the step that failed.
std::string failure_text(const smtp::SendFailure& f) {
  switch (f.kind) {
    case smtp::SendFailure::Kind::From:
      return "from: " + f.description;
    case smtp::SendFailure::Kind::To:
      return "to: " + f.description;
    case smtp::SendFailure::Kind::Build:
      return "build: " + f.description;
    case smtp::SendFailure::Kind::TlsPreparation:
      // The description goes out without a step prefix here, unlike the other kinds.
      return f.description;
    case smtp::SendFailure::Kind::Send:
      return "send: " + f.description;
  }
  // Reached only when kind holds none of the listed values; it keeps a return on every path.
  return f.description;
}

}  // namespace

MailText notification_text(std::string_view rule_name, ApprovalMode mode,
                           const NotifyTarget& target) {
  std::string subject_detail, line1, line2;
  if (const auto* b = std::get_if<BookingTarget>(&target)) {
    subject_detail = fmt::format("boeking #{} in dagboek {}", b->id, b->journal_id);
    line1 = fmt::format("Boeking #{} in dagboek {}", b->id, b->journal_id);
    line2 = fmt::format("Omschrijving: {}", b->description);
  } else {
    const auto& e = std::get<EntityTarget>(target);
    // The suffix carries its own leading space, so an absent id leaves no gap: id "R-9" gives
    // "relation-update #R-9", a creation gives "ledger_account-create".
    std::string suffix = e.entity_id ? fmt::format(" #{}", *e.entity_id) : std::string();
    subject_detail = fmt::format("{}-{}{}", e.entity_type, e.operation, suffix);
    line1 = fmt::format("Entiteit: {}", e.entity_type);
    line2 = fmt::format("Bewerking: {}{}", e.operation, suffix);
  }
  // Any mode other than Hard gets the ZACHT line.
  const char* mode_line =
      mode == ApprovalMode::Hard
          ? "BLOKKEREND \u2014 telt niet mee tot er een beslissing is"
          : "ZACHT \u2014 verandering is al actief; jouw oordeel komt in de audit-trail";
  MailText out;
  out.subject = fmt::format("Goedkeuring gevraagd: {}", subject_detail);
  out.body = fmt::format(
      "Beste,\n\nEr staat een goedkeuringsverzoek op je te wachten.\n\nRegel: {}\nModus: {}\n{}\n{}"
      "\n\nOpen Korvanta \u2192 Goedkeuringen om te beslissen.\n\n(Deze mail is automatisch "
      "verstuurd. Wil je geen meldingen meer? Zet 'Goedkeuringen \u2192 E-mail' uit in "
      "Instellingen.)\n",
      rule_name, mode_line, line1, line2);
  return out;
}

bool email_notifications_on(const db::Pool& pool, std::string_view company_id) {
  std::string v = db::get_setting(pool, company_id, "approval.notify.email", "true");
  return v == "true" || v == "1";
}

core::Result<std::vector<std::string>> approver_addresses(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view group_id) {
  return storage::approver_addresses(ex, company_id, group_id);
}

void notify_approvers(const db::Pool& pool, const master_key::Key& key,
                      std::string_view company_id, const std::vector<Notice>& notices,
                      const smtp::TransportOptions& options) {
  if (notices.empty() || !email_notifications_on(pool, company_id)) return;
  // The host is read from company "default" whatever company_id is. Checking it before load_config
  // keeps an installation without mail from logging a warning for every change.
  if (db::get_setting(pool, "default", "smtp_host", "").empty()) return;
  auto config = smtp::load_config(pool, key);
  if (!config) {
    notify_log()->warn("approval-mail niet verstuurd: {}", config.error().text());
    return;
  }
  for (const auto& notice : notices) {
    if (notice.approver_group_id.empty()) continue;
    // The lambda limits the connection's scope to the address lookup, so it is not held during the
    // slower SMTP sends below. It also folds a failed acquire and a failed query into one result,
    // so both skip just this notice.
    auto to = [&]() -> core::Result<std::vector<std::string>> {
      auto conn = pool.acquire();
      if (!conn) return core::fail(db::to_storage_error(std::move(conn.error())));
      return approver_addresses(*conn, company_id, notice.approver_group_id);
    }();
    if (!to) {
      notify_log()->warn("approval-mail: approvers of group {} not read: {}",
                         notice.approver_group_id, to.error().text());
      continue;
    }
    if (to->empty()) continue;
    const MailText text = notification_text(notice.rule_name, notice.mode, notice.target);
    for (const auto& address : *to) {
      // Each address gets its own message, so recipients do not see one another. Nothing is merged
      // across notices: two notices for a group with two addresses make four mails. The caller
      // waits while they are sent in turn.
      auto sent = smtp::send_with_config(*config, address, text.subject, text.body, options);
      if (!sent)
        notify_log()->warn("approval-mail naar {} mislukt: {}", address,
                           failure_text(sent.error()));
    }
  }
}

void notify_after_commit(const db::Pool& pool, std::string_view company_id,
                         const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  auto key = master_key::load(pool);
  // Tests two levels: the load may fail, or succeed without finding a key. Both must be ruled out
  // before **key below is dereferenced.
  if (!key || !*key) {
    notify_log()->warn("approval-mail niet verstuurd: geen master-key");
    return;
  }
  notify_approvers(pool, **key, company_id, notices);
}

}  // namespace korvanta::approvals
