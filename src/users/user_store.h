#pragma once
// The statements of the user administration, the own-account routes, the invitations and the
// API keys. Every function takes the executor it runs on: the pool, or the write transaction of
// the service that joins several of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "users/user_answers.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::users::store {

// ---- users

// Whether the legacy role column exists (it has no default, so inserts must fill it). A failed
// probe counts as absent.
bool has_role_column(db::Executor& ex);
core::Status insert_user(db::Executor& ex, std::string_view id, std::string_view username,
                         std::string_view password_hash, std::string_view display_name,
                         std::optional<std::string_view> email);
core::Result<bool> username_taken(db::Executor& ex, std::string_view username);
core::Result<std::optional<std::string>> password_hash_of(db::Executor& ex,
                                                          std::string_view user_id);
core::Status set_password_hash(db::Executor& ex, std::string_view user_id,
                               std::string_view password_hash);
// Ends the user's sessions, all but `keep` when given.
core::Status end_sessions(db::Executor& ex, std::string_view user_id,
                          std::optional<std::string_view> keep);
core::Status set_locale(db::Executor& ex, std::string_view user_id, std::string_view locale);
core::Status set_display_name(db::Executor& ex, std::string_view user_id, std::string_view name);
core::Status set_active(db::Executor& ex, std::string_view user_id, bool active);
core::Status set_email(db::Executor& ex, std::string_view user_id, std::string_view email);
core::Status delete_user(db::Executor& ex, std::string_view user_id);

// Every user in byte order of the name, with companies and groups (three statements).
core::Result<std::vector<UserEntry>> list_users(db::Executor& ex);

// Where a user stands among the administrators. "Any": a member of a group named Admin in
// some company; "global": a member of the system group Admin of company default, who
// administers the whole installation. The other_* facts count active users other than this one.
struct AdminStanding {
  bool in_any = false, in_global = false;
  bool other_any = false, other_global = false;
  bool last_any() const { return in_any && !other_any; }
  bool last_global() const { return in_global && !other_global; }
  bool last() const { return last_any() || last_global(); }
};
core::Result<AdminStanding> admin_standing(db::Executor& ex, std::string_view user_id);

// ---- companies and groups

// Adds the company to the user's list; false when the row was refused by a constraint (a
// company that does not exist, a user that does not exist, a row already present).
core::Result<bool> add_user_company(db::Executor& ex, std::string_view user_id,
                                    std::string_view company_id, bool or_ignore);
core::Status clear_user_companies(db::Executor& ex, std::string_view user_id);
// Adds a membership (a repeated one is ignored); false when a constraint refused it.
core::Result<bool> add_user_group(db::Executor& ex, std::string_view company_id,
                                  std::string_view user_id, std::string_view group_id);
core::Status clear_user_groups(db::Executor& ex, std::string_view company_id,
                               std::string_view user_id);
// Ids of the system groups named Admin of every company.
core::Result<std::vector<std::string>> system_admin_group_ids(db::Executor& ex);
core::Result<std::optional<std::string>> klant_group_id(db::Executor& ex,
                                                        std::string_view company_id);
core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id);

// ---- API keys

core::Status insert_api_key(db::Executor& ex, std::string_view id, std::string_view name,
                            std::string_view key_hash, std::string_view key_prefix,
                            std::string_view user_id, std::string_view company_id);
// Newest first; only the company's keys when one is given.
core::Result<std::vector<ApiKeyListItem>> list_api_keys(db::Executor& ex,
                                                        std::optional<std::string_view> company);
// Switches the key off; answers its company when a key has this id.
core::Result<std::optional<std::string>> revoke_api_key(db::Executor& ex, std::string_view id);

// An active key of an active user that a bearer token may be. Only the key that the token
// verifies against must have its id, company and user.
struct KeyCandidate {
  std::optional<std::string> id, key_hash, key_prefix, company_id, user_id;
};
// The candidates of a token's first eight characters: the keys with that prefix, and the keys
// made before the prefix column, which have none.
core::Result<std::vector<KeyCandidate>> key_candidates(db::Executor& ex, std::string_view prefix);
// Gives a key made before the prefix column its prefix, so that it is found directly next time.
core::Status set_key_prefix(db::Executor& ex, std::string_view id, std::string_view prefix);

// ---- invitations (the token column holds the SHA-256 of the token)

struct InviteRow {
  std::string company_id, email, display_name, group_ids_json, expires_at;
  std::optional<std::string> used_at;
  std::string company_name;  // empty when the company row is gone
};
core::Status insert_invite(db::Executor& ex, std::string_view token_digest,
                           std::string_view company_id, std::string_view email,
                           std::string_view display_name, std::string_view group_ids_json,
                           std::string_view invited_by, std::string_view expires_at);
core::Result<std::optional<InviteRow>> find_invite(db::Executor& ex,
                                                   std::string_view token_digest);
// Marks an open invitation used; false when it was used already.
core::Result<bool> mark_invite_used(db::Executor& ex, std::string_view token_digest,
                                    std::string_view used_at);

// ---- password reset codes (stored as their SHA-256)

struct ResetUser {
  std::string id, username;
};
// The active user whose address equals the lower-cased text (SQLite lower-cases ASCII only).
core::Result<std::optional<ResetUser>> user_by_email(db::Executor& ex,
                                                     std::string_view normalised_email);
core::Status retire_reset_codes(db::Executor& ex, std::string_view user_id);
// How many codes the user was sent that expire after `now` (an RFC 3339 UTC time): the codes of
// the last hour, used or not (a code whose mail failed is deleted).
core::Result<std::int64_t> recent_reset_codes(db::Executor& ex, std::string_view user_id,
                                              std::string_view now);
core::Status insert_reset_code(db::Executor& ex, std::string_view digest,
                               std::string_view user_id, std::string_view expires_at);
// Removes the code, whose mail could not be sent.
core::Status delete_reset_code(db::Executor& ex, std::string_view digest);
struct ResetCodeRow {
  std::string user_id, expires_at;
  std::int64_t used = 0;  // any other value than 0: used
};
core::Result<std::optional<ResetCodeRow>> find_reset_code(db::Executor& ex,
                                                          std::string_view digest);
// Marks the code used if it is still unused; the user it resets when this call consumed it.
// The caller has checked the expiry in the same write transaction.
core::Result<std::optional<std::string>> consume_reset_code(db::Executor& ex,
                                                            std::string_view digest);

}  // namespace korvanta::users::store
