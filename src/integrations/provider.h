#pragma once
// What every outside service the system can connect to implements, and the records that pass
// between the framework and a provider. Providers hold no state of their own: one instance per
// kind, shared by every caller through the Registry.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/pool.h"
#include "integrations/error.h"

namespace korvanta::integrations {

enum class FieldKind : std::uint8_t { Text, Password, Url, Email, Select, Account };

struct SelectOption {
  std::string value;
  std::string label_key;
};

// One input field of an integration's form.
struct FieldSpec {
  std::string id;
  std::string label_key;
  std::optional<std::string> help_key;
  std::optional<std::string> placeholder;
  FieldKind kind = FieldKind::Text;
  bool required = true;
  std::vector<SelectOption> options;  // only for Select

  static FieldSpec text(std::string id, std::string label_key) {
    return {std::move(id), std::move(label_key), {}, {}, FieldKind::Text, true, {}};
  }
  static FieldSpec password(std::string id, std::string label_key) {
    return {std::move(id), std::move(label_key), {}, {}, FieldKind::Password, true, {}};
  }
  static FieldSpec account(std::string id, std::string label_key) {
    return {std::move(id), std::move(label_key), {}, {}, FieldKind::Account, true, {}};
  }
  static FieldSpec select(std::string id, std::string label_key, std::vector<SelectOption> opts) {
    return {std::move(id), std::move(label_key), {}, {}, FieldKind::Select, true, std::move(opts)};
  }
};

// Built by the caller for one test_connection or sync call, borrowed by the provider.
struct SyncContext {
  mutable db::Pool pool;  // lent as an Executor; its connections are its own, synchronised state
  std::string integration_id;
  std::string company_id;
  const nlohmann::ordered_json& config;
  const nlohmann::ordered_json& credentials;
  std::optional<std::string_view> last_cursor;
  bool sandbox = false;
  // The run's deadline: a provider stops between requests once it has passed.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // The keyed mark of the provider account the credentials belong to, which every stored event
  // carries; the sync runner sets it (none for a connection test).
  std::optional<std::string> account_mark = std::nullopt;
};

// A line a sync read and left out, named by the provider's own id, with the reason.
struct SkippedLine {
  std::string provider_id;
  std::string reason;
  bool operator==(const SkippedLine&) const = default;
};

struct SyncResult {
  std::optional<std::string> new_cursor;
  std::optional<std::string> note;
  std::uint64_t events_processed = 0;
  std::uint64_t events_skipped = 0;
  // Lines not stored because they do not read (a bank-data line without a readable date or an
  // id): the first kSkippedNamed by name, the rest counted in lines_skipped_more.
  std::vector<SkippedLine> lines_skipped;
  std::uint64_t lines_skipped_more = 0;
  static constexpr std::size_t kSkippedNamed = 100;
  void skip(SkippedLine line) {
    if (lines_skipped.size() < kSkippedNamed) lines_skipped.push_back(std::move(line));
    else ++lines_skipped_more;
  }
};

class IntegrationProvider {
 public:
  virtual ~IntegrationProvider() = default;
  virtual std::string_view kind() const = 0;
  std::string label_key() const { return "integrations.provider." + std::string(kind()); }
  std::string description_key() const {
    return "integrations.provider." + std::string(kind()) + ".description";
  }
  virtual std::string_view api_version() const = 0;
  virtual std::string_view docs_url() const = 0;
  virtual std::vector<FieldSpec> credential_fields() const = 0;
  virtual std::vector<FieldSpec> config_fields() const = 0;
  virtual bool supports_sandbox() const = 0;
  // Both block until the service has answered; they may run on many threads at once.
  virtual std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const = 0;
  virtual std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const = 0;
};

}  // namespace korvanta::integrations
