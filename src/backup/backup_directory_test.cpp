/*
 * Covers the naming rule, the keep count and the check of names sent by clients. The plain text
 * rules run without a database; the others use a fixture with its own database and a real backup
 * directory, because the check reads the setting and looks at actual files, links and directories.
 * Refusals are told apart by error type and text, so a name refused for the wrong reason also
 * fails.
 */
#include "backup/backup_directory.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "companies/company_repository.h"
#include "testing/database.h"
#include "db/settings_store.h"

namespace korvanta::backup {
namespace {

namespace fs = std::filesystem;

TEST(BackupFileNames, PrefixAndEndingDecide) {
  for (const char* yes : {"korvanta_.db", "korvanta_x.db.enc", "korvanta_notes.db",
                          "korvanta_2025-01-02_10-00.db"})
    EXPECT_TRUE(is_backup_file_name(yes)) << yes;
  // Each name misses one part of the rule: the lower-case prefix, the ending, or, in
  // "korvanta.db", the underscore.
  for (const char* no : {"Korvanta_x.db", "korvanta_x.db.bak", "korvanta_x.enc", "backup.db",
                         "korvanta_", "korvanta.db", ""})
    EXPECT_FALSE(is_backup_file_name(no)) << no;
}

TEST(BackupFileNames, KeepCount) {
  // The last value that fits is 2^64 - 1; one more falls back to 7, as do spaces, a minus sign and
  // a lone or doubled '+'.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"7", 7},  {"+5", 5}, {"0", 0},   {" 5", 7},  {"-1", 7}, {"abc", 7},
      {"", 7},   {"+", 7},  {"5 ", 7},  {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 7}, {"++5", 7}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_keep_count(text), want) << text;
}

// Every test gets a new instance, so a backup_path stored by one does not reach another. SetUp
// creates the directory itself, since create_backup_directory only works out its path.
class BackupNameGuard : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  fs::path dir;
  void SetUp() override {
    ASSERT_TRUE(companies::storage::ensure_company(db.pool(), "default", "Standaard"));
    dir = db.dir() / "backups";
    fs::create_directories(dir);
  }
};

TEST_F(BackupNameGuard, DefaultDirectoryLiesBesideTheDatabase) {
  EXPECT_EQ(create_backup_directory(db.pool()),
            (fs::path(db.pool().path()).parent_path() / "backups").string());
  ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_path", " /srv/x "));
  EXPECT_EQ(create_backup_directory(db.pool()), " /srv/x ");  // as stored, untrimmed
}

TEST_F(BackupNameGuard, RefusesAnythingButARegularBackupFileOfTheDirectoryItself) {
  testing::write_file(dir / "korvanta_ok.db", "x");
  // This file exists, so "../korvanta_x.db" below is refused for its name and not because nothing
  // is there.
  testing::write_file(db.dir() / "korvanta_x.db", "outside");
  // Links planted in the directory: to the live database, and to a file outside it.
  ASSERT_EQ(::symlink(db.pool().path().c_str(), (dir / "korvanta_live.db").c_str()), 0);
  ASSERT_EQ(::symlink((db.dir() / "korvanta_x.db").c_str(), (dir / "korvanta_out.db").c_str()), 0);

  auto ok = check_backup_filename(db.pool(), "korvanta_ok.db");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (dir / "korvanta_ok.db").string());

  for (const char* bad :
       {"../korvanta_x.db", "sub/korvanta_x.db", "sub\\korvanta_x.db", "korvanta_..db", "",
        "korvanta_x.db.bak"}) {
    // The name "korvanta_..db" has a valid prefix and ending; only the ban on ".." anywhere stops
    // it.
    auto r = check_backup_filename(db.pool(), bad);
    ASSERT_FALSE(r) << bad;
    const auto* v = r.error().get_if<core::DomainError::Validation>();
    ASSERT_NE(v, nullptr) << bad;
    EXPECT_EQ(v->text, "error.backup.invalid_filename") << bad;
  }
  // A link is no backup of the directory, wherever it points (a dangling one too).
  ASSERT_EQ(::symlink((dir / "korvanta_ok.db").c_str(), (dir / "korvanta_in.db").c_str()), 0);
  // A check that followed links would find nothing here and answer NotFound; looking at the link
  // itself gives Validation.
  ASSERT_EQ(::symlink("/nowhere", (dir / "korvanta_dangling.db").c_str()), 0);
  // A directory may carry a valid backup name, so the name rule passes it and only the file type
  // refuses it.
  fs::create_directories(dir / "korvanta_dir.db");
  for (const char* link :
       {"korvanta_live.db", "korvanta_out.db", "korvanta_in.db", "korvanta_dangling.db",
        "korvanta_dir.db"}) {
    auto r = check_backup_filename(db.pool(), link);
    ASSERT_FALSE(r) << link;
    const auto* v = r.error().get_if<core::DomainError::Validation>();
    ASSERT_NE(v, nullptr) << link;
    EXPECT_EQ(v->text, kNotInDirectoryText) << link;
  }

  // 14 bytes, a NUL and ".db" make 18. The whole name ends in ".db", yet as a C string it would be
  // the existing korvanta_ok.db, so only the NUL rule refuses it.
  auto nul = check_backup_filename(db.pool(), std::string("korvanta_ok.db\0.db", 18));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().is<core::DomainError::Validation>());

  // A well-formed name without an entry is NotFound, and the error carries the name as asked.
  auto missing = check_backup_filename(db.pool(), "korvanta_missing.db");
  ASSERT_FALSE(missing);
  const auto* nf = missing.error().get_if<core::DomainError::NotFound>();
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->entity, "Backup");
  EXPECT_EQ(nf->id, "korvanta_missing.db");
}

}  // namespace
}  // namespace korvanta::backup
