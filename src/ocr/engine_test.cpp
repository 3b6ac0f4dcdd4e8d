#include "ocr/engine.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ocr/child_process.h"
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

// A program that writes the descriptors it holds (the one it lists them through aside) and its
// whole environment, and leaves a mark that it ran.
std::filesystem::path inventory_program(const std::filesystem::path& dir) {
  const auto p = dir / "inventory";
  std::ofstream(p) << "#!/usr/bin/python3\n"
                      "import os\n"
                      "open('" << (dir / "ran").string() << "', 'w').close()\n"
                      "for fd in sorted(int(f) for f in os.listdir('/proc/self/fd')):\n"
                      "    try:\n"
                      "        target = os.readlink('/proc/self/fd/%d' % fd)\n"
                      "    except OSError:\n"
                      "        continue\n"
                      "    print('fd', fd, target)\n"
                      "for k in sorted(os.environ):\n"
                      "    print('env %s=%s' % (k, os.environ[k]))\n";
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  return p;
}

// What the server holds that the program must not: its sockets and files (opened without
// close-on-exec here, as a library might) and its settings and secrets in the environment; its
// temporary files go to its own folder, not to the server's TMPDIR.
TEST(OcrEngine, AProgramHoldsOnlyItsStandardFilesAndItsOwnEnvironment) {
  testing::TempDir dir;
  const auto program = inventory_program(dir.path());
  const int file = ::open("/dev/null", O_RDONLY);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_GT(file, 2);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::vector<std::string> names{"ADMIN_PASSWORD", "DATABASE_URL", "TESSDATA_PREFIX",
                                       "OMP_THREAD_LIMIT", "TMPDIR"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& n : names)
    saved[n] = std::getenv(n.c_str()) ? std::optional<std::string>(std::getenv(n.c_str()))
                                      : std::nullopt;
  struct Case {
    std::map<std::string, std::string> server_env;
    std::string child_env;
  } cases[] = {
      {{{"ADMIN_PASSWORD", "s3cret"},
        {"DATABASE_URL", "sqlite:/srv/k.db"},
        {"TESSDATA_PREFIX", "/opt/tessdata"},
        {"OMP_THREAD_LIMIT", "1"},
        {"TMPDIR", "/var/shared-tmp"}},
       "env LANG=C.UTF-8\nenv LC_ALL=C.UTF-8\nenv OMP_THREAD_LIMIT=1\nenv PATH=" + path +
           "\nenv TESSDATA_PREFIX=/opt/tessdata\nenv TMPDIR=" + dir.path().string() + "\n"},
      {{{"ADMIN_PASSWORD", "s3cret"}},
       "env LANG=C.UTF-8\nenv LC_ALL=C.UTF-8\nenv PATH=" + path + "\nenv TMPDIR=" +
           dir.path().string() + "\n"},
  };
  for (const auto& c : cases) {
    for (const auto& n : names) ::unsetenv(n.c_str());
    for (const auto& [k, v] : c.server_env) ::setenv(k.c_str(), v.c_str(), 1);
    auto run = detail::run_child(program.string(), {},
                                 {.deadline = detail::Clock::now() + std::chrono::seconds(30),
                                  .cwd = dir.path()});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->err, "");
    std::istringstream lines(run->out);
    std::vector<std::string> fds;
    std::string env;
    for (std::string l; std::getline(lines, l);) {
      if (l.starts_with("fd ") && l.find("/proc/") == std::string::npos)
        fds.push_back(l.substr(0, l.find(' ', 3)));
      if (l.starts_with("env ")) env += l + "\n";
    }
    EXPECT_EQ(fds, (std::vector<std::string>{"fd 0", "fd 1", "fd 2"})) << run->out;
    EXPECT_EQ(env, c.child_env);
  }
  for (const auto& [n, v] : saved)
    if (v) ::setenv(n.c_str(), v->c_str(), 1); else ::unsetenv(n.c_str());
  ::close(file);
  ::close(listener);

  // A working directory that cannot be entered fails the start: the program never runs in the
  // server's own.
  std::filesystem::remove(dir.path() / "ran");
  auto lost = detail::run_child(program.string(), {},
                                {.deadline = detail::Clock::now() + std::chrono::seconds(30),
                                 .cwd = dir.path() / "gone"});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

// The orderly stop ends a program that is still running, and none starts after it. In a process
// of its own: from then on this one could start no program.
TEST(OcrEngineDeathTest, TheStopEndsRunningProgramsAndStartsNoMore) {
  testing::TempDir dir;
  const auto sleeper = dir.path() / "sleeper";
  std::ofstream(sleeper) << "#!/bin/sh\ntouch " << (dir.path() / "started").string()
                         << "\nexec sleep 60\n";
  std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
  EXPECT_EXIT(
      {
        std::optional<core::Result<detail::Finished>> run;
        std::thread t([&] {
          run = detail::run_child(sleeper.string(), {},
                                  {.deadline = detail::Clock::now() + std::chrono::seconds(60),
                                   .cwd = dir.path()});
        });
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path() / "started"); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto at = std::chrono::steady_clock::now();
        end_running_programs();
        t.join();
        const bool ended = run && *run && WIFSIGNALED((*run)->wait_status) &&
                           WTERMSIG((*run)->wait_status) == SIGKILL &&
                           std::chrono::steady_clock::now() - at < std::chrono::seconds(10);
        auto later = detail::run_child(sleeper.string(), {},
                                       {.deadline = detail::Clock::now() + std::chrono::seconds(5),
                                        .cwd = dir.path()});
        std::_Exit(ended && !later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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
