/*
 * Exercises a Registry filled with fake providers and captures the warning logged when one kind is
 * registered twice. The sink has to be attached before the registrations, or the warning would
 * pass unseen.
 */
#include "integrations/registry.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "testing/log_capture.h"

#include <spdlog/spdlog.h>

namespace korvanta::integrations {
namespace {

// Only kind and version vary, so two instances of one kind can be told apart. label_key is left to
// the base class, whose answer the test checks as well.
class FakeProvider final : public IntegrationProvider {
 public:
  FakeProvider(std::string kind, std::string version) : kind_(std::move(kind)), v_(std::move(version)) {}
  std::string_view kind() const override { return kind_; }
  std::string_view api_version() const override { return v_; }
  std::string_view docs_url() const override { return ""; }
  std::vector<FieldSpec> credential_fields() const override { return {}; }
  std::vector<FieldSpec> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext&) const override {
    return {};
  }
  std::expected<SyncResult, IntegrationError> sync(const SyncContext&) const override {
    return SyncResult{};
  }

 private:
  std::string kind_, v_;
};

TEST(RegistryTest, RegistersLooksUpAndSorts) {
  auto sink = std::make_shared<korvanta::testing::CaptureSink>();
  core::logger("integrations")->sinks().push_back(sink);

  Registry r;
  r.register_provider(std::make_shared<FakeProvider>("stripe", "1"));
  r.register_provider(std::make_shared<FakeProvider>("mollie", "1"));
  // Replaces version 1 of mollie, so kinds() still holds two names and get returns version 2.
  r.register_provider(std::make_shared<FakeProvider>("mollie", "2"));
  EXPECT_EQ(r.kinds(), (std::vector<std::string>{"mollie", "stripe"}));
  EXPECT_EQ(r.get("mollie")->api_version(), "2");
  EXPECT_EQ(r.get("mollie")->label_key(), "integrations.provider.mollie");
  // Lookup is case-sensitive: Mollie does not find mollie, and require repeats the name as it was
  // asked.
  EXPECT_EQ(r.get("Mollie"), nullptr);
  auto missing = r.require("Mollie");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "unknown provider: Mollie");

  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, spdlog::level::warn);
  EXPECT_EQ(events[0].text, "provider 'mollie' werd twee keer geregistreerd in de Registry");
  // core::logger returns the same logger for the same name, so the sink is taken off again for
  // later users.
  core::logger("integrations")->sinks().pop_back();
}

}  // namespace
}  // namespace korvanta::integrations
