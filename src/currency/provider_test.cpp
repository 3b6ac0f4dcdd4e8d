// The rate provider's answer reader, the stored form of its figures, and what a fetch does when
// the provider cannot be reached in time or by the configured address.
#include "currency/provider.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/settings_store.h"
#include "testing/database.h"

namespace korvanta::currency {
namespace {

// Figures are compared as text, so one that lost its trailing zero, 1.087 for 1.0870, would fail.
TEST(RatesAnswer, ReadsDateAndFiguresFromTheirOwnText) {
  struct Case {
    std::string body;
    std::optional<std::string> date;
    std::vector<std::pair<std::string, std::optional<std::string>>> rates;  // figure as text
  } cases[] = {
      {R"({"amount":1.0,"base":"EUR","date":"2024-03-15","rates":{"USD":1.0870,"JPY":160.5,"HUF":2560}})",
       "2024-03-15", {{"USD", "1.0870"}, {"JPY", "160.5"}, {"HUF", "2560"}}},
      // Exponent notation, texts, null, nested values and figures beyond the decimal range.
      {R"({"rates":{"A":1.5e1,"B":"1.2","C":null,"D":{"x":1},"E":[1],"F":1e40,"G":-0.5}})",
       std::nullopt,
       {{"A", "15"}, {"B", std::nullopt}, {"C", std::nullopt}, {"D", std::nullopt},
        {"E", std::nullopt}, {"F", std::nullopt}, {"G", "-0.5"}}},
      // A date that is no text, rates that are no object, members of nested objects.
      {R"({"date":20240315,"rates":[1,2],"x":{"date":"2024-01-01","rates":{"USD":1}}})",
       std::nullopt, {}},
      // The later of two members wins.
      {R"({"date":"2024-01-01","rates":{"USD":1},"date":"2024-01-02","rates":{"GBP":2}})",
       "2024-01-02", {{"GBP", "2"}}},
      {R"([{"date":"2024-01-01","rates":{"USD":1}}])", std::nullopt, {}},
      {R"("text")", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = read_rates_answer(c.body);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->date, c.date);
    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (const auto& r : answer->rates)
      got.emplace_back(r.code, r.figure ? std::optional(r.figure->to_string()) : std::nullopt);
    EXPECT_EQ(got, c.rates);
  }
  // A web page, an empty body and a cut-off object: each must give the parser's own message, not
  // an empty answer.
  for (std::string bad : {"<html>", "", R"({"rates":{"USD":1.08)"}) {
    auto answer = read_rates_answer(bad);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("parse error"), std::string::npos) << answer.error();
  }
  // The nesting bound of every outside answer: 128 levels read, more do not.
  auto deep = [](std::size_t levels) {
    // The two objects are two levels already, so levels - 2 arrays are added: deep(128) has 126
    // opening brackets before the 1 and just passes.
    return R"({"rates":{"USD":)" + std::string(levels - 2, '[') + "1" +
           std::string(levels - 2, ']') + "}}";
  };
  EXPECT_TRUE(read_rates_answer(deep(128)));
  // 129 is the first depth refused; the huge ones show that the reader stops at the same point
  // however deep the body goes on.
  for (std::size_t levels : {129u, 100'000u, 1'000'000u}) {
    auto answer = read_rates_answer(deep(levels));
    ASSERT_FALSE(answer) << levels;
    EXPECT_EQ(answer.error(), "nested deeper than 128 levels") << levels;
  }
}

// Half to even shows in 2000000: its reciprocal lies midway between 0.000000 and 0.000001 and goes
// to the even 0.
TEST(RatesAnswer, StoredRateIsTheReciprocalWithSixDecimalsHalfToEven) {
  struct Case {
    std::string figure;
    std::optional<std::string> stored;
  } cases[] = {
      {"1.08", "0.925926"},  {"160.5", "0.006231"}, {"2560", "0.000391"},
      {"1", "1.000000"},     {"0.8", "1.250000"},   {"2000000", "0.000000"},  // 0.0000005
      {"0.0000001", "10000000.000000"},
      {"0", std::nullopt},   {"-2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.figure);
    EXPECT_EQ(stored_rate(*core::Decimal::parse(c.figure)), c.stored);
  }
}

// A listener that takes connections but never answers.
class SilentListener {
 public:
  // The port stays 0 in addr, so the system picks a free one and getsockname reads it back after
  // bind. accept() is never called: the kernel completes the connection from the backlog, and the
  // client then waits for an answer until its total limit ends.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ProviderFetch : public ::testing::Test {
 protected:
  // The settings are written for company default, so its row is put in first.
  void SetUp() override { db_.exec("INSERT INTO companies (id, name) VALUES ('default', 'D')"); }
  // The limit is process-wide; without the reset, 300 ms would carry over into later tests. gtest
  // runs this after a failed assertion too.
  void TearDown() override { set_provider_time_limit(std::chrono::seconds(10)); }
  // A failing ASSERT_TRUE leaves only this helper, not the calling test, which then goes on.
  void point_at(const std::string& url) {
    ASSERT_TRUE(db::set_setting(db_.pool(), "default", "fx_provider_url", url));
  }
  std::string import_error_of(const core::Result<FetchAnswer>& r) {
    EXPECT_FALSE(r);
    // An unexpected success or another kind of error gives an empty text, so the caller's prefix
    // check fails without reading a missing error.
    if (r || !r.error().is<core::DomainError::Import>()) return "";
    return r.error().get_if<core::DomainError::Import>()->text;
  }
  testing::TestDatabase db_;
};

TEST_F(ProviderFetch, TheTimeLimitEndsAProviderThatNeverAnswers) {
  // Lives to the end of the test, so both requests below meet an open port.
  SilentListener silent;
  point_at(silent.url());
  set_provider_time_limit(std::chrono::milliseconds(300));
  auto text = import_error_of(fetch_rates(db_.pool(), RateFetchQuery{}));
  EXPECT_TRUE(text.starts_with("Could not fetch rates: ")) << text;
  auto synced = sync_currencies(db_.pool());
  ASSERT_FALSE(synced);
  ASSERT_TRUE(synced.error().is<core::DomainError::Import>());
  EXPECT_TRUE(synced.error().get_if<core::DomainError::Import>()->text.starts_with(
      "Could not fetch currencies: "));
  // A fetch that timed out must leave no rows behind.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM exchange_rates"), 0);
}

TEST_F(ProviderFetch, OnlyHttpAndHttpsAddressesAreUsed) {
  // The first two carry a scheme that is refused before a client is built, so no connection is
  // tried; the third has no scheme at all.
  for (std::string url : {"ftp://127.0.0.1/", "file:///etc/passwd", "no address"}) {
    SCOPED_TRACE(url);
    point_at(url);
    auto text = import_error_of(fetch_rates(db_.pool(), RateFetchQuery{}));
    EXPECT_TRUE(text.starts_with("Could not fetch rates: ")) << text;
  }
}

}  // namespace
}  // namespace korvanta::currency
