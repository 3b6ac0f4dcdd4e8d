#include "integrations/error.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/pool.h"
#include "integrations/api_error.h"
#include "master_key/master_key.h"
#include "routes/error_response.h"

namespace korvanta::integrations {
namespace {

TEST(IntegrationErrorTest, TextsAndDebugForm) {
  EXPECT_EQ(IntegrationError::not_found("abc").text(), "integration not found: abc");
  EXPECT_EQ(IntegrationError::crypto("say \"hi\"").debug(), "Crypto(\"say \\\"hi\\\"\")");
  EXPECT_EQ(IntegrationError::storage("x").i18n_key(), "error.integrations.storage");
  // A master-key failure keeps its kind and text.
  EXPECT_EQ(IntegrationError::of(master_key::Error::crypto("ciphertext too short")),
            IntegrationError::crypto("ciphertext too short"));
  EXPECT_EQ(IntegrationError::of(master_key::Error::storage("disk is full")).text(),
            "storage error: disk is full");
}

// A storage error keeps SQLite's code on its way to the client: a busy database (or a pool that
// timed out waiting for a connection) is answered 503 with a time to try again; any other
// failure of the database stays the integrations' refusal.
TEST(IntegrationErrorTest, ABusyDatabaseReachesTheClientAs503) {
  using db::DbError;
  struct Case {
    IntegrationError error;
    int status;
    std::string key;
  };
  for (const Case& c : std::vector<Case>{
           {IntegrationError::storage(DbError{DbError::Kind::Database, SQLITE_BUSY, "locked"}), 503,
            "error.busy"},
           {IntegrationError::storage(DbError{DbError::Kind::PoolTimedOut, 0, {}}), 503, "error.busy"},
           {IntegrationError::storage(core::DomainError::storage("locked", SQLITE_BUSY_SNAPSHOT)),
            503, "error.busy"},
           {IntegrationError::storage(DbError{DbError::Kind::Database, SQLITE_IOERR, "io"}), 400,
            "error.integrations.storage"},
           {IntegrationError::storage("plain text"), 400, "error.integrations.storage"}}) {
    SCOPED_TRACE(c.error.debug());
    const http::Response res = routes::error_to_response(to_api_error(c.error));
    EXPECT_EQ(res.status(), c.status);
    EXPECT_NE(res.body().find("\"error_key\":\"" + c.key + "\""), std::string::npos) << res.body();
    EXPECT_EQ(res.header("retry-after").has_value(), c.status == 503);
  }
}

// The stored form of an error carries its object and reason as members of their own.
TEST(IntegrationErrorTest, TheStoredFormKeepsTheObjectAndTheReason) {
  EXPECT_EQ(IntegrationError::provider_object("re_huge", "past_bound", "detail").stored_key(),
            "error.integrations.provider|object=re_huge|reason=past_bound");
  EXPECT_EQ(IntegrationError::provider_object("a=b&c|d%", "repeated_id", "").stored_key(),
            "error.integrations.provider|object=a%3Db%26c%7Cd%25|reason=repeated_id");
  EXPECT_EQ(IntegrationError::provider("500").stored_key(), "error.integrations.provider");
}

}  // namespace
}  // namespace korvanta::integrations
