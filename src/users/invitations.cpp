/*
 * Creates client invitations, shows them and turns them into accounts. invite_client hands out a
 * random token and stores its digest; invite_info and accept_invite hash the token they are given
 * and find the row by that digest. Both judge the row with open_invite, so the page and the
 * acceptance agree on what is used or expired. accept_invite checks everything twice, once cheaply
 * before hashing the password and once inside the write transaction, where the answer counts.
 * Audit entries are written after the data they describe is stored.
 */
#include "users/invitations.h"

#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "users/own_account.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "users/user_store.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "json/json.h"
#include "smtp/send_email.h"

namespace korvanta::users {

namespace {

auto invite_log() {
  static auto l = core::logger("korvanta_api::routes::auth");
  return l;
}

// A UUID has 36 characters, 4 of them hyphens, so the token is 32 hexadecimal digits and needs no
// escaping in the link.
std::string compact_token() {
  std::string t = core::new_uuid_v4();
  std::erase(t, '-');
  return t;
}

// The placeholders are filled in order, so the company is passed twice: once for the opening
// sentence and once for the closing one. A change to the text must keep the arguments in step.
std::string invite_mail_body(std::string_view name, std::string_view company,
                             std::string_view link) {
  return fmt::format(
      "Beste {},\n"
      "\n"
      "{} heeft een klant-portal voor je klaargezet in Korvanta.\n"
      "Via deze omgeving kun je:\n"
      "- Bonnen en facturen uploaden zodat je accountant ze direct verwerkt\n"
      "- Je administratie meekijken (read-only)\n"
      "- Boekingen markeren als 'privé' zodat ze niet zakelijk worden verwerkt\n"
      "\n"
      "Klik onderstaande link om een wachtwoord te kiezen en in te loggen:\n"
      "\n"
      "{}\n"
      "\n"
      "De link is 7 dagen geldig. Zie 'm je niet? Check je spam-map.\n"
      "\n"
      "Vragen? Stuur ze rechtstreeks naar {}.\n",
      name, company, link, company);
}

// Open: not used, and its end of validity not before now (as instants; unreadable, it is over).
core::Status open_invite(const store::InviteRow& inv, core::Instant now) {
  // Tested before the expiry, so an invitation that is both used and out of date is reported as
  // used.
  if (inv.used_at) return core::fail(core::DomainError::validation("error.invite.already_used"));
  if (auth::expiry_passed(inv.expires_at, now)) return core::fail(core::DomainError::validation("error.invite.expired"));
  return {};
}

// The stored group list; none when it is not a list of texts.
std::vector<std::string> parse_group_ids(const std::string& text) {
  // An unreadable list does not stop the acceptance: the account is then created with its company
  // but without groups.
  auto ids = json::read_whole<std::vector<std::string>>(text);
  return ids ? std::move(*ids) : std::vector<std::string>{};
}

}  // namespace

std::string accept_link(std::string_view public_base_url, std::string_view token) {
  // Works on the view alone, without copying. A base of "/" is stripped to nothing and so gives
  // the relative link as well.
  std::string_view base = public_base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return fmt::format("/klant-accept.html?token={}", token);
  return fmt::format("{}/klant-accept.html?token={}", base, token);
}

core::Result<ClientInvited> invite_client(db::Pool& pool, const master_key::Key& key,
                                          const Actor& actor, const InviteClientBody& body) {
  auto email = normalise_mail_address(body.email);
  // Catches an address refused for a line break as well as one without "@", the empty address
  // included.
  if (!email || email->find('@') == std::string::npos)
    return core::fail(core::DomainError::validation("error.invite.invalid_email"));
  const std::string name = core::trim(body.display_name);
  if (name.empty()) return core::fail(core::DomainError::validation("error.invite.no_name"));
  std::vector<std::string> groups;
  // A missing list and an empty one mean the same: the company's klant group is used, and the
  // invitation is refused if there is none.
  if (body.group_ids && !body.group_ids->empty()) {
    groups = *body.group_ids;
  } else {
    KORVANTA_TRY(klant, store::klant_group_id(pool, body.company_id));
    if (!klant) return core::fail(core::DomainError::validation("error.invite.no_klant_group"));
    groups.push_back(std::move(*klant));
  }

  ClientInvited answer;
  answer.token = compact_token();
  // 7 * 24 * 3600 is 604800 seconds, the seven days promised in the mail text; the two must be
  // changed together.
  answer.expires_at = core::rfc3339_utc(core::now() + std::chrono::seconds(7 * 24 * 3600));
  const std::string groups_json = json::to_text(groups);
  // Stored before the mail goes out, so the link already works when it arrives. If the insert
  // fails, nothing is mailed.
  KORVANTA_CHECK(store::insert_invite(pool, core::sha256_hex(answer.token), body.company_id, *email,
                                      name, groups_json, actor.user_id, answer.expires_at));

  // The base address is read from the "default" settings, while the company name comes from the
  // company's own settings and falls back to its id.
  answer.accept_url = accept_link(db::get_setting(pool, "default", "public_base_url", ""),
                                  answer.token);
  const std::string company = db::get_setting(pool, body.company_id, "company_name",
                                              body.company_id);
  auto sent = smtp::send_email(pool, key, *email,
                               fmt::format("{} — uitnodiging Korvanta klant-portal", company),
                               invite_mail_body(name, company, answer.accept_url));
  // A failed mail does not fail the call: the invitation stays stored and the answer still carries
  // the link, with mail_status "failed".
  if (!sent) invite_log()->warn("invite-mail mislukt: {}", sent.error().text());
  answer.mail_status = sent ? "sent" : "failed";
  audit::write_entry(pool, body.company_id, "client_invite", "user", *email,
                     fmt::format("mail={} expires={}", answer.mail_status, answer.expires_at));
  return answer;
}

// An address that already has an account is not noticed here; that refusal comes only from
// accept_invite.
core::Result<InviteInfo> invite_info(db::Executor& ex, std::string_view token) {
  KORVANTA_TRY(inv, store::find_invite(ex, core::sha256_hex(token)));
  if (!inv) return core::fail(core::DomainError::validation("error.invite.unknown_token"));
  KORVANTA_CHECK(open_invite(*inv, core::now()));
  return InviteInfo{inv->email, inv->display_name, inv->company_name, inv->expires_at};
}

core::Result<InviteAccepted> accept_invite(db::Pool& pool, const AcceptInviteBody& body) {
  // Counts bytes, not characters: four characters of two bytes each reach the minimum of 8.
  if (body.password.size() < kInvitePasswordMinBytes)
    return core::fail(core::DomainError::validation("error.invite.password_too_short"));
  const std::string digest = core::sha256_hex(body.token);
  // The refusals first, before the costly hash; they are made again inside the transaction.
  KORVANTA_TRY(first, store::find_invite(pool, digest));
  if (!first) return core::fail(core::DomainError::validation("error.invite.unknown_token"));
  KORVANTA_CHECK(open_invite(*first, core::now()));
  KORVANTA_TRY(taken, store::username_taken(pool, first->email));
  if (taken) return core::fail(core::DomainError::validation("error.invite.user_exists"));

  const std::string user_id = core::new_uuid_v4();
  // Hashing is slow by design, so it is done before the write scope opens and does not hold up
  // other writers.
  KORVANTA_TRY(hash, auth::hash_password(body.password));
  std::string company;
  std::string username;
  {
    KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
    KORVANTA_TRY(inv, store::find_invite(*scope, digest));
    if (!inv) return core::fail(core::DomainError::validation("error.invite.unknown_token"));
    // One instant serves both the expiry test and the used mark, so the stored time of use cannot
    // lie past the expiry that was just checked.
    const core::Instant at = core::now();
    const std::string now = core::rfc3339_utc(at);
    KORVANTA_CHECK(open_invite(*inv, at));
    KORVANTA_TRY(taken_now, store::username_taken(*scope, inv->email));
    if (taken_now) return core::fail(core::DomainError::validation("error.invite.user_exists"));
    // The invited address becomes both the login name and the mail address, which is why
    // username_taken is asked about it.
    KORVANTA_CHECK(store::insert_user(*scope, user_id, inv->email, hash, inv->display_name,
                                      std::string_view(inv->email)));
    KORVANTA_TRY(assigned, store::add_user_company(*scope, user_id, inv->company_id, true));
    // Returning here, as at every refusal in this block, skips the commit, so the user row
    // inserted above does not stay behind.
    if (!assigned)
      return core::fail(db::constraint_error(
          db::Constraint::Company, std::string(db::kMissingCompanyText)));
    for (const auto& group : parse_group_ids(inv->group_ids_json)) {
      KORVANTA_TRY(joined, store::add_user_group(*scope, inv->company_id, user_id, group));
      if (!joined)
        return core::fail(db::constraint_error(
            db::Constraint::Company, std::string(db::kMissingCompanyText)));
    }
    // If the mark does not take, the invitation counts as used by someone else and the new account
    // is given up with the transaction.
    KORVANTA_TRY(marked, store::mark_invite_used(*scope, digest, now));
    if (!marked) return core::fail(core::DomainError::validation("error.invite.already_used"));
    KORVANTA_CHECK(db::storage_status(scope.commit()));
    // Copied out because inv ends with this block, while the audit entry and the answer need both
    // values after the commit.
    company = inv->company_id;
    username = inv->email;
  }
  audit::write_entry(pool, company, "client_invite_accepted", "user", user_id, username);
  return InviteAccepted{"activated", user_id, username, company};
}

}  // namespace korvanta::users
