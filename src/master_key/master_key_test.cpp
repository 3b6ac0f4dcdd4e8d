/*
 * Tests the stored master key against a temporary database, and the blob cipher and per-label keys
 * without one. The database tests plant or remove the settings row with plain SQL, call
 * load_or_create, and compare the key or the error's kind and text. A trigger stands in for a
 * second process, so the race is replayed in one thread. The cipher tests change blobs made by
 * encrypt and expect decrypt to refuse them.
 */
#include "master_key/master_key.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "testing/database.h"

namespace korvanta::master_key {
namespace {

class MasterKeyTest : public ::testing::Test {
 protected:
  // Declared before the pool, whose file lies in it: members are destroyed in reverse order, so
  // the pool goes first.
  korvanta::testing::TempDir dir;
  db::Pool pool = korvanta::testing::schema_pool(dir / "k.db");
  // OR IGNORE lets the insert succeed when a company with this id is already there.
  void SetUp() override {
    ASSERT_TRUE(pool.execute("INSERT OR IGNORE INTO companies (id, name) VALUES ('default', 'D')"));
  }
  // Writes the text as given, past the encoding done by load_or_create, so that malformed keys can
  // be planted too.
  void store(const std::string& value) {
    ASSERT_TRUE(pool.execute("INSERT INTO settings (company_id, key, value) VALUES ('default', "
                             "'integrations_master_key', ?1)",
                             {value}));
  }
};

TEST_F(MasterKeyTest, CreatedOnceThenReused) {
  // Two layers: the outer result says that the read worked, the inner optional that no key is
  // stored. This has to run before load_or_create, which fills the row.
  auto none = load(pool);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(given_or_stored(std::nullopt, pool), Key{});

  auto first = load_or_create(pool);
  ASSERT_TRUE(first) << first.error().debug();
  auto stored = pool.fetch_one(
      "SELECT value, description FROM settings WHERE key = 'integrations_master_key'");
  ASSERT_TRUE(stored);
  // 32 bytes are ten groups of three and a rest of two, so 11 groups of four Base64 characters:
  // 44, the last one padding.
  EXPECT_EQ(stored->text(0)->size(), 44u);
  EXPECT_TRUE(stored->is_null(1));

  auto second = load_or_create(pool);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);

  // A state built without start-up reads the stored key; one that holds a key keeps its own.
  EXPECT_EQ(given_or_stored(std::nullopt, pool), *first);
  // Differs from the random stored key, so equality below shows that the argument wins over the
  // database.
  Key given{};
  given[0] = 9;
  EXPECT_EQ(given_or_stored(given, pool), given);
}

TEST_F(MasterKeyTest, StoredValuesAreJudged) {
  Key k;
  // The highest value is 31 * 7 = 217, so no byte wraps and all 32 differ; a shifted or reordered
  // decode would show.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7);
  const std::string good = core::base64_encode(k);
  struct Case {
    std::string value;
    bool ok;
    std::string error;
  };
  // The length is judged after decoding: 16 and 33 bytes are valid Base64 but not a key. White
  // space around a good value is accepted. In the last case the final group carries 16 bits in
  // three characters of 6, so the two lowest bits of the third must be zero; 'B' has the value 1
  // and sets one of them.
  const std::vector<Case> cases{
      {"  " + good + "\n", true, ""},
      {core::base64_encode(std::string(16, 'x')), false,
       "master-key has wrong length 16 (expected 32)"},
      {core::base64_encode(std::string(33, 'x')), false,
       "master-key has wrong length 33 (expected 32)"},
      {"", false, "master-key has wrong length 0 (expected 32)"},
      {good.substr(0, 43), false, "base64 decode"},  // padding missing
      {good.substr(0, 42) + "B=", false, "base64 decode"},  // unused bits set
  };
  for (const auto& c : cases) {
    // The row of the case before has to go first: load_or_create must see this case's value alone.
    ASSERT_TRUE(pool.execute("DELETE FROM settings WHERE key = 'integrations_master_key'"));
    store(c.value);
    auto r = load_or_create(pool);
    ASSERT_EQ(r.has_value(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(*r, k);
    } else {
      // An unusable stored value is reported instead of being answered with a new key, under which
      // blobs made earlier would not open.
      EXPECT_EQ(r.error().kind, Error::Kind::Crypto);
      EXPECT_NE(r.error().detail.find(c.error), std::string::npos) << r.error().detail;
      // Searching for an empty text matches at position 0, so the empty case looks for a character
      // that the message does not contain.
      EXPECT_EQ(r.error().debug().find(c.value.empty() ? "\x01" : c.value), std::string::npos)
          << "the stored key must not appear in the error";
    }
  }
  EXPECT_EQ(Error::crypto("say \"hi\"").debug(), "Crypto(\"say \\\"hi\\\"\")");
  EXPECT_EQ(Error::storage("disk").debug(), "Storage(\"disk\")");
}

// Another process storing its key between our read and our insert: a trigger plays that
// process (RAISE(FAIL) keeps what the trigger wrote before it; RAISE(ABORT) undoes it). Only a
// uniqueness failure means a lost race; the key then stored is adopted, and ours dropped.
TEST_F(MasterKeyTest, LosingTheRaceAdoptsTheStoredKey) {
  Key theirs;
  // A fixed pattern tells the adopted key from the random one that load_or_create makes for
  // itself.
  theirs.fill(0xA5);
  const std::string stored = core::base64_encode(theirs);
  struct Case {
    std::string raise;
    std::optional<Error> error;  // nullopt: their key is used
  };
  // With FAIL the trigger's row stays and the second read finds it; with ABORT it is undone and
  // that read finds nothing. In the last case the other key is stored as well, but the failure is
  // not one of uniqueness, so it is reported and the key not adopted.
  const std::vector<Case> cases{
      {"FAIL, 'UNIQUE constraint failed: settings.company_id, settings.key'", std::nullopt},
      {"ABORT, 'UNIQUE constraint failed: settings.company_id, settings.key'",
       Error::crypto("master-key disappeared after race")},
      {"FAIL, 'disk is full'", Error::storage("disk is full")},
  };
  for (const auto& c : cases) {
    // A row left by FAIL would be found by the first read, and the insert that fires the trigger
    // would not be reached.
    ASSERT_TRUE(pool.execute("DELETE FROM settings WHERE key = 'integrations_master_key'"));
    ASSERT_TRUE(pool.execute("DROP TRIGGER IF EXISTS other_process"));
    // The key is joined into the text because SQLite allows no bound parameters inside a trigger.
    // The inner INSERT also meets the WHEN condition; it does not fire the trigger again as long
    // as recursive triggers are off, SQLite's default.
    ASSERT_TRUE(pool.execute(
        "CREATE TRIGGER other_process BEFORE INSERT ON settings "
        "WHEN NEW.key = 'integrations_master_key' BEGIN "
        "INSERT INTO settings (company_id, key, value) VALUES ('default', NEW.key, '" +
        stored + "'); SELECT RAISE(" + c.raise + "); END"));
    auto r = load_or_create(pool);
    ASSERT_EQ(r.has_value(), !c.error) << c.raise;
    if (r) {
      EXPECT_EQ(*r, theirs);
    } else {
      EXPECT_EQ(r.error().kind, c.error->kind) << c.raise;
      EXPECT_NE(r.error().detail.find(c.error->detail), std::string::npos) << r.error().detail;
    }
  }
}

TEST_F(MasterKeyTest, StorageFailureIsReported) {
  // A table that cannot be read must not pass for a key that is not stored yet.
  ASSERT_TRUE(pool.execute("DROP TABLE settings"));
  auto r = load_or_create(pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Storage);
  EXPECT_NE(r.error().detail.find("no such table"), std::string::npos);
}

TEST(CredentialBlob, RoundTripFreshNoncesAndEveryFlipRefused) {
  Key key{};
  key[0] = 7;
  const std::string creds = R"({"api_key":"live_x"})";
  auto a = encrypt(key, creds);
  auto b = encrypt(key, creds);
  // 12 bytes of nonce and 16 of tag; GCM does not pad, so the ciphertext is as long as the text.
  EXPECT_EQ(a.size(), creds.size() + 28);
  EXPECT_NE(a, b);  // a new nonce each time
  for (const auto* blob : {&a, &b}) {
    auto plain = decrypt(key, *blob);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), creds);
  }
  const auto refused = Error::crypto("decrypt failed (wrong master-key or corrupt blob)");
  // Covers nonce, ciphertext and tag: 20 + 28 = 48 bytes, each with its lowest and its highest bit
  // flipped, 96 refusals in all.
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::uint8_t bit : {0x01, 0x80}) {
      auto flipped = a;
      flipped[i] ^= bit;
      auto r = decrypt(key, flipped);
      ASSERT_FALSE(r) << "byte " << i;
      EXPECT_EQ(r.error(), refused);
    }
  }
  Key other = key;
  // One bit in the last byte is enough, so the key is used to its full length.
  other[31] ^= 1;
  EXPECT_EQ(decrypt(other, a).error(), refused);
  auto truncated = a;
  // 47 bytes still pass the length check, so it is the tag that refuses them; the 27 bytes at the
  // end of this test fail the length check itself.
  truncated.pop_back();
  EXPECT_EQ(decrypt(key, truncated).error(), refused);

  auto empty = encrypt(key, std::string_view{});
  ASSERT_EQ(empty.size(), 28u);
  EXPECT_TRUE(decrypt(key, empty)->empty());
  empty.pop_back();
  EXPECT_EQ(decrypt(key, empty).error(), Error::crypto("ciphertext too short"));
}

// HKDF-SHA-256 as the standard defines it (figures from Python's hmac module): each label its own
// key, none of them the master key.
TEST(DerivedKey, IsHkdfOfTheMasterKeyPerLabel) {
  Key master;
  for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(i);
  const struct {
    std::string_view label, expected;
  } cases[] = {
      {"label-a", "b0d8f67a362945babe09ac0c6547a6bf9a3699bce326b704e42ac67d721453a9"},
      {"label-b", "88b9b18d6e907e1774533f000df453e13de77e0870242b4600be93d7e0c70a3b"},
  };
  // Each expected text is 64 hex digits, the full 32 bytes of a key.
  for (const auto& c : cases) EXPECT_EQ(core::hex_encode(derive_key(master, c.label)), c.expected);
  EXPECT_NE(derive_key(master, "label-a"), master);
}

}  // namespace
}  // namespace korvanta::master_key
