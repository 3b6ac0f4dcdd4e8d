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

// The mailbox and the phone capture reach the engines through these entries too: each refuses
// on its own, before the program runs or the service is called.
TEST(OcrEngine, EveryEntryRefusesWhatIsNoReceipt) {
  testing::TempDir dir;
  const auto ran = dir.path() / "ran";
  const auto program = dir.path() / "program";
  std::ofstream(program) << "#!/bin/sh\ntouch " << ran.string() << "\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string text = "/etc/hostname\n", jpeg = "\xFF\xD8\xFF\xE0 jpeg";
  const std::string down = "http://127.0.0.1:1";  // a call would fail with "pelvo call failed"
  auto refusal = [](const core::DomainError& e) {
    const auto* v = e.get_if<core::DomainError::Validation>();
    return v ? v->text : "not a refusal: " + e.text();
  };
  EXPECT_EQ(refusal(run_tesseract(text, program.string(), "eng").error()),
            kUnsupportedFormatText);
  EXPECT_EQ(refusal(run_tesseract("%PDF-1.4\n", program.string(), "eng").error()),
            kPdfNeedsServiceText);
  EXPECT_EQ(refusal(ocr_service_single(down, text, "bon.png").error()), kUnsupportedFormatText);
  EXPECT_EQ(refusal(ocr_service_batch(down, {{"page-1.jpg", jpeg}, {"bon.png", text}}).error()),
            kUnsupportedFormatText);
  EXPECT_FALSE(std::filesystem::exists(ran));
  // A receipt of a known format is passed on.
  EXPECT_TRUE(ocr_service_batch(down, {{"page-1.jpg", jpeg}}).error().text().starts_with(
      "pelvo batch call failed"));
  EXPECT_TRUE(run_tesseract(jpeg, program.string(), "eng").error().text().starts_with(
      "cannot read tesseract output"));
  EXPECT_TRUE(std::filesystem::exists(ran));
}

}  // namespace
}  // namespace korvanta::ocr::engine
