#include "settings/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/date.h"
#include "core/log.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/journal_check.h"
#include "db/settings_store.h"
#include "master_key/secret_settings.h"
#include "periods/start_month.h"
#include "permissions/guards.h"
#include "settings/answer_records.h"
#include "settings/handlers.h"
#include "settings/repository.h"
#include "settings/rules.h"
#include "settings/settings_records.h"
#include "state/app_state.h"

namespace korvanta::settings {

namespace {

namespace fs = std::filesystem;
using routes::Call;

std::shared_ptr<spdlog::logger> settings_log() {
  static auto l = core::logger("korvanta_api::routes::settings");
  return l;
}

std::string company_or_default(const SettingKeyQuery& q) {
  return q.company_id.value_or("default");
}

SettingValue single_read(const db::Pool& pool, const std::string& company, const std::string& key) {
  std::string value = db::get_setting(pool, company, key, "");
  if (is_masked_setting(key)) value.clear();
  return {key, std::move(value)};
}

// The installation's own settings (mail server, backup path, update and OCR services, monitor)
// are for those who may change them: admin.settings through a group of company default.
bool sees_installation_settings(const Call& call) {
  return permissions::require_installation_permission(call.state.pool, call.caller,
                                                      "admin.settings")
      .has_value();
}

SettingValue read_for(const Call& call, const std::string& company, const std::string& key) {
  if (is_admin_setting(key) && !sees_installation_settings(call)) return {key, {}};
  return single_read(call.state.pool, company, key);
}

core::Result<http::Response> list_all(const Call& call, const SettingKeyQuery& q) {
  const std::string company = company_or_default(q);
  if (q.key) return http::Response::json(200, json::to_text(read_for(call, company, *q.key)));
  std::vector<SettingRow> rows;
  if (sees_installation_settings(call)) {
    KORVANTA_TRY(all, list_settings(call.state.pool, company));
    rows = std::move(all);
  } else {
    // Everyone else sees what the company keeps itself, without the installation's keys.
    KORVANTA_TRY(own, list_own_settings(call.state.pool, company));
    rows = std::move(own);
    std::erase_if(rows, [](const SettingRow& r) { return is_admin_setting(r.key); });
  }
  for (auto& r : rows)
    if (is_masked_setting(r.key)) r.value.clear();
  return http::Response::json(200, json::to_text(SettingList{std::move(rows)}));
}

core::Result<SettingValue> get_one(const Call& call, const SettingKeyQuery& q) {
  return read_for(call, company_or_default(q), q.key.value_or(""));
}

// Writes the text over the file through a temporary file beside it and a rename, so that a
// failed write never leaves a truncated file for the next start to read.
core::Status replace_file(const fs::path& file, std::string_view text) {
  std::string tmpl = (file.parent_path() / ".config.env.XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return core::fail(core::DomainError::internal(std::strerror(errno)));
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return core::fail(core::DomainError::internal(std::move(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return core::fail(core::DomainError::internal(std::move(err)));
  }
  if (::rename(tmpl.c_str(), file.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return core::fail(core::DomainError::internal(std::move(err)));
  }
  return {};
}

core::Status update_config_env(const fs::path& exe_dir, std::string_view key,
                               std::string_view value) {
  const fs::path file = exe_dir / "config.env";
  std::error_code ec;
  if (ec || !fs::exists(file, ec)) return {};  // never created here
  std::ifstream in(file, std::ios::binary);
  if (!in) return core::fail(core::DomainError::internal("cannot open " + file.string()));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return core::fail(core::DomainError::internal("cannot read " + file.string()));
  const std::string text = buf.str();
  if (!core::is_valid_utf8(text))
    return core::fail(core::DomainError::internal("stream did not contain valid UTF-8"));
  return replace_file(file, rewrite_config_env(text, key, value));
}

core::Status update_config_env_beside_exe(std::string_view key, std::string_view value) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail(core::DomainError::internal(ec.message()));
  if (!exe.has_parent_path()) return core::fail(core::DomainError::internal("exe parent"));
  return update_config_env(exe.parent_path(), key, value);
}

// Who may save a key. A company's own settings steer its books (accounts, journals, currency,
// the fiscal year): keeping the books. The small-business scheme's switches ask what switching
// it through its own routes asks. The installation's keys are its administration.
constexpr routes::Permission kSaveKeys[] = {routes::key("ledger.manage"),
                                            routes::key("admin.settings"),
                                            routes::installation_key("admin.settings")};
constexpr std::array<std::string_view, 4> kSchemeKeys = {"kor_enabled", "kor_start_date",
                                                          "kor_threshold", "kor_end_date"};

core::Result<routes::Permission> save_key(const Call&, const SaveSettingBody& body) {
  if (is_admin_setting(body.key)) return kSaveKeys[2];
  if (std::ranges::find(kSchemeKeys, body.key) != kSchemeKeys.end()) return kSaveKeys[1];
  return kSaveKeys[0];
}

core::Result<SavedSetting> save_setting(const Call& call, const SettingKeyQuery&,
                                        const SaveSettingBody& body) {
  if (body.key == "update_check_url" && !body.value.starts_with("http://") &&
      !body.value.starts_with("https://"))
    return core::fail(core::DomainError::validation(
        "update_check_url moet met http:// of https:// beginnen"));

  // The start month files every booking: it has a save of its own (periods/start_month.h).
  if (body.key == periods::kStartMonthKey) {
    std::optional<std::string_view> description;
    if (body.description) description = *body.description;
    KORVANTA_CHECK(periods::storage::save_start_month(call.state.pool, call.company, body.value,
                                                      description, core::today_local()));
    return SavedSetting{.key = body.key};
  }

  // Secrets go into the table encrypted; the master key itself is the one exception, as it is
  // what the others are encrypted under.
  std::string stored = body.value;
  if (is_masked_setting(body.key) && body.key != "integrations_master_key")
    stored = master_key::encrypt_setting_value(state::master_key_of(call.state), body.key,
                                               body.value);
  std::optional<std::string_view> description;
  if (body.description) description = *body.description;
  // The journal a setting names is judged in the write that saves it, so that it cannot go
  // between the check and the save.
  KORVANTA_TRY(tx, db::storage_result(call.state.pool.begin_immediate()));
  if (is_journal_setting(body.key))
    KORVANTA_CHECK(db::require_journal(tx, call.company, body.value, body.key));
  KORVANTA_CHECK(db::set_setting(tx, call.company, body.key, stored, description));
  KORVANTA_CHECK(db::storage_status(tx.commit()));

  if (body.key == "browser_path")
    if (auto ok = update_config_env_beside_exe(body.key, body.value); !ok)
      settings_log()->warn("Could not sync {} to config.env: {}", body.key, ok.error().text());
  return SavedSetting{.key = body.key};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto member = routes::no_key("any caller with access to the company");
  constexpr routes::RouteSettings kNoCompany{.company_guard = false};
  return routes::table(state, {
      routes::get<SettingKeyQuery>("/", member, list_all),
      routes::post<SettingKeyQuery, SaveSettingBody>("/", routes::one_of(kSaveKeys),
                                                     routes::key_by(save_key), save_setting),
      routes::get<SettingKeyQuery>("/get", member, get_one),
      routes::post("/restart", routes::installation_key("admin.users"), restart_app, kNoCompany),
      routes::get("/version-check", routes::no_key("read-only; any identified caller"),
                  version_check, kNoCompany),
      routes::get("/version", routes::no_key("public"), version, kNoCompany),
      routes::get<SettingKeyQuery>("/country-profile", member, country_profile),
  });
}

}  // namespace korvanta::settings
