// The fetch against a scripted IMAP server that answers what a hostile or broken server may:
// what it sends beyond the bounds is refused, what was not asked for is passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "mailbox/filters.h"
#include "mailbox/imap.h"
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

TEST_F(ImapBounds, ListsNestedTooDeeplyRefuseTheResponse) {
  auto f = fetch("deep_nesting");
  EXPECT_EQ(failure_text(f), "IMAP fetch failed: FETCH response nested deeper than 64 levels");
  EXPECT_TRUE(f.stored.empty());
}

TEST_F(ImapBounds, ManyLiteralsOnOneLineExceedTheResponseLimit) {
  // Each literal alone stays below the limit (the message limit and 1 MiB of framing); together
  // they pass it.
  imap_limits().max_message_bytes = 4096;
  auto f = fetch("literal_flood");
  EXPECT_EQ(failure_text(f),
            "IMAP fetch failed: response of more than 1052672 bytes exceeds the limit");
  EXPECT_TRUE(f.stored.empty());
}

TEST_F(ImapBounds, UidsNotAskedForArePassedOver) {
  auto f = fetch("unrequested");
  ASSERT_TRUE(f.result) << failure_text(f);
  EXPECT_EQ(*f.result, 1u);
  EXPECT_EQ(f.stored, std::vector<std::uint32_t>{11});
}

}  // namespace
}  // namespace korvanta::mailbox
