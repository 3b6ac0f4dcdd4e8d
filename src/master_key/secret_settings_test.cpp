/*
 * Checks that secret settings are stored encrypted, read back plain and bound to their key and
 * name. The database tests write through set_secret_setting or, for an old value, db::set_setting,
 * then compare the raw column with what get_secret_setting answers. The refusal tests work on the
 * encrypted text alone.
 */
#include "master_key/secret_settings.h"

#include <gtest/gtest.h>

#include "companies/company_repository.h"
#include "testing/database.h"
#include "db/settings_store.h"

namespace korvanta::master_key {
namespace {

// Keys that differ in their fill, such as key_of(7) and key_of(8), stand for two installations.
Key key_of(std::uint8_t fill) {
  Key key;
  key.fill(fill);
  return key;
}

class SecretSettings : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  Key key = key_of(7);
  void SetUp() override {
    ASSERT_TRUE(companies::storage::ensure_company(db.pool(), "default", "Standaard"));
  }

  // Reads the column itself, without decryption or fallback to another company. The row must
  // exist, as the result is dereferenced unchecked.
  std::string stored(std::string_view company, std::string_view setting) {
    return *db.text("SELECT value FROM settings WHERE company_id = ?1 AND key = ?2",
                    {company, setting});
  }
};

TEST_F(SecretSettings, StoresEncryptedAndReadsBackPlain) {
  ASSERT_TRUE(set_secret_setting(db.pool(), key, "default", "smtp_password", "hunter2-é"));
  auto first = stored("default", "smtp_password");
  EXPECT_TRUE(first.starts_with("enc:v1:")) << first;
  // Looks for the ASCII part of the password only, so any readable trace of it would be found.
  EXPECT_EQ(first.find("hunter2"), std::string::npos);
  EXPECT_EQ(*get_secret_setting(db.pool(), key, "default", "smtp_password", ""), "hunter2-é");

  // A fresh nonce per write: the same value never gives the same stored text.
  ASSERT_TRUE(set_secret_setting(db.pool(), key, "default", "smtp_password", "hunter2-é"));
  EXPECT_NE(stored("default", "smtp_password"), first);

  // The usual fallback: a company without a row reads company default's value.
  EXPECT_EQ(*get_secret_setting(db.pool(), key, "acme", "smtp_password", ""), "hunter2-é");
  // Neither company has a row for this setting, so the caller's fallback is what passes through
  // decryption; without a mark it stays "none".
  EXPECT_EQ(*get_secret_setting(db.pool(), key, "acme", "kvk_api_key", "none"), "none");
}

TEST_F(SecretSettings, AnOldPlainValueIsReadAndEncryptedOnItsNextSave) {
  // db::set_setting does not encrypt, so this leaves a row like those from before encryption.
  ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_encryption_password", "old-plain"));
  EXPECT_EQ(*get_secret_setting(db.pool(), key, "default", "backup_encryption_password", ""),
            "old-plain");
  ASSERT_TRUE(
      set_secret_setting(db.pool(), key, "default", "backup_encryption_password", "old-plain"));
  EXPECT_TRUE(stored("default", "backup_encryption_password").starts_with("enc:v1:"));
}

TEST_F(SecretSettings, AValueDecryptsOnlyUnderItsKeyAndItsSettingName) {
  // Encrypts without storing, so the cases below differ from a good value in one respect each.
  auto value = encrypt_setting_value(key, "mailbox_imap_password", "imap-secret");
  EXPECT_EQ(*decrypt_setting_value(key, "mailbox_imap_password", value), "imap-secret");

  auto wrong_key = decrypt_setting_value(key_of(8), "mailbox_imap_password", value);
  // Right key, wrong name: only the associated data differs, and that alone must make the tag
  // fail.
  auto moved = decrypt_setting_value(key, "smtp_password", value);
  auto tampered = value;
  // The 11-byte secret seals to 39 bytes, which Base64 turns into 52 characters without padding.
  // The third from the end therefore belongs to the tag, and swapping it for another letter keeps
  // the Base64 valid: the refusal comes from the cipher, not the decoder.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  for (const auto& r : {wrong_key, moved, decrypt_setting_value(key, "mailbox_imap_password", tampered),
                        decrypt_setting_value(key, "mailbox_imap_password", "enc:v1:AAAA")}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text().find("imap-secret"), std::string::npos);
  }
  // An empty secret round-trips too.
  EXPECT_EQ(*decrypt_setting_value(key, "kvk_api_key", encrypt_setting_value(key, "kvk_api_key", "")),
            "");
}

TEST(SecretSettingNames, NameTheSecrets) {
  for (std::string_view k : {"smtp_password", "mailbox_imap_password", "backup_encryption_password",
                             "kvk_api_key"})
    EXPECT_TRUE(is_secret_setting(k)) << k;
  // "smtp_password_hint" begins with a secret's name and shows that the whole name has to match.
  for (std::string_view k : {"smtp_host", "smtp_username", "smtp_password_hint"})
    EXPECT_FALSE(is_secret_setting(k)) << k;
}

}  // namespace
}  // namespace korvanta::master_key
