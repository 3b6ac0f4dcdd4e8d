// The PDF text reader program as the server starts it: the PDF on standard input, its limits as
// arguments, the answer in its exit status. Each limit is set by the reader on itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ocr/child_process.h"
#include "ocr/engine.h"
#include "testing/paths.h"
#include "testing/pdf_file.h"
#include "testing/temp_dir.h"

namespace korvanta::ocr::engine {
namespace {

std::string one_page(const std::string& content) {
  return testing::pdf_of(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>>>"
       "/Contents 5 0 R>>",
       "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
       testing::pdf_stream("/Filter/FlateDecode", testing::deflated(content))});
}

TEST(OcrPdfReader, AnswersByItsExitStatusWithinItsOwnLimits) {
  testing::TempDir dir;
  const std::string receipt = one_page(
      "BT /F1 12 Tf 20 700 Td 16 TL (Bakkerij De Molen) ' (Totaal 10,90) ' ET");
  // 40 000 lines stacked on one spot: 2 MB of content the extractor holds hundreds of MiB for,
  // for many seconds.
  const std::string stacked = one_page("BT /F1 6 Tf 10 790 Td 0.005 TL " +
                                       testing::repeated("(Totaal 12,10 Brood 10,00 BTW) ' ",
                                                         40'000 * 33) +
                                       " ET");
  const std::string MiB = std::to_string(1 << 20), GiB = std::to_string(1 << 30);
  struct Case {
    const char* what;
    std::string pdf;
    std::vector<std::string> args;  // text bytes, address space, processor seconds
    int exit_status;                // -1: killed by one of `signals`
    std::vector<int> signals = {};
  } cases[] = {
      {"a receipt", receipt, {MiB, GiB, "5"}, 0},
      {"no PDF", "%PDF-1.4\nnothing of one\n", {MiB, GiB, "5"}, 2},
      {"text past its budget", receipt, {"10", GiB, "5"}, 3},
      {"memory past its limit", stacked, {"100000000", std::to_string(100 << 20), "60"}, -1,
       {SIGABRT}},
      {"processor time past its limit", stacked, {"100000000", GiB, "1"}, -1, {SIGXCPU, SIGKILL}},
      {"an argument missing", receipt, {MiB, GiB}, 64},
      {"a limit that is no number", receipt, {MiB, "lots", "5"}, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto input = dir.path() / "in.pdf";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << c.pdf;
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto run = detail::run_child((testing::binary_dir() / kPdfReaderName).string(), c.args,
                                 {.deadline = detail::Clock::now() + std::chrono::seconds(60),
                                  .cwd = dir.path(),
                                  .stdin_fd = fd,
                                  .capture_err = false});
    ::close(fd);
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_FALSE(run->timed_out);
    if (c.exit_status >= 0) {
      ASSERT_TRUE(WIFEXITED(run->wait_status)) << detail::exit_text(run->wait_status);
      EXPECT_EQ(WEXITSTATUS(run->wait_status), c.exit_status);
    } else {
      ASSERT_TRUE(WIFSIGNALED(run->wait_status)) << detail::exit_text(run->wait_status);
      EXPECT_NE(std::find(c.signals.begin(), c.signals.end(), WTERMSIG(run->wait_status)),
                c.signals.end())
          << detail::exit_text(run->wait_status);
    }
    if (c.exit_status == 0) {
      EXPECT_NE(run->out.find("Totaal 10,90"), std::string::npos) << run->out;
    }
  }
  // A killed reader leaves no core file in its directory.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "in.pdf");
}

}  // namespace
}  // namespace korvanta::ocr::engine
