#include "ocr/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace korvanta::ocr::engine {
namespace {

// The input file's extension comes from the bytes; a name says nothing.
TEST(OcrEngine, ReceiptFormatsAreToldByTheirFirstBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* ext;  // none: refused
  } cases[] = {
      {"%PDF-1.4\n", "pdf"},
      {"\xFF\xD8\xFF\xE0 jpeg", "jpg"},
      {"\x89PNG\r\n\x1A\n....", "png"},
      {"GIF89a..", "gif"},
      {"RIFF\0\0\0\0WEBPVP8 "s, "webp"},
      {"II*\0rest"s, "tif"},
      {"MM\0*rest"s, "tif"},
      {"/etc/hostname\n", nullptr},  // the program would read the file it names
      {"\x89PNG", nullptr},          // a PNG's first four bytes are no PNG
      {"%PDF", nullptr},
      {"", nullptr},
      {"GIF89", nullptr},
      {"RIFF\0\0\0\0WAVE"s, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto format = receipt_format(c.bytes);
    ASSERT_EQ(format.has_value(), c.ext != nullptr);
    if (format) {
      EXPECT_EQ(extension_of(*format), c.ext);
    }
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
