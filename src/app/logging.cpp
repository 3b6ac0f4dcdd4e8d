/*
 * Sets up the process-wide spdlog output from the environment. init_logging parses the level
 * filter, asks log_directory for a place, and wraps the opened file, or standard output, in a
 * single LineSink that the default logger and the loggers already registered share. The formatter
 * and the levels are installed after that sink is in place, so that they reach it and those
 * loggers. Environment values read here count as unset when they are not valid UTF-8.
 */
#include "app/logging.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ctime>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/registry.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "core/text.h"
#include "db/database_path.h"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// The match is exact and case-sensitive. An unknown name such as "INFO" gives nullopt, which makes
// parse_log_filter reject the whole expression.
std::optional<spdlog::level::level_enum> level_from_name(std::string_view name) {
  using L = spdlog::level::level_enum;
  if (name == "error") return L::err;
  if (name == "warn") return L::warn;
  if (name == "info") return L::info;
  if (name == "debug") return L::debug;
  if (name == "trace") return L::trace;
  if (name == "off") return L::off;
  return std::nullopt;
}

// Cuts only spaces and tabs. The result still points into the caller's text and must not outlive
// it.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Names are padded to five characters so that the targets after them line up. The default branch
// also takes critical, which is shown as ERROR.
std::string_view level_text(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return " INFO";
    case spdlog::level::warn: return " WARN";
    default: return "ERROR";
  }
}

std::string_view level_colour(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace: return "\x1b[35m";
    case spdlog::level::debug: return "\x1b[34m";
    case spdlog::level::info: return "\x1b[32m";
    case spdlog::level::warn: return "\x1b[33m";
    default: return "\x1b[31m";
  }
}

// Writes each formatted line in one piece and flushes it at once, whichever logger it came
// from: a start-up stop or a kill must not lose lines that were already logged.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `out` must be an open stream. `owned` is false for stdout, which the sink must not close when
  // it is destroyed.
  LineSink(std::FILE* out, bool owned) : out_(out), owned_(owned) {}
  ~LineSink() override {
    if (owned_) std::fclose(out_);
  }

 protected:
  // base_sink calls this with its mutex held, so lines from loggers sharing the sink do not mix.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }
  void flush_() override { std::fflush(out_); }

 private:
  std::FILE* out_;
  bool owned_;
};

// An environment value, or nothing when the variable is unset or not valid UTF-8.
const char* env_text(const char* name) {
  const char* v = std::getenv(name);
  return v && core::is_valid_utf8(v) ? v : nullptr;
}

bool env_set_nonempty(const char* name) {
  const char* v = env_text(name);
  return v && *v;
}

}  // namespace

// One bad item rejects everything, while blank items are skipped. Later items win:
// "warn,db=debug,db=trace" gives warn globally and trace for db.
std::optional<LogFilter> parse_log_filter(std::string_view expression) {
  LogFilter filter;
  bool any = false;
  for (std::string_view piece : core::split(expression, ',')) {
    std::string_view item = trim_blanks(piece);
    if (!item.empty()) {
      // Only the first '=' divides the item, so "a=b=info" looks up the level "b=info" and fails.
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto level = level_from_name(item);
        if (!level) return std::nullopt;
        filter.global = *level;
      } else {
        std::string_view target = trim_blanks(item.substr(0, eq));
        auto level = level_from_name(trim_blanks(item.substr(eq + 1)));
        if (target.empty() || !level) return std::nullopt;
        filter.targets[std::string(target)] = *level;
      }
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return filter;
}

// The directory of the database file when DATABASE_URL is a "sqlite:" URL and that directory
// exists or can be made; else Korvanta below APPDATA; else the working directory.
fs::path log_directory(const std::optional<fs::path>& work_dir) {
  const char* url = env_text("DATABASE_URL");
  // The dot has an empty parent path, so without a "sqlite:" URL the function returns the working
  // directory at the dir.empty() test, before APPDATA is looked at.
  fs::path db_path = ".";
  if (url && std::string_view(url).starts_with("sqlite:")) db_path = db::database_path();

  std::error_code ec;
  if (!db_path.empty() && db_path != db_path.root_path()) {
    fs::path dir = db_path.parent_path();
    if (dir.empty()) return work_dir.value_or(fs::path("."));
    if (fs::is_directory(dir, ec)) return dir;
    // The error code is not examined: the directory test that follows decides, and a failure goes
    // on to APPDATA.
    fs::create_directories(dir, ec);
    if (fs::is_directory(dir, ec)) return dir;
  }
  if (const char* appdata = env_text("APPDATA")) return fs::path(appdata) / "Korvanta";
  return work_dir.value_or(fs::path("."));
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  using namespace std::chrono;
  const auto since_epoch = msg.time.time_since_epoch();
  const auto secs = duration_cast<seconds>(since_epoch);
  // duration_cast rounds toward zero. A time 0.25 s before the epoch gives secs 0 and micros
  // -250000, which the correction turns into 750000 with t at -1.
  auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  std::time_t t = secs.count();
  if (micros < 0) {  // instants before 1970
    micros += 1'000'000;
    --t;
  }
  std::tm tm{};
  gmtime_r(&t, &tm);
  fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 micros);
  if (colour_)
    fmt::format_to(std::back_inserter(dest), "{}{}\x1b[0m ", level_colour(msg.level),
                   level_text(msg.level));
  else
    fmt::format_to(std::back_inserter(dest), "{} ", level_text(msg.level));
  fmt::format_to(std::back_inserter(dest), "{}: {}\n",
                 std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                 std::string_view(msg.payload.data(), msg.payload.size()));
}

// spdlog clones the formatter for the sinks it serves, so the colour choice has to travel with the
// copy.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>(colour_);
}

void init_logging(const std::optional<fs::path>& work_dir) {
  LogFilter filter;
  if (const char* expr = env_text("KORVANTA_LOG")) {
    if (auto parsed = parse_log_filter(expr)) filter = std::move(*parsed);
  }

  // Opened by an absolute name, as every file the settings name.
  const fs::path dir = db::absolute_file(log_directory(work_dir).string());
  std::error_code ec;
  // A failure here needs no handling, because fopen then fails too and standard output takes over.
  fs::create_directories(dir, ec);

  spdlog::sink_ptr sink;
  bool colour = false;
  // Append mode keeps the lines of earlier runs.
  if (std::FILE* file = std::fopen((dir / "korvanta.log").c_str(), "ae")) {
    sink = std::make_shared<LineSink>(file, true);
  } else {
    sink = std::make_shared<LineSink>(stdout, false);
    colour = !env_set_nonempty("NO_COLOR");
  }
  // The sink lets every level through, which leaves the filtering to the loggers' own levels.
  sink->set_level(spdlog::level::trace);

  auto main_logger = std::make_shared<spdlog::logger>("korvanta", sink);
  spdlog::set_default_logger(main_logger);
  // Loggers made before this point (none in the product; some in tests) move to the new sink.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks() = {sink}; });
  spdlog::set_formatter(std::make_unique<LineFormatter>(colour));

  spdlog::details::registry::log_levels levels;
  for (const auto& [target, level] : filter.targets) levels[target] = level;
  auto global = filter.global;
  // The registry matches targets by exact logger name and keeps the levels for loggers it
  // initialises later. Names without an entry take the global level.
  spdlog::details::registry::instance().set_levels(std::move(levels), &global);
}

}  // namespace korvanta::app
