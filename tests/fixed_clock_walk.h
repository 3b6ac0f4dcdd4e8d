#pragma once
// A walk over real HTTP on a fixed clock, as the users would make it: the in-process server
// starts on the morning of its first day (09:00 UTC), the walk moves the clock on to the morning
// of each later day, and whoever acts on a new day signs in again, as people do.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"

namespace korvanta::testing {

inline core::Instant morning_of(const std::string& day) {
  return *core::parse_rfc3339(day + "T09:00:00Z");
}

class FixedClockWalk : public ::testing::Test {
 protected:
  using json = nlohmann::ordered_json;

  explicit FixedClockWalk(const std::string& first_day) : clock_(morning_of(first_day)) {
    core::set_clock(&clock_);
    server_.emplace();
  }
  ~FixedClockWalk() override {
    server_.reset();
    core::set_clock(nullptr);
  }

  void on(const std::string& day) {
    clock_.set(morning_of(day));
    sessions_.clear();
  }
  static std::string password(const std::string& user) {
    return user + "-kiest-een-lang-wachtwoord";
  }
  const Caller& as(const std::string& user) {
    auto it = sessions_.find(user);
    if (it != sessions_.end()) return it->second;
    const json answer =
        call("POST", "/api/v1/auth/login", {{"username", user}, {"password", password(user)}}, {});
    EXPECT_EQ(last_.status, 200) << user << ": " << last_.body;
    return sessions_[user] = Caller{answer.value("session_id", ""), ""};
  }

  // A JSON body, or a text body of `type` (a form, a file) given as a string.
  json call(const std::string& method, const std::string& target, const json& body,
            const Caller& who, const std::string& type = "application/json") {
    last_ = server_->request(method, target, who,
                             body.is_string() ? body.get<std::string>()
                                              : (body.is_null() ? "" : body.dump()),
                             type);
    return json::parse(last_.body, nullptr, false);
  }
  // A call that must succeed; its answer.
  json ok(const std::string& method, const std::string& target, const json& body,
          const std::string& user, const std::string& type = "application/json") {
    json answer = call(method, target, body, as(user), type);
    EXPECT_EQ(last_.status, 200) << method << " " << target << ": " << last_.body;
    return answer;
  }

  // The first start of an office: its administrator, the company, and two accountants, Petra
  // and Joost, in the company's group of bookkeepers (README, First steps and People and
  // access). The group's id.
  std::string office(const std::string& company, const std::string& name) {
    call("POST", "/api/v1/auth/setup", {{"username", "admin"}, {"password", password("admin")}},
         {});
    EXPECT_EQ(last_.status, 200) << last_.body;
    ok("POST", "/api/v1/companies", {{"id", company}, {"name", name}}, "admin");
    std::string bookkeepers;
    const json groups = ok("GET", "/api/v1/groups/list?company_id=" + company, nullptr, "admin");
    for (const auto& g : groups["items"])
      if (g["name"] == "Boekhouder") bookkeepers = g["id"];
    EXPECT_FALSE(bookkeepers.empty()) << last_.body;
    for (const std::string user : {"petra", "joost"})
      ok("POST", "/api/v1/auth/users",
         {{"username", user}, {"password", password(user)}, {"display_name", user},
          {"companies", {company}}, {"groups", {bookkeepers}}},
         "admin");
    return bookkeepers;
  }

  core::FixedClock clock_;
  std::optional<TestServer> server_;
  std::map<std::string, Caller> sessions_;
  RawResponse last_;
};

}  // namespace korvanta::testing
