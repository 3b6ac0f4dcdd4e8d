/*
 * Checks the loader from three sides: the embedded packs alone, a temporary directory mixing good
 * and bad local files, and the place of the local directory for several database paths. Small
 * packs come from one text builder, so each file differs only in its id and one extra piece of
 * JSON. The directory test also captures the log, because a skipped file shows only as a missing
 * id and a warning. The last test changes the process environment and puts it back at its end.
 */
#include "coa_templates/loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "coa_templates/apply.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::coa_templates {
namespace {

// Builds a valid pack with one account, 10000, and one journal, MEMO. `extra` is pasted between
// two members, so it must be empty or whole members ending in a comma.
std::string loader_pack(const std::string& id, const std::string& extra = "") {
  return R"({"schema_version":"1.0","id":")" + id +
         R"(","name":{"nl":"N"},"description":{"nl":"D"},"country":"NL",)" + extra +
         R"("accounts":[{"id":"10000","description":{"nl":"Kas"},"account_type":"Balance"}],)"
         R"("journals":[{"id":"MEMO","description":"Memoriaal","journal_type":"Memorial"}]})";
}

// Gives "id:accounts/journals" for each pack, so one with 55 accounts and 4 journals reads
// "algemeen:55/4".
std::vector<std::string> loader_summaries(const std::vector<Template>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs)
    out.push_back(p.id + ":" + std::to_string(p.accounts.size()) + "/" +
                  std::to_string(p.journals.size()));
  return out;
}

TEST(TemplateLoader, HasTheTenBuiltInPacksInIdOrder) {
  EXPECT_EQ(loader_summaries(load_templates(std::nullopt)),
            (std::vector<std::string>{"algemeen:55/4", "bouw:52/4", "creatief:46/4",
                                      "detailhandel:53/6", "groothandel:64/5", "horeca:56/5",
                                      "transport:48/4", "verhuur:47/4", "zorg:45/4",
                                      "zzp-dienst:46/4"}));
  for (const auto& pack : load_templates(std::nullopt)) {
    SCOPED_TRACE(pack.id);
    EXPECT_TRUE(validate_pack(pack));
  }
  EXPECT_EQ(find_template(std::nullopt, "horeca")->name.fr,
            "Hôtellerie-restauration / boulangerie");
  // Ids are matched by case, and the embedded schema.json never becomes a pack.
  EXPECT_FALSE(find_template(std::nullopt, "Algemeen"));
  EXPECT_FALSE(find_template(std::nullopt, "schema"));
}

TEST(TemplateLoader, LocalFilesAddAndReplacePacksByTheirIdAndBadFilesAreLeftOut) {
  testing::TempDir dir;
  // The id inside counts, not the name: mine.json replaces the built-in "algemeen". The unknown
  // member $schema does not make it fail.
  testing::write_file(dir / "mine.json", loader_pack("algemeen", R"("$schema":"x",)"));
  testing::write_file(dir / "first.json", loader_pack("aaa-first"));
  // The extension is compared by case, so this file is passed over without a warning, as is
  // notes.txt.
  testing::write_file(dir / "CAPS.JSON", loader_pack("caps"));
  testing::write_file(dir / "notes.txt", loader_pack("txt"));
  // Only the built-in set skips the name "schema"; here the file is parsed and fails.
  testing::write_file(dir / "schema.json", R"({"$schema":"http://json-schema.org/draft-07/schema#"})");
  testing::write_file(dir / "nojournals.json",
                      R"({"schema_version":"1.0","id":"nj","name":{"nl":"N"},)"
                      R"("description":{"nl":"D"},"country":"NL","accounts":[]})");
  // The byte E9 followed by a quote is not valid UTF-8, so this file fails at reading, before any
  // parsing.
  testing::write_file(dir / "latin1.json", loader_pack("latin", R"("icon":"caf)" "\xE9" R"(",)"));
  // The JSON is well formed, but the pack has only account 10000, so the settings check rejects
  // 80090.
  testing::write_file(dir / "settings.json",
                      loader_pack("elsewhere", R"("settings":{"fx_gain_account":"80090"},)"));
  // Passes the same check: 10000 exists, and an empty list names no account at all.
  testing::write_file(dir / "own.json",
                      loader_pack("own", R"("settings":{"result_account":"10000",)"
                                         R"("icp_goods_accounts":[]},)"));
  // A directory ending in .json gets past the extension test and must fail at reading.
  std::filesystem::create_directory(dir / "folder.json");

  // Has to exist before the load, under the logger name the loader uses, to catch its warnings.
  testing::LogCapture log("korvanta_api::templates", spdlog::level::warn);
  auto packs = load_templates(dir.path());
  std::vector<std::string> ids;
  for (const auto& p : packs) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"aaa-first", "algemeen", "bouw", "creatief",
                                           "detailhandel", "groothandel", "horeca", "own",
                                           "transport", "verhuur", "zorg", "zzp-dienst"}));
  // "aaa-first" sorts ahead, so index 1 is "algemeen", now with the local file's one account
  // instead of 55.
  const Template& mine = packs[1];
  EXPECT_EQ(mine.accounts.size(), 1u);
  EXPECT_TRUE(mine.branches.empty());
  // Written back without the member of its own, with both lists even when empty.
  std::string text = json::to_text(mine);
  EXPECT_EQ(text.find("$schema"), std::string::npos);
  EXPECT_NE(text.find(R"("branches":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("default_widgets":[])"), std::string::npos);

  std::string warnings;
  for (const auto& e : log.events()) warnings += e.text + "\n";
  for (std::string name :
       {"schema.json", "nojournals.json", "latin1.json", "folder.json", "settings.json"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(warnings.find("local template " + (dir / name).string()), std::string::npos)
        << warnings;
  }
  EXPECT_NE(warnings.find("journals"), std::string::npos);
  EXPECT_NE(warnings.find((dir / "latin1.json").string() + " read error"), std::string::npos);
  EXPECT_NE(warnings.find((dir / "schema.json").string() + " parse error"), std::string::npos);
  EXPECT_NE(warnings.find("setting 'fx_gain_account' names account '80090', which the pack lacks"),
            std::string::npos);
  // One warning for each of the five rejected files; CAPS.JSON and notes.txt add none. Index 7
  // below is "own" in the id order checked above.
  EXPECT_EQ(log.events().size(), 5u);
  // Written back as read: the empty list stays, the settings not given are left out.
  EXPECT_NE(json::to_text(packs[7]).find(
                R"("settings":{"icp_goods_accounts":[],"result_account":"10000"})"),
            std::string::npos)
      << json::to_text(packs[7]);
  EXPECT_EQ(find_template(dir.path(), "algemeen")->accounts.size(), 1u);
}

TEST(TemplateLoader, TheLocalDirectoryLiesBesideTheDatabaseFile) {
  // Copied into a string at once, since the pointer from getenv may not survive the setenv calls
  // below.
  const char* old = std::getenv("DATABASE_URL");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DATABASE_URL", "sqlite:/srv/books/korvanta.db", 1);
  EXPECT_EQ(templates_dir(), std::filesystem::path("/srv/books/templates"));
  ::setenv("DATABASE_URL", "sqlite:korvanta.db", 1);
  EXPECT_EQ(templates_dir(), std::nullopt);
  ::unsetenv("DATABASE_URL");
  // With the variable unset the database path falls back to one under "data", taken from the
  // working directory.
  EXPECT_EQ(templates_dir(), std::filesystem::current_path() / "data" / "templates");
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("DATABASE_URL", saved->c_str(), 1);
}

}  // namespace
}  // namespace korvanta::coa_templates
