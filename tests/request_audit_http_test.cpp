// The request audit under concurrent writers: the rows of answered changes are written in groups
// after the answers, yet every answered change has its row, each writer's rows stand in the order
// of its requests, the hash chain links across the groups, and the orderly stop writes what was
// still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/termination.h"
#include "app/testing/server.h"
#include "audit/chain.h"
#include "http/router.h"
#include "http/server.h"
#include "testing/http_client.h"

namespace korvanta {
namespace {

TEST(RequestAudit, EveryAnsweredChangeOfEightWritersIsWrittenInOrderByTheOrderlyStop) {
  testing::TestServer base;
  const std::string user = base.add_user("writer", "default", "Admin");
  const testing::Caller caller = base.login(user);
  http::Router routes;
  routes.post("/api/v1/things/:id", [](http::Request&) { return http::Response(200); });
  auto server = testing::start_api_server(base.state(), std::move(routes));

  constexpr int kWriters = 8;
  constexpr int kMost = 400;
  std::atomic<int> answered[kWriters] = {};
  std::atomic<int> total{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      testing::RawClient conn(server->port());
      for (int k = 0; k < kMost; ++k) {
        char id[32];
        std::snprintf(id, sizeof id, "w%d-%04d", w, k);
        try {
          auto r = conn.request(std::string("POST /api/v1/things/") + id +
                                " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                                caller.session_id + "\r\ncontent-length: 0\r\n\r\n");
          if (r.status != 200) return;
        } catch (const std::exception&) {
          return;  // the stop closed the connection
        }
        ++answered[w];
        ++total;
      }
    });
  // Stop while all eight are still sending, once each has been answered: a writer whose thread
  // starts late would find the listener already closed.
  auto all_begun = [&] {
    for (const auto& a : answered)
      if (a.load() == 0) return false;
    return true;
  };
  while (total.load() < kWriters * 20 || !all_begun()) std::this_thread::yield();
  app::stop_server_on_stop(server.get());
  app::stop_in_order();
  app::stop_server_on_stop(nullptr);
  for (auto& t : writers) t.join();
  server->stop();

  int sum = 0;
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    const int n = answered[w].load();
    EXPECT_GT(n, 0);
    EXPECT_LT(n, kMost) << "the stop came after this writer was done";
    sum += n;
    // The writer's rows in id order are its requests in the order it sent them.
    auto rows = base.pool().fetch_all(
        "SELECT entity_id, user_id, company_id, details FROM audit_log "
        "WHERE entity_type = 'things' AND entity_id LIKE ?1 ORDER BY id",
        {"w" + std::to_string(w) + "-%"});
    ASSERT_TRUE(rows);
    ASSERT_EQ(static_cast<int>(rows->size()), n);
    for (int k = 0; k < n; ++k) {
      char id[32];
      std::snprintf(id, sizeof id, "w%d-%04d", w, k);
      const auto& row = rows->rows[static_cast<std::size_t>(k)];
      ASSERT_EQ(*row.text(0), id);
      EXPECT_EQ(*row.text(1), user);
      EXPECT_EQ(*row.text(2), "default");
      EXPECT_EQ(*row.text(3), std::string("POST /api/v1/things/") + id + "?");
    }
  }
  auto all = base.pool().fetch_one("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'things'");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all->i64(0), sum);
  auto chain = audit::verify_chain(base.pool());
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_GE(chain->chained_rows, sum);
}

}  // namespace
}  // namespace korvanta
