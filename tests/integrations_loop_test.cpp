// The integrations cycle of the built server's background loops, its waits sped up
// (KORVANTA_LOOP_SPEEDUP: a cycle a second), against a Mollie stand-in on loopback: which
// integrations a cycle runs and the lines it writes to the server's log file.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "master_key/master_key.h"
#include "server_process.h"
#include "testing/database.h"
#include "testing/provider_stand_in.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

const std::string kLoop = "korvanta::app::loops: integrations_loop: ";

class IntegrationsLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = testing::schema_pool(dir_.path() / "k.db");
    ASSERT_TRUE(pool_->execute("INSERT INTO companies (id, name) VALUES ('default', "
                               "'Standaard'), ('A', 'Acme BV'), ('B', 'Beta BV')"));
    // The server adopts the key stored here, so the credentials below open there.
    auto key = master_key::load_or_create(*pool_);
    ASSERT_TRUE(key) << key.error().debug();
    key_ = *key;
    mollie_.set_state({{"api_key", "test_right"}});
  }
  ~IntegrationsLoop() override {
    if (pid_ > 0) testing::stop_server(pid_);
  }

  struct Row {
    std::string id, company, api_key;
    std::int64_t interval = 60;
    std::optional<std::string> last_sync_at = std::nullopt;
    bool enabled = true;
    std::optional<std::string> config_json = std::nullopt;  // default: the stand-in's address
    std::string provider = "mollie";  // or "stripe", whose key is `api_key` here
  };
  void add(const Row& r) {
    const bool stripe = r.provider == "stripe";
    const std::string config = r.config_json.value_or(
        nlohmann::json{{"mock_base_url", stripe ? stripe_.url() + "/v1" : mollie_.url() + "/v2"}}
            .dump());
    const auto sealed = master_key::encrypt(
        key_, nlohmann::json{{stripe ? "secret_key" : "api_key", r.api_key}}.dump());
    ASSERT_TRUE(pool_->execute(
        "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
        "credentials_encrypted, config_json, sync_interval_minutes, last_sync_at, created_at, "
        "updated_at) VALUES (?1, ?2, ?8, ?1, ?3, 1, ?4, ?5, ?6, ?7, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
        {r.id, r.company, r.enabled, db::Blob{sealed}, config, r.interval, r.last_sync_at,
         r.provider}))
        << r.id;
  }
  void start() {
    pid_ = testing::spawn_server(dir_.path(), {{"PATH", "/usr/bin:/bin"},
                                               {"PORT", "0"},
                                               {"DATABASE_URL", "sqlite:" + dir_.file("k.db")},
                                               {"KORVANTA_LOOP_SPEEDUP", "300"}});
  }

  // Every line of the log file, without its time stamp.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(testing::read_file(dir_.path() / "korvanta.log"));
    for (std::string line; std::getline(in, line);) {
      const auto level = line.find_first_not_of(' ', line.find(' '));
      if (level != std::string::npos) out.push_back(line.substr(level));
    }
    return out;
  }
  // The lines of the integrations cycle so far.
  std::vector<std::string> loop_lines() const {
    std::vector<std::string> out;
    for (auto& line : log_lines())
      if (line.find(kLoop) != std::string::npos) out.push_back(line);
    return out;
  }
  static bool await(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  std::int64_t runs(const std::string& id) const {
    return testing::count(*pool_,
                          "SELECT COUNT(*) FROM integration_runs WHERE integration_id = ?1 AND "
                          "trigger = 'scheduled'",
                          {id});
  }

  testing::TempDir dir_;
  std::optional<db::Pool> pool_;
  master_key::Key key_{};
  testing::ProviderStandIn mollie_{"mollie_stand_in.py"};
  testing::ProviderStandIn stripe_{"stripe_stand_in.py"};
  pid_t pid_ = -1;
};

TEST_F(IntegrationsLoop, AnUnreadableRowHoldsTheCycleAndAFailedSyncDoesNot) {
  // Both never ran: due in the first cycle that can read the list, the refused one first.
  add({.id = "refused", .company = "A", .api_key = "test_wrong"});
  add({.id = "fine", .company = "B", .api_key = "test_right"});
  add({.id = "recent", .company = "A", .api_key = "test_right",
       .last_sync_at = core::rfc3339_utc(core::now())});
  add({.id = "off", .company = "A", .api_key = "test_right", .enabled = false});
  add({.id = "unreadable", .company = "B", .api_key = "test_right", .config_json = "{not json"});
  start();

  // Each cycle stops at the unreadable row: one warning each, nothing run.
  const std::string unreadable = "WARN " + kLoop + "list_due failed: config invalid: config_json parse: ";
  ASSERT_TRUE(await([&] { return loop_lines().size() >= 2; }))
      << testing::read_file(dir_ / "korvanta.log");
  for (const char* id : {"refused", "fine", "recent", "off"}) EXPECT_EQ(runs(id), 0) << id;

  // Without it the next cycle runs the two due ones; the refusal does not stop the second.
  ASSERT_TRUE(pool_->execute("DELETE FROM integrations WHERE id = 'unreadable'"));
  ASSERT_TRUE(await([&] { return runs("fine") == 1; }));
  ASSERT_TRUE(
      await([&] { return loop_lines().back().find("sync refused") != std::string::npos; }));
  auto lines = loop_lines();
  const std::size_t held = lines.size() - 2;
  EXPECT_GE(held, 2u);
  for (std::size_t i = 0; i < held; ++i) EXPECT_TRUE(lines[i].starts_with(unreadable)) << lines[i];
  EXPECT_EQ(lines[held], "INFO " + kLoop + "2 integratie(s) due voor sync");
  const std::string failed = "WARN " + kLoop + "sync refused (mollie) failed: ";
  ASSERT_TRUE(lines[held + 1].starts_with(failed)) << lines[held + 1];
  // The error's text, as the run itself logged it.
  const std::string error = lines[held + 1].substr(failed.size());
  EXPECT_FALSE(error.empty());
  bool run_logged = false;
  for (const auto& line : log_lines())
    run_logged = run_logged || line == "ERROR integrations: sync refused (mollie) failed: " + error;
  EXPECT_TRUE(run_logged) << error;
  EXPECT_EQ(runs("refused"), 1);
  auto requests = mollie_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer test_wrong");
  EXPECT_EQ(requests.back()["headers"]["authorization"], "Bearer test_right");

  // Later cycles find nothing due (every run spaces the next by its hour) and log nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(loop_lines().size(), held + 2);
  std::map<std::string, std::int64_t> counts;
  for (const char* id : {"refused", "fine", "recent", "off"}) counts[id] = runs(id);
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{
                        {"refused", 1}, {"fine", 1}, {"recent", 0}, {"off", 0}}));
}

// A charge whose creation time lies past the years of a date stops its own integration only: its
// run is stored naming the charge, it waits its interval like any failed run, and another
// company's integration syncs in the same pass; the loop is never restarted for it.
TEST_F(IntegrationsLoop, AnImpossibleProviderDateStopsOnlyItsOwnIntegration) {
  stripe_.set_state({{"secret_key", "sk_test_1"},
                     {"charges",
                      {{{"id", "ch_far"}, {"object", "charge"}, {"status", "succeeded"},
                        {"created", 99999999999999LL}, {"amount", 1000}, {"currency", "eur"}}}}});
  add({.id = "a_far", .company = "A", .api_key = "sk_test_1", .provider = "stripe"});
  add({.id = "b_fine", .company = "B", .api_key = "test_right"});
  start();
  ASSERT_TRUE(await([&] { return runs("a_far") == 1 && runs("b_fine") == 1; }))
      << testing::read_file(dir_ / "korvanta.log");
  const std::string stored = "error.integrations.provider|object=ch_far|reason=date_out_of_range";
  EXPECT_EQ(testing::first_text(*pool_, "SELECT status || ' ' || error FROM integration_runs WHERE "
                                  "integration_id = 'a_far'"),
            std::optional<std::string>("error " + stored));
  EXPECT_EQ(testing::first_text(*pool_, "SELECT last_sync_status || ' ' || last_sync_error || ' ' || "
                                  "(last_sync_at IS NOT NULL) FROM integrations WHERE id = 'a_far'"),
            std::optional<std::string>("error " + stored + " 1"));
  EXPECT_EQ(testing::first_text(*pool_, "SELECT status FROM integration_runs WHERE integration_id = "
                                  "'b_fine'"),
            std::optional<std::string>("no_changes"));
  // Later cycles find neither due, and nothing restarted the loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(runs("a_far"), 1);
  EXPECT_EQ(runs("b_fine"), 1);
  const std::string log = testing::read_file(dir_ / "korvanta.log");
  EXPECT_EQ(log.find("panicked"), std::string::npos) << log;
  EXPECT_NE(log.find("Stripe charge ch_far: time 99999999999999 lies outside the years"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace korvanta
