// POST /settings/backup/preview: a backup unpacked into a temporary copy and set beside the
// live database, table by table and fiscal year by fiscal year, without restoring anything.
#include <sys/stat.h>

#include <map>

#include "backup/handlers.h"
#include "backup/repository.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"
#include "backup/backup_directory.h"
#include "backup/read_turn.h"
#include "backup/system_check.h"
#include "settings/repository.h"

namespace korvanta::backup {

namespace {

constexpr std::array<std::string_view, 10> kPreviewTables{
    "transactions", "transaction_lines", "ledger_accounts", "relations",      "journals",
    "vat_codes",    "fiscal_periods",    "users",           "approval_rules", "approval_requests"};

// Per fiscal year the exact sum of the debit lines' amounts; an amount that does not read as a
// decimal adds nothing.
class YearTotals {
 public:
  void add(std::int64_t year, std::string_view amount) {
    auto& sum = sums_[static_cast<std::int32_t>(year)];
    if (auto d = core::Decimal::parse(core::trim(amount))) {
      if (auto s = sum.checked_add(*d)) sum = *s;
    }
  }
  std::vector<YearTotal> totals() const {
    std::vector<YearTotal> out;
    for (const auto& [year, sum] : sums_) {
      double total = 0;
      try {
        total = std::stod(sum.to_string());
      } catch (...) {
        total = 0;
      }
      out.emplace_back(year, total);
    }
    return out;
  }

 private:
  std::map<std::int32_t, core::Decimal> sums_;
};

// The modification time as RFC 3339 UTC with the fewest fraction digits that show it.
std::optional<std::string> modified_text(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  const auto t = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return core::rfc3339_utc(t);
}

}  // namespace

core::Result<PreviewAnswer> preview_backup(const routes::Call& call, const routes::None&,
                                           const BackupFileBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  KORVANTA_CHECK(check_room_for_read(file.size, temp_directory()));
  auto copy = TempFile::create(temp_directory(), "korvanta_preview_", ".db");
  if (!copy) return core::fail(core::DomainError::storage("temp-file: " + copy.error().text()));
  KORVANTA_TRY(bytes, unpack_into(file.fd, file.size, *copy, password_in_force(call, body.password),
                                  "read backup: ", "temp-file: "));
  copy->close();
  const ReadBudget budget;
  KORVANTA_CHECK(check_system_database(copy->path(), budget));

  PreviewAnswer answer{body.filename, bytes, std::nullopt, {}, {}, {}};
  {
    auto foreign = ForeignDatabase::open(copy->path(), budget);
    if (!foreign)
      return core::fail(core::DomainError::storage("backup open: " + foreign.error().text()));
    for (std::string_view table : kPreviewTables) {
      const std::int64_t in_backup = foreign->count_table(table).value_or(0);
      const std::int64_t live = settings::count_rows(call.state.pool, table);
      answer.tables.push_back({std::string(table), in_backup, live, live - in_backup});
    }
    YearTotals partial;
    if (each_debit_line(*foreign, [&](std::int64_t year, std::string_view amount) {
          partial.add(year, amount);
        }))
      answer.fiscal_years_backup = partial.totals();
    // Figures cut short by the budget are no figures of the backup.
    if (budget.spent()) return core::fail(ReadBudget::refusal());
  }
  YearTotals partial;
  if (each_debit_line(call.state.pool,
                      [&](std::int64_t year, std::string_view amount) { partial.add(year, amount); }))
    answer.fiscal_years_current = partial.totals();
  answer.modified = modified_text(path);
  return answer;
}

}  // namespace korvanta::backup
