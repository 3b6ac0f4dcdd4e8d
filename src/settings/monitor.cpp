// GET /api/v1/monitor/status: the process, the machine, the database file and the last backup,
// read from /proc and the database at each request; nothing is kept between requests.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/date.h"
#include "db/settings_store.h"
#include "routes/route.h"
#include "settings/answer_records.h"
#include "settings/repository.h"
#include "settings/routes.h"
#include "settings/rules.h"

namespace korvanta::settings {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 14> kTables = {
    "transactions",   "transaction_lines", "ledger_accounts",   "relations",
    "journals",       "vat_codes",         "documents",         "mailbox_messages",
    "audit_log",      "users",             "user_invites",      "approval_rules",
    "approval_requests", "transaction_questions"};

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The whole text as a signed 64-bit decimal with an optional sign, else 0.
std::int64_t to_i64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return v;
}

struct ProcessFigures {
  std::uint64_t rss = 0, vsz = 0;
  double cpu_pct = 0;
};

ProcessFigures process_figures() {
  ProcessFigures f;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::istringstream statm(read_all("/proc/self/statm"));
  std::uint64_t size = 0, resident = 0;
  if (statm >> size >> resident) {
    f.vsz = size * static_cast<std::uint64_t>(page);
    f.rss = resident * static_cast<std::uint64_t>(page);
  }
  // Own utime + stime (fields 14 and 15, after the parenthesised name) against the machine's
  // total time since boot (the "cpu" line of /proc/stat), both in clock ticks, times the
  // logical processors: the process's average usage since it started.
  const std::string stat = read_all("/proc/self/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  std::istringstream sys(read_all("/proc/stat"));
  std::string label;
  sys >> label;
  std::uint64_t total = 0, v = 0;
  if (label == "cpu")
    for (int i = 0; i < 8 && sys >> v; ++i) total += v;  // user … steal; guest is within user
  const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
  if (total > 0)
    f.cpu_pct = static_cast<double>(static_cast<float>(
        100.0 * static_cast<double>(utime + stime) / static_cast<double>(total) *
        static_cast<double>(cpus)));
  return f;
}

std::pair<std::uint64_t, std::uint64_t> memory() {
  std::istringstream in(read_all("/proc/meminfo"));
  std::string name, unit;
  std::uint64_t value = 0, total = 0, available = 0;
  while (in >> name >> value >> unit) {
    if (name == "MemTotal:") total = value * 1024;
    if (name == "MemAvailable:") available = value * 1024;
  }
  return {total, available};
}

// Physical cores: the distinct (physical id, core id) pairs of /proc/cpuinfo.
std::uint64_t physical_cores() {
  std::istringstream in(read_all("/proc/cpuinfo"));
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, physical;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (name == "physical id") physical = value;
    if (name == "core id") cores.emplace(physical, value);
  }
  return cores.size();
}

std::string os_name() {
  std::istringstream in(read_all("/etc/os-release"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v.empty() ? "unknown" : v;
  }
  return "unknown";
}

std::uint64_t size_of(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

std::optional<std::string> modified_of(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  auto sys = std::chrono::file_clock::to_sys(t);
  return core::rfc3339_utc(core::Instant(
      std::chrono::duration_cast<core::InstantTicks>(sys.time_since_epoch())));
}

std::optional<std::string> text_or_none(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

core::Result<MonitorStatus> status(const routes::Call& call) {
  auto& pool = call.state.pool;
  const auto proc = process_figures();
  const auto [total_ram, available_ram] = memory();
  MonitorStatus answer;
  answer.process = {static_cast<std::uint64_t>(::getpid()), proc.rss, proc.vsz,
                    std::isfinite(proc.cpu_pct) ? std::optional(proc.cpu_pct) : std::nullopt};
  answer.system = {total_ram, available_ram, physical_cores(), os_name()};

  // The file the pool opened: what start-up, backups and restores act on.
  auto& file = answer.database;
  file.path = pool.path();
  file.db_bytes = size_of(file.path);
  file.wal_bytes = size_of(file.path + "-wal");
  file.shm_bytes = size_of(file.path + "-shm");
  file.total_bytes = file.db_bytes + file.wal_bytes + file.shm_bytes;
  file.modified = modified_of(file.path);
  for (auto table : kTables) file.tables.push_back({std::string(table), count_rows(pool, table)});

  const auto elapsed = std::chrono::steady_clock::now() - call.state.started_at;
  const auto uptime =
      elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  answer.uptime_seconds = static_cast<std::uint64_t>(uptime);
  answer.version = kVersion;

  auto setting = [&](const char* key, const char* fallback) {
    return db::get_setting(pool, "default", key, fallback);
  };
  answer.backup = {text_or_none(setting("monitor.last_backup_at", "")),
                   to_i64(setting("monitor.last_backup_bytes", "0")),
                   to_i64(setting("monitor.last_backup_duration_ms", "0")),
                   text_or_none(setting("monitor.last_backup_status", "")),
                   setting("monitor.last_backup_encrypted", "false") == "true"};
  answer.timestamp = core::rfc3339_utc(core::now());
  return answer;
}

}  // namespace

http::Router monitor_routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get("/status", routes::installation_key("admin.settings"), status,
                  {.company_guard = false}),
  });
}

}  // namespace korvanta::settings
