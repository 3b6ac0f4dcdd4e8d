// A request to a route that needs a caller, whose headers identify none, is refused before its
// body: the bare 401 at once and the connection closed, whatever body it announces. Callers that
// are identified, and routes that take their credentials in the body, still have theirs read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "testing/http_client.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::RawClient;
using testing::TestServer;

class UnidentifiedRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    // The journal the templates saved below name.
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEM', 'Memoriaal', 'Memorial')");
    keeper_ = server_.login(server_.add_user("keeper", "A", "Boekhouder"));
  }
  TestServer server_;
  testing::Caller keeper_;
};

TEST_F(UnidentifiedRefusal, AnswersAtOnceWithoutWaitingForTheBody) {
  struct Case {
    const char* name;
    std::string credentials;  // header lines
    std::string framing;      // the body's framing headers and the part of it that is sent
  } cases[] = {
      {"no credentials", "", "content-type: application/json\r\ncontent-length: 100\r\n\r\n{\"a"},
      {"unknown session", "x-session-id: no-such-session\r\n",
       "content-type: application/json\r\ncontent-length: 100\r\n\r\n{\"a"},
      {"unknown key", "authorization: Bearer kv-not-a-key-of-ours\r\n",
       "content-type: application/json\r\ncontent-length: 100\r\n\r\n{\"a"},
      {"endless chunks", "", "transfer-encoding: chunked\r\n\r\n3\r\n{\"a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server_.port());
    client.set_receive_timeout(std::chrono::seconds(1));
    const auto started = std::chrono::steady_clock::now();
    client.send("POST /api/v1/templates?company_id=A HTTP/1.1\r\nhost: 127.0.0.1\r\n" +
                c.credentials + c.framing);
    const auto answer = client.read();
    const bool closed = client.closed_by_server();
    // Either wait above would have taken the whole second had the server waited for the body.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.get("connection"), "close");
    EXPECT_TRUE(closed);
  }
}

TEST_F(UnidentifiedRefusal, IdentifiedCallersAndSignInStillSendTheirBodies) {
  const std::string tmpl =
      R"({"company_id":"A","name":"Huur","journal_id":"MEM","lines":[]})";
  {
    RawClient client(server_.port());
    client.send("POST /api/v1/templates?company_id=A HTTP/1.1\r\nhost: 127.0.0.1\r\n"
                "x-session-id: " + keeper_.session_id +
                "\r\ncontent-type: application/json\r\ncontent-length: " +
                std::to_string(tmpl.size()) + "\r\n\r\n" + tmpl.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.send(tmpl.substr(5));
    const auto saved = client.read();
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(json::parse(saved.body).value("status", ""), "created") << saved.body;
    EXPECT_NE(saved.get("connection"), "close");
  }
  {
    // Sign-in takes its credentials in the body: its refusal is the sign-in's own, with a body.
    const std::string login = R"({"username":"nobody-here","password":"wrong-password"})";
    RawClient client(server_.port());
    client.send("POST /api/v1/auth/login HTTP/1.1\r\nhost: 127.0.0.1\r\n"
                "content-type: application/json\r\ncontent-length: " +
                std::to_string(login.size()) + "\r\n\r\n" + login.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.send(login.substr(5));
    const auto refused = client.read();
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body, "");
    EXPECT_TRUE(json::parse(refused.body, nullptr, false).contains("error_key")) << refused.body;
  }
}

}  // namespace
}  // namespace korvanta
