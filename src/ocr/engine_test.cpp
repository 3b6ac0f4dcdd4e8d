#include "ocr/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/temp_dir.h"

namespace korvanta::ocr::engine {
namespace {

using namespace std::string_literals;

// A 1 × 1 RGB PNG's signature and IHDR; a JPEG's SOI and JFIF segment.
const std::string kPng =
    "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE"s;
const std::string kJpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;

// A TIFF header whose first directory stands at `offset` with `entries` entries, of which
// `present` are in the bytes.
std::string tiff(bool little, std::uint32_t offset, std::uint16_t entries, int present) {
  auto u16 = [&](std::uint16_t v) {
    const char low = static_cast<char>(v & 0xFF), high = static_cast<char>(v >> 8);
    return little ? std::string{low, high} : std::string{high, low};
  };
  auto u32 = [&](std::uint32_t v) {
    return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
  };
  std::string out = little ? "II*\0"s : "MM\0*"s;
  out += u32(offset);
  out.resize(std::max<std::size_t>(out.size(), offset), '\0');
  out += u16(entries);
  for (int i = 0; i < present; ++i) out += u16(0xFE) + u16(4) + u32(1) + u32(0);
  return out + u32(0);
}

// The input file's extension comes from the bytes; a name says nothing. An image is its format
// only when its header holds as the image library reads it: the program reads anything else as
// a list of file names.
TEST(OcrEngine, ReceiptFormatsAreToldByTheirFirstBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* ext;  // none: refused
  } cases[] = {
      {"pdf", "%PDF-1.4\n", "pdf"},
      {"jpeg", kJpeg, "jpg"},
      {"jpeg with fill bytes", "\xFF\xD8\xFF\xFF\xDB\0\x43 tables"s, "jpg"},
      {"png", kPng, "png"},
      {"gif with its colour table", "GIF89a\x01\0\x01\0\x80\0\0"s + std::string(6, '\0') + ";",
       "gif"},
      {"webp", "RIFF\x0C\0\0\0WEBPVP8L\0\0\0\0"s, "webp"},
      {"little-endian tiff", tiff(true, 8, 1, 1), "tif"},
      {"big-endian tiff, directory further on", tiff(false, 16, 2, 2), "tif"},
      {"a path", "/etc/hostname\n", nullptr},
      {"a PNG's first four bytes", "\x89PNG", nullptr},
      {"short pdf signature", "%PDF", nullptr},
      {"nothing", "", nullptr},
      {"riff of another kind", "RIFF\x0C\0\0\0WAVEfmt \0\0\0\0"s, nullptr},
      // Any image under 12 bytes, whatever its header says.
      {"jpeg signature alone", "\xFF\xD8\xFF\xE0", nullptr},
      {"gif of 11 bytes", "GIF89a\x01\0\x01\0\0"s, nullptr},
      {"tiff of 11 bytes", "II*\0\x08\0\0\0\x01\0\0"s, nullptr},
      {"gif without its screen descriptor", "GIF89a\x01\0\x01\0\0\0"s, nullptr},
      {"gif whose colour table is missing", "GIF89a\x01\0\x01\0\x87\0\0"s + std::string(8, '\0'),
       nullptr},
      {"jpeg whose first marker is text", "\xFF\xD8\xFF image of a bon"s, nullptr},
      {"jpeg of fill bytes only", "\xFF\xD8" + std::string(12, '\xFF'), nullptr},
      {"jpeg opening with a second SOI", "\xFF\xD8\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, nullptr},
      {"png without IHDR", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDX"s + std::string(17, '\0'), nullptr},
      {"png of no width", kPng.substr(0, 16) + "\0\0\0\0" + kPng.substr(20), nullptr},
      {"png of an RGB depth of 4", kPng.substr(0, 24) + "\x04" + kPng.substr(25), nullptr},
      {"webp of RIFF size 0", "RIFF\0\0\0\0WEBPVP8 \0\0\0\0"s, nullptr},
      {"webp whose RIFF size runs past the end", "RIFF\xFF\0\0\0WEBPVP8 \0\0\0\0"s, nullptr},
      {"tiff signature and junk", "II*\0\x08\0\0\0junk and more junk"s, nullptr},
      {"big-endian tiff signature and junk", "MM\0*\0\0\0\x08junk and more junk"s, nullptr},
      {"tiff whose directory lies past the end", tiff(true, 4000, 1, 1).substr(0, 40), nullptr},
      {"tiff directory of no entries", tiff(true, 8, 0, 0), nullptr},
      {"tiff directory of 5000 entries", tiff(true, 8, 5000, 2), nullptr},
      {"tiff whose entries run past the end", tiff(false, 8, 3, 2), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto format = receipt_format(c.bytes);
    ASSERT_EQ(format.has_value(), c.ext != nullptr);
    if (format) {
      EXPECT_EQ(extension_of(*format), c.ext);
    }
  }
}

// The program starts in its run's own directory, beside the one file the server wrote, never in
// the server's: an input it takes for a list of relative file names finds nothing else.
TEST(OcrEngine, TheProgramRunsInItsOwnDirectory) {
  testing::TempDir dir;
  const auto program = dir.path() / "program";
  std::ofstream(program) << "#!/bin/sh\n{ pwd; dirname \"$1\"; ls -A; } > \"$2.txt\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto seen = run_tesseract(kJpeg, program.string(), "eng");
  ASSERT_TRUE(seen) << seen.error().text();
  std::istringstream lines(*seen);
  std::string cwd, input_dir;
  std::getline(lines, cwd);
  std::getline(lines, input_dir);
  EXPECT_EQ(cwd, input_dir);
  EXPECT_NE(std::filesystem::path(cwd), std::filesystem::current_path());
  // The input, and the output the redirection has just made.
  std::vector<std::string> files;
  for (std::string f; std::getline(lines, f);) files.push_back(f);
  ASSERT_EQ(files.size(), 2u) << *seen;
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return a.ends_with(".jpg") > b.ends_with(".jpg");
  });
  EXPECT_TRUE(files[0].starts_with("korvanta-ocr-") && files[0].ends_with(".jpg")) << *seen;
  EXPECT_TRUE(files[1].starts_with("korvanta-ocr-") && files[1].ends_with("-out.txt")) << *seen;
  EXPECT_FALSE(std::filesystem::exists(cwd));  // the run's directory went with it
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
  const std::string text = "/etc/hostname\n", jpeg = kJpeg;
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
  const auto unreachable = ocr_service_batch(down, {{"page-1.jpg", jpeg}});
  EXPECT_TRUE(unreachable.error().text().starts_with("pelvo batch call failed"));
  // Told from an answer of the service that was a failure, whatever that answer's text says.
  EXPECT_TRUE(service_unreachable(unreachable.error()));
  EXPECT_FALSE(service_unreachable(
      core::DomainError::internal("pelvo batch returned 503 Service Unavailable: call failed: x")));
  EXPECT_FALSE(service_unreachable(core::DomainError::validation("pelvo batch call failed: x")));
  EXPECT_TRUE(run_tesseract(jpeg, program.string(), "eng").error().text().starts_with(
      "cannot read tesseract output"));
  EXPECT_TRUE(std::filesystem::exists(ran));
}

}  // namespace
}  // namespace korvanta::ocr::engine
