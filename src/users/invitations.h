#pragma once
// Client invitations: an administrator invites a client by mail to one company; the client's
// browser shows the invitation and accepts it with a chosen password, which creates the account
// with that company and the invitation's groups. The link carries the token; the table keeps
// only its SHA-256.

#include <string>
#include <string_view>

#include "users/user_admin.h"
#include "users/user_answers.h"
#include "users/user_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::users {

inline constexpr std::size_t kInvitePasswordMinBytes = 8;

// Records the invitation, mails the link (the answer says whether that worked) and answers the
// token and the link.
core::Result<ClientInvited> invite_client(db::Pool& pool, const master_key::Key& key,
                                          const Actor& actor, const InviteClientBody& body);

core::Result<InviteInfo> invite_info(db::Executor& ex, std::string_view token);

// The user, the company row, the memberships and the used mark are written in one transaction:
// all or nothing, and one invitation makes one account.
core::Result<InviteAccepted> accept_invite(db::Pool& pool, const AcceptInviteBody& body);

// The acceptance link: "{base}/klant-accept.html?token={}" with the base's trailing slashes
// removed, or the relative link when the base is empty.
std::string accept_link(std::string_view public_base_url, std::string_view token);

}  // namespace korvanta::users
