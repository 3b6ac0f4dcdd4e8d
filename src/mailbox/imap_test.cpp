// The fetch against a scripted IMAP server that answers what a hostile or broken server may:
// what it sends beyond the bounds is refused, what was not asked for is passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mailbox/filters.h"
#include "mailbox/imap.h"
#include "mailbox/imap_connection.h"
#include "testing/log_capture.h"
#include "testing/stand_in.h"
#include "testing/temp_dir.h"

namespace korvanta::mailbox {
namespace {

struct Fetch {
  std::expected<std::size_t, FetchFailure> result;
  std::vector<std::uint32_t> stored;
};

class ImapBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = imap_limits();
    imap_limits().connect = std::chrono::milliseconds(5000);
    imap_limits().command = std::chrono::milliseconds(20000);
  }
  void TearDown() override {
    imap_limits() = saved_;
    ::unsetenv("SSL_CERT_FILE");
  }

  Fetch fetch(const std::string& mode) {
    testing::StandIn server("../mailbox/imap_server.py", {"scripted", dir_.path().string(), mode});
    // The script made the test CA before it reported ready; the client trusts it as a root.
    ::setenv("SSL_CERT_FILE", dir_.file("ca.pem").c_str(), 1);
    ImapConfig config;
    config.host = "localhost";
    config.port = static_cast<std::uint16_t>(server.port());
    config.username = "jan";
    config.password = "geheim";
    Fetch out{0, {}};
    out.result = fetch_unseen(config, MailboxFilterSet{}, [&](std::uint32_t, FetchedMessage&& m) {
      out.stored.push_back(m.uid);
      return core::Result<bool>(true);
    });
    return out;
  }

  static std::string failure_text(const Fetch& f) {
    if (f.result) return "";
    const auto* e = std::get_if<MailboxError>(&f.result.error());
    return e ? e->display() : "a store failure";
  }

  testing::TempDir dir_;
  ImapLimits saved_;
};

// A server that resets the connection after its greeting: each write that follows is a failure
// of the connection, never a SIGPIPE that would end the process.
TEST_F(ImapBounds, AResetConnectionFailsItsWritesWithoutASignal) {
  testing::StandIn server("../mailbox/imap_server.py", {"scripted", dir_.path().string(), "resets"});
  ::setenv("SSL_CERT_FILE", dir_.file("ca.pem").c_str(), 1);
  const auto deadline = imap_wire::Clock::now() + std::chrono::seconds(5);
  imap_wire::TlsConnection conn;
  ASSERT_EQ(conn.connect_tcp("localhost", static_cast<std::uint16_t>(server.port()), deadline),
            std::nullopt);
  ASSERT_EQ(conn.handshake("localhost", deadline), std::nullopt);
  std::string greeting;
  while (greeting.find('\n') == std::string::npos && !conn.read_some(greeting, deadline)) {
  }
  EXPECT_TRUE(greeting.starts_with("* OK")) << greeting;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the reset has come
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(conn.write_all("a1 NOOP\r\n", deadline), "connection lost while writing") << i;
  std::string rest;
  EXPECT_NE(conn.read_some(rest, deadline), std::nullopt);
}

TEST_F(ImapBounds, ListsNestedTooDeeplyRefuseTheResponse) {
  auto f = fetch("deep_nesting");
  EXPECT_EQ(failure_text(f), "IMAP fetch failed: FETCH response nested deeper than 64 levels");
  EXPECT_TRUE(f.stored.empty());
}

TEST_F(ImapBounds, ManyLiteralsOnOneLineExceedTheResponseLimit) {
  // Each literal alone stays below the message limit; together they pass the response's (the
  // message limit and 1 MiB of framing).
  imap_limits().max_message_bytes = 400'000;
  auto f = fetch("literal_flood");
  EXPECT_EQ(failure_text(f),
            "IMAP fetch failed: response of more than 1448576 bytes exceeds the limit");
  EXPECT_TRUE(f.stored.empty());
}

// What the server names or sends beyond the rules is passed over, the rest of the round is
// stored, and only what was stored is flagged.
TEST_F(ImapBounds, WhatTheRulesRefuseIsPassedOver) {
  struct Case {
    std::string mode;
    std::vector<std::uint32_t> stored;
    std::string warning;  // a warning that starts so, or none
    std::string store_line;
  };
  const std::vector<Case> cases = {
      {"unrequested", {11}, "", "STORE 11 +FLAGS (\\Seen)"},
      // Announced as a small mail, sent as one beyond the limit: refused by its bytes.
      {"oversized_literal", {12},
       "mailbox: message UID 11 of 200000 bytes exceeds the limit of 4096 bytes; left unseen",
       "STORE 12 +FLAGS (\\Seen)"},
      // UIDs start at 1 and end at 2^32 - 1: 0 and the others are never fetched or flagged.
      {"uid_zero", {11},
       "mailbox: the search named 3 UID(s) that IMAP does not allow, such as 0; skipped",
       "STORE 11 +FLAGS (\\Seen)"},
  };
  imap_limits().max_message_bytes = 4096;
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.file("store.log"));
    testing::LogCapture log("korvanta::mailbox::imap", spdlog::level::warn);
    auto f = fetch(c.mode);
    ASSERT_TRUE(f.result) << c.mode << ": " << failure_text(f);
    EXPECT_EQ(*f.result, c.stored.size()) << c.mode;
    EXPECT_EQ(f.stored, c.stored) << c.mode;
    std::vector<std::string> warnings;
    for (const auto& e : log.events()) warnings.push_back(e.text);
    if (c.warning.empty())
      EXPECT_TRUE(warnings.empty()) << c.mode << ": " << ::testing::PrintToString(warnings);
    else
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.mode;
    std::ifstream store(dir_.file("store.log"));
    std::string line, more;
    std::getline(store, line);
    EXPECT_EQ(line, c.store_line) << c.mode;
    EXPECT_FALSE(std::getline(store, more)) << c.mode << ": " << more;
  }
}

}  // namespace
}  // namespace korvanta::mailbox
