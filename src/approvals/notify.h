#pragma once
// Mail to the approvers of a rule when a booking or a master-data change waits for them.
//
// The gates return one Notice per matching rule; the caller sends them with notify_approvers
// after its write transaction has committed, so nobody is told of a request that was rolled
// back. Nothing here fails the caller: a mail that cannot be sent is logged as a warning and the
// other addresses are still mailed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "approvals/rules.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"
#include "smtp/client.h"

namespace korvanta::approvals {

// What a request is about: a booking, or a change of master data (no entity id for a creation).
struct BookingTarget {
  std::int64_t id = 0;
  std::string journal_id;
  std::string description;
};
struct EntityTarget {
  std::string entity_type;
  std::string operation;
  std::optional<std::string> entity_id;
};
using NotifyTarget = std::variant<BookingTarget, EntityTarget>;

// One matching rule's announcement: its approver group, name and mode, and the target.
struct Notice {
  std::string approver_group_id;
  std::string rule_name;
  ApprovalMode mode = ApprovalMode::Soft;
  NotifyTarget target;
};

struct MailText {
  std::string subject;
  std::string body;
};
// The Dutch subject and body of one notice; sent unchanged to every recipient.
MailText notification_text(std::string_view rule_name, ApprovalMode mode,
                           const NotifyTarget& target);

// Whether the company wants approval mail: the setting approval.notify.email of the company,
// else of company default, else "true"; on only for exactly "true" or "1".
bool email_notifications_on(const db::Pool& pool, std::string_view company_id);

// The distinct addresses of the active members of the group within the company; users without
// an address are left out.
core::Result<std::vector<std::string>> approver_addresses(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view group_id);

// Mails every notice to its group's members, one notice after another, with the installation's
// mail settings (company default; `key` decrypts the stored password). Stops without a word
// when the company switched approval mail off or no mail server is configured (smtp_host of
// company default empty); a notice without group or without members sends nothing. A failed
// mail is logged as "approval-mail naar {} mislukt: {}" and the next address is tried.
void notify_approvers(const db::Pool& pool, const master_key::Key& key,
                      std::string_view company_id, const std::vector<Notice>& notices,
                      const smtp::TransportOptions& options = {});

// notify_approvers for a service that has committed and holds only the pool: the master key is
// read from the database. Never fails the caller; nothing to send sends nothing.
void notify_after_commit(const db::Pool& pool, std::string_view company_id,
                         const std::vector<Notice>& notices);

}  // namespace korvanta::approvals
