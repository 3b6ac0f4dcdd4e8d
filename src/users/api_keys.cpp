/*
 * Finds, creates, lists and revokes API keys, leaving the database work to the store functions.
 * Lookup goes through find_key, which reads the candidate rows for a token's prefix and checks
 * their hashes one after another; the two public lookups differ only in whether they hand it a
 * VerifiedKeys. The function returned by api_key_lookup holds one such object for all its calls,
 * so a remembered key is recognised by its digest without Argon2, though its row is still read
 * each time. Creating and revoking each write an audit entry once the store call has succeeded.
 */
#include "users/api_keys.h"

#include <memory>

#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "users/user_store.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "permissions/caller.h"
#include "core/encoding.h"

namespace korvanta::users {

namespace {

core::Result<std::optional<routes::ApiKeyMatch>> find_key(db::Executor& ex, std::string_view token,
                                                          VerifiedKeys* verified_keys) {
  // A token shorter than eight characters gives a shorter prefix, not an exception, because substr
  // starts at 0.
  const std::string prefix(token.substr(0, 8));
  KORVANTA_TRY(candidates, store::key_candidates(ex, prefix));
  core::Bytes digest;
  // Without a cache the digest has no use, and without candidates there is nothing to compare it
  // with, so neither case pays for the hash.
  if (verified_keys != nullptr && !candidates.empty()) digest = core::sha256(token);
  for (auto& key : candidates) {
    if (!key.key_hash) continue;
    // The row was read just now: only a key that is still active, of an active user, with the
    // hash the token verified against before, is taken without the Argon2 step.
    const bool known = verified_keys != nullptr && key.id &&
                       verified_keys->verified(*key.id, digest, *key.key_hash);
    if (!known) {
      auto verified = auth::verify_password(*key.key_hash, token);
      if (!verified || !*verified) continue;  // an unreadable hash does not verify
    }
    // Tested only after the match, so an incomplete row of another key is passed over and just the
    // token's own row fails the lookup.
    if (!key.id || !key.company_id || !key.user_id)
      return core::fail(core::DomainError::internal("API key row incomplete"));
    // A prefix not stored now is stored at the key's next use; the key is verified either way.
    if (!key.key_prefix) (void)store::set_key_prefix(ex, *key.id, prefix);
    // A known key is held already and is not stored again. The moves empty digest and key_hash,
    // which the loop can afford because it returns right after; the id is still needed for the
    // answer.
    if (verified_keys != nullptr && !known)
      verified_keys->remember(*key.id, std::move(digest), std::move(*key.key_hash));
    return std::optional<routes::ApiKeyMatch>(
        routes::ApiKeyMatch{std::move(*key.id), std::move(*key.company_id), std::move(*key.user_id)});
  }
  return std::optional<routes::ApiKeyMatch>{};
}

}  // namespace

core::Result<std::optional<routes::ApiKeyMatch>> find_api_key(db::Executor& ex,
                                                              std::string_view token) {
  return find_key(ex, token, nullptr);
}

core::Result<std::optional<routes::ApiKeyMatch>> find_api_key_remembering(
    db::Executor& ex, std::string_view token, VerifiedKeys& verified_keys) {
  return find_key(ex, token, &verified_keys);
}

routes::ApiKeyLookup api_key_lookup() {
  // Shared ownership keeps the remembered keys alive as long as any copy of the lambda, and lets
  // all copies use the same ones.
  auto verified_keys = std::make_shared<VerifiedKeys>();
  return [verified_keys](db::Executor& ex, std::string_view token) {
    return find_api_key_remembering(ex, token, *verified_keys);
  };
}

std::string make_api_key() { return core::new_uuid_v4() + "-" + core::new_uuid_v4(); }

core::Result<ApiKeyList> list_api_keys(db::Executor& ex,
                                       const std::optional<std::string>& company_id) {
  std::optional<std::string_view> company;
  if (company_id) company = *company_id;
  KORVANTA_TRY(items, store::list_api_keys(ex, company));
  return ApiKeyList{std::move(items)};
}

core::Result<ApiKeyCreated> create_api_key(db::Pool& pool,
                                           const permissions::Caller& actor,
                                           const CreateApiKeyBody& body) {
  const std::string user = body.user_id ? *body.user_id : actor.user_id;
  if (user != actor.user_id && !actor.admin_for(body.company_id))
    return core::fail(core::DomainError::access_denied("error.access_denied.admin_only"));
  // A company that does not exist is refused by the insert itself.
  KORVANTA_TRY(exists, store::company_exists(pool, body.company_id));
  if (exists) {
    // Access is tested for the user the key will act as: when an administrator creates a key for
    // somebody else, that person's access decides, not the administrator's.
    const permissions::Caller holder =
        user == actor.user_id ? actor : permissions::person_caller(pool, user);
    auto may = permissions::may_use_company(holder, body.company_id);
    if (!may) return core::fail(std::move(may.error()));
    if (!*may) return core::fail(core::DomainError::access_denied("error.access_denied.company"));
  }

  ApiKeyCreated answer;
  // The plain key leaves only through this answer; the insert below gets its hash and the eight
  // characters find_key later searches by.
  answer.api_key = make_api_key();
  answer.id = core::new_uuid_v4();
  answer.name = body.name;
  answer.company_id = body.company_id;
  KORVANTA_TRY(hash, auth::hash_password(answer.api_key));
  KORVANTA_CHECK(store::insert_api_key(pool, answer.id, body.name, hash, answer.api_key.substr(0, 8),
                                       user, body.company_id));
  audit::write_entry_with_user(pool, body.company_id, actor.user_id, "create", "api_key",
                               answer.id, body.name);
  return answer;
}

core::Result<AccountStatus> revoke_api_key(db::Pool& pool, const Actor& actor,
                                           std::string_view key_id) {
  KORVANTA_TRY(company, store::revoke_api_key(pool, key_id));
  // An unknown id is audited too, under "system" because no company is known for it, and the
  // answer is "revoked" either way.
  audit::write_entry_with_user(pool, company ? std::string_view(*company) : "system",
                               actor.user_id, "revoke", "api_key", key_id,
                               company ? "revoked" : "no such key");
  return AccountStatus{"revoked"};
}

}  // namespace korvanta::users
