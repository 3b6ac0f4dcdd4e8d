// API keys over real HTTP behind the product's middlewares, after a key has verified once: a
// later request with the same key is refused as soon as the key is revoked, deleted with its
// user, given another hash, or its user is deactivated, while an untouched key keeps working; and
// a key reaches its company only while its user may use that company.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/server.h"
#include "auth/password_hash.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;

TEST(ApiKeyReuse, AKeyChangedAfterItVerifiedIsRefusedOnTheNextRequest) {
  testing::TestServer server;
  const Caller admin = server.login(server.add_user("root", "default", "Admin"));
  const std::string target = "/api/v1/bank/staging/count?company_id=default";

  struct Case {
    std::string name;
    // Changes the key (its id, its holder's id) after it has verified.
    std::function<void(const std::string&, const std::string&)> change;
    int status_after;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&, const std::string&) {}, 200},
      {"revoked",
       [&](const std::string& key_id, const std::string&) {
         EXPECT_EQ(server.request("DELETE", "/api/v1/auth/api-keys/revoke?id=" + key_id, admin)
                       .status,
                   200);
       },
       401},
      {"deleted with its user",
       [&](const std::string& key_id, const std::string& user_id) {
         EXPECT_EQ(server.request("DELETE", "/api/v1/auth/users/delete?id=" + user_id, admin)
                       .status,
                   200);
         EXPECT_EQ(testing::count(server.pool(), "SELECT COUNT(*) FROM api_keys WHERE id = ?1",
                                  {key_id}),
                   0);
       },
       401},
      {"user deactivated",
       [&](const std::string&, const std::string& user_id) {
         const json body = {{"id", user_id}, {"active", false}};
         EXPECT_EQ(server.request("PUT", "/api/v1/auth/users/update", admin, body.dump()).status,
                   200);
       },
       401},
      {"given the hash of another key",
       [&](const std::string& key_id, const std::string&) {
         auto other = auth::hash_password("another-key-of-the-same-row");
         ASSERT_TRUE(other);
         server.exec("UPDATE api_keys SET key_hash = ?1 WHERE id = ?2", {*other, key_id});
       },
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user_id = server.add_user("holder " + c.name, "default", "Boekhouder");
    const json create = {{"company_id", "default"}, {"name", c.name}, {"user_id", user_id}};
    const auto created = server.post("/api/v1/auth/api-keys", create.dump(), admin);
    ASSERT_EQ(created.status, 200) << created.body;
    const json answer = json::parse(created.body);
    Caller key;
    key.api_key = answer.at("api_key").get<std::string>();
    // Twice: the first request verifies the key, the second is the one that may be spared that.
    ASSERT_EQ(server.get(target, key).status, 200);
    ASSERT_EQ(server.get(target, key).status, 200);
    c.change(answer.at("id").get<std::string>(), user_id);
    EXPECT_EQ(server.get(target, key).status, c.status_after);
  }
}

TEST(ApiKeyReuse, AKeyFollowsItsUsersAccessToTheKeysCompany) {
  testing::TestServer server;
  server.add_company("X", "X BV");
  const std::string root = server.add_user("root", "default", "Admin");
  const Caller admin = server.login(root);
  const std::string user_id = server.add_user("holder", "X", "Boekhouder");
  const Caller session = server.login(user_id);
  auto create_key = [&](const std::string& holder) {
    const json body = {{"company_id", "X"}, {"name", "koppeling"}, {"user_id", holder}};
    return server.post("/api/v1/auth/api-keys", body.dump(), admin);
  };
  auto key_of = [&](const std::string& holder) {
    const auto created = create_key(holder);
    EXPECT_EQ(created.status, 200) << created.body;
    Caller key;
    key.api_key = json::parse(created.body).at("api_key").get<std::string>();
    return key;
  };
  const Caller key = key_of(user_id);
  // The administrator of default may use every company, assigned or not.
  const Caller admin_key = key_of(root);
  const std::string read = "/api/v1/bank/staging/count?company_id=X";
  // A write that passes the gate and finds nothing to delete.
  const std::string write = "/api/v1/templates/delete?company_id=X&id=none";

  struct Step {
    std::string name;
    json companies;  // the user's whole company list from now on
    int key_status, write_status, session_status, new_key_status;
  };
  const Step steps[] = {
      {"assigned", json::array({"X"}), 200, 404, 200, 200},
      {"taken out of X", json::array({"default"}), 401, 401, 403, 403},
      // Without any assignment a person may use default only.
      {"in no company", json::array(), 401, 401, 403, 403},
      // Judged on every request, the key works again once the company is given back; revoking
      // it is what ends it for good.
      {"given X back", json::array({"default", "X"}), 200, 404, 200, 200},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const json body = {{"user_id", user_id}, {"companies", step.companies}};
    ASSERT_EQ(server.request("PUT", "/api/v1/auth/users/companies", admin, body.dump()).status,
              200);
    EXPECT_EQ(server.get(read, key).status, step.key_status);
    EXPECT_EQ(server.request("DELETE", write, key).status, step.write_status);
    EXPECT_EQ(server.get(read, session).status, step.session_status);
    EXPECT_EQ(create_key(user_id).status, step.new_key_status);
    EXPECT_EQ(server.get(read, admin_key).status, 200);
    EXPECT_EQ(server.request("DELETE", write, admin_key).status, 404);
  }
}

}  // namespace
}  // namespace korvanta
