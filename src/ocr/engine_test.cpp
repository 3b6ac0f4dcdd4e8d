#include "ocr/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace korvanta::ocr::engine {
namespace {

TEST(OcrEngine, InputExtension) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {{"scan.JPG", "jpg"},      {"bon", "bin"},           {".hidden", "bin"},
               {"a/b.c/d", "bin"},       {"x.tar.gz", "gz"},       {"a.", "bin"},
               {"a.j%g", "bin"},         {"a.abcdefghijk", "bin"}, {"a.abcdefghij", "abcdefghij"},
               {"a.pdf/../../x", "bin"}, {"a.\xC3\xA9", "bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input_extension(c.name), c.ext);
  }
}

TEST(OcrEngine, VersionProbe) {
  testing::TempDir dir;
  auto script = [&](const char* name, const char* body) {
    const auto p = dir.path() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  };
  const auto banner = script("banner", "echo ' tesseract 9.9.9 ' >&2");
  const auto silent = script("silent", "exit 3");
  auto v = tesseract_version(banner);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, "tesseract 9.9.9");
  EXPECT_EQ(tesseract_version(silent).error().text(), "tesseract returned no version banner");
  EXPECT_EQ(tesseract_version((dir.path() / "absent").string()).error().text(),
            "cannot run tesseract at " + (dir.path() / "absent").string() +
                ": No such file or directory");
}

}  // namespace
}  // namespace korvanta::ocr::engine
