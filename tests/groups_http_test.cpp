// The group routes over real HTTP: reads, create/update/delete with their refusals, the key
// set and memberships, and the roads that would leave the installation without administrator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// Exercises the group routes as two callers and checks both the answers and the rows they leave
// behind. The administrator belongs to the company "default" and also manages the groups of
// company A; the bookkeeper belongs to A alone. Most calls go through post, which checks the
// status, while group_id and count look in the database directly, so a refusal is also seen to
// have changed nothing. The tests lean on the groups a company has from the start, such as Admin,
// Klant and Readonly.
class GroupRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Alpha");
    admin_id_ = server_.add_user("root", "default", "Admin");
    admin_ = server_.login(admin_id_);
    bookkeeper_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
  }
  // Sends as the administrator unless another caller is given. Only a 200 is parsed; another
  // answer comes back as text under "raw", so a refusal need not be JSON.
  json post(const std::string& path, const std::string& body, int expect,
            const testing::Caller* who = nullptr) {
    auto r = server_.post("/api/v1/groups/" + path, body, who ? *who : admin_);
    EXPECT_EQ(r.status, expect) << path << " " << r.body;
    return r.status == 200 ? json::parse(r.body) : json{{"raw", r.body}};
  }
  // Group names repeat across companies, so the lookup needs both. A missing group gives an empty
  // string.
  std::string group_id(const std::string& company, const std::string& name) {
    auto row = server_.pool().fetch_one("SELECT id FROM groups WHERE company_id = ?1 AND name = ?2",
                                        {company, name});
    return row ? row->text(0).value_or("") : "";
  }
  std::int64_t count(const std::string& sql, db::Params p = {}) {
    return testing::count(server_.pool(), sql, p);
  }

  testing::TestServer server_;
  std::string admin_id_;
  testing::Caller admin_, bookkeeper_;
};

TEST_F(GroupRoutes, CustomGroupLifecycleWithListAndDetail) {
  auto created = post("create?company_id=A",
                      R"({"name":"  auditors ","permissions":["report.view","Report.view","nope"]})",
                      200);
  // The id is "grp_" followed by 32 characters.
  const std::string id = created["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.rfind("grp_", 0), 0u);

  auto list = json::parse(server_.get("/api/v1/groups/list?company_id=A", admin_).body);
  std::vector<std::string> names;
  for (const auto& g : list["items"]) names.push_back(g["name"]);
  // The name was stored without its surrounding spaces, and it sorts last because capitals come
  // before lower case.
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "Api", "Boekhouder", "Klant", "Readonly",
                                             "auditors"}));
  // Of the three keys sent only "report.view" counts: keys are case-sensitive and unknown ones are
  // dropped without an error.
  EXPECT_EQ(list["items"][5]["permission_count"], 1);

  // The new member's own company is "default", so membership of a group in A is open to users from
  // elsewhere.
  ASSERT_EQ(post("add-user", R"({"company_id":"A","group_id":")" + id + R"(","user_id":")" +
                                 admin_id_ + R"("})", 200)["status"], "added");
  auto detail = json::parse(
      server_.get("/api/v1/groups/get?company_id=A&id=" + id, admin_).body);
  EXPECT_EQ(detail["permissions"], json::array({"report.view"}));
  EXPECT_EQ(detail["members"][0]["username"], "root");
  // Another company's group id is not found there, nor can anyone be made a member of it there.
  EXPECT_EQ(server_.get("/api/v1/groups/get?company_id=default&id=" + id, admin_).status, 404);
  post("add-user", R"({"company_id":"default","group_id":")" + group_id("A", "Admin") +
                       R"(","user_id":")" + admin_id_ + R"("})", 404);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'default' AND group_id = ?1",
                  {group_id("A", "Admin")}),
            0);

  auto set = post("set-permissions?company_id=A",
                  R"({"group_id":")" + id + R"(","permissions":["booking.create","x","report.export"]})",
                  200);
  // The answer counts the keys sent, 3, while the table holds the 2 known ones; "x" is left out.
  EXPECT_EQ(set["count"], 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE group_id = ?1", {id}), 2);
  // A key listed twice refuses the whole set: the earlier set stays.
  post("set-permissions?company_id=A",
       R"({"group_id":")" + id + R"(","permissions":["report.view","report.view"]})", 409);
  // Still the 2 rows of the earlier set, so the refused call did not clear them first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE group_id = ?1", {id}), 2);

  post("delete", R"({"company_id":"A","id":")" + id + R"("})", 200);
  // Deleting the group takes its keys and its memberships along, though it still had one member.
  for (auto table : {"groups WHERE id = ?1", "group_permissions WHERE group_id = ?1",
                     "user_groups WHERE group_id = ?1"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table, {id}), 0) << table;
}

// Each case pairs a route with the status it must give: blank name, name in use, key listed twice,
// unknown company, a group the company has from the start, unknown group.
TEST_F(GroupRoutes, RefusalsOfCreateAndDelete) {
  struct Case {
    std::string path, body;
    int status;
  } cases[] = {
      {"create?company_id=A", R"({"name":"   "})", 400},
      {"create?company_id=A", R"({"name":"Admin"})", 409},
      {"create?company_id=A", R"({"name":"dup","permissions":["report.view","report.view"]})", 409},
      {"create?company_id=nope", R"({"name":"x"})", 400},
      {"delete?company_id=A", R"({"id":")" + group_id("A", "Klant") + R"("})", 400},
      {"delete?company_id=A", R"({"id":"grp_missing"})", 404},
  };
  for (const auto& c : cases) post(c.path, c.body, c.status);
  // The group with the doubled key must not remain as a row without its keys.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE name = 'dup'"), 0);
  // Admin, Api, Boekhouder, Klant and Readonly: nothing was added and Klant survived its delete.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = 'A'"), 5);
  // Without admin.groups in A the bookkeeper is refused.
  post("create?company_id=A", R"({"name":"mine"})", 400, &bookkeeper_);
}

// The steps build on each other: the same removal is sent three times, and only the administrators
// present at that moment decide the answer.
TEST_F(GroupRoutes, TheLastAdministratorKeepsAnAdminGroup) {
  const std::string admin_group = group_id("default", "Admin");
  const std::string remove = R"({"company_id":"default","group_id":")" + admin_group +
                             R"(","user_id":")" + admin_id_ + R"("})";
  // Renaming the system Admin group would leave its members without administrator rights.
  post("update", R"({"company_id":"default","id":")" + admin_group + R"(","name":"Beheer"})", 400);
  // A change of description alone is allowed on the same group, so it is the new name that was
  // refused above.
  post("update", R"({"company_id":"default","id":")" + admin_group + R"(","description":"d"})",
       200);
  // root is the only member of this Admin group at this point, so the membership must stay.
  post("remove-user", remove, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1", {admin_id_}), 1);
  // Administering another company too, beside another administrator of that company, still
  // leaves nobody in the installation's Admin group.
  post("add-user", R"({"company_id":"A","group_id":")" + group_id("A", "Admin") +
                       R"(","user_id":")" + admin_id_ + R"("})", 200);
  // This administrator belongs to A only and does not count as a replacement in "default".
  server_.add_user("alpha-admin", "A", "Admin");
  post("remove-user", remove, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1 AND company_id = 'default'",
                  {admin_id_}),
            1);

  // With a second active administrator the first may leave.
  server_.add_user("second", "default", "Admin");
  // The same body as the two refused calls; it succeeds now that "second" is in the Admin group of
  // "default".
  post("remove-user", remove, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1 AND company_id = 'default'",
                  {admin_id_}),
            0);
}

TEST_F(GroupRoutes, CatalogueAndOwnKeys) {
  auto catalogue = json::parse(server_.get("/api/v1/groups/permissions?company_id=A", bookkeeper_).body);
  // Fatal, as the next line indexes the first item. The number is the size of the whole catalogue,
  // so a key added to or taken from it changes this line.
  ASSERT_EQ(catalogue["items"].size(), 27u);
  EXPECT_EQ(catalogue["items"][0]["namespace"], "booking");

  const std::string klant = server_.add_user("klant", "A", "Klant");
  // Gives the user a second group in the same company, written straight to the table before the
  // login below.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('A', ?1, ?2)",
      {klant, group_id("A", "Readonly")}));
  auto mine = json::parse(
      server_.get("/api/v1/groups/my-permissions?company_id=A", server_.login(klant)).body);
  // The keys of both groups come back as one list. JSON arrays compare in order, so the
  // alphabetical order and the absence of doubles are checked too.
  EXPECT_EQ(mine["permissions"], json::array({"client.tag_private", "client.upload",
                                              "client.view", "report.export", "report.view"}));
  EXPECT_EQ(mine["user_id"], klant);
}

}  // namespace
}  // namespace korvanta
