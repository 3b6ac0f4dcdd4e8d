#include "ocr/pdf_reader.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <semaphore>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::ocr::engine {

namespace detail {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::shared_ptr<spdlog::logger> reader_log() {
  static auto logger = core::logger("korvanta::ocr");
  return logger;
}

// The text readers that run at once; a caller waits for one within its own time.
constexpr std::ptrdiff_t kPdfReaders = 4;
std::counting_semaphore<kPdfReaders>& reader_slots() {
  static std::counting_semaphore<kPdfReaders> slots(kPdfReaders);
  return slots;
}

// The reader's exit statuses (pdf_text/main.cpp).
constexpr int kReaderCannotLoad = 2, kReaderTextTooLarge = 3, kReaderOutOfMemory = 4;

}  // namespace

core::DomainError pdf_too_large(const PdfBudget& b) {
  return core::DomainError::validation(fmt::format(
      "{}|max_text_mb={}&max_content_mb={}&max_seconds={}", kPdfTooLargeKey,
      b.text_bytes / kMiB, b.content_bytes / kMiB,
      std::chrono::duration_cast<std::chrono::seconds>(b.time).count()));
}

core::DomainError pdf_unreadable() {
  return core::DomainError::validation(std::string(kPdfUnreadableText));
}

core::Result<std::optional<std::string>> text_layer(std::string_view pdf, const PdfBudget& budget,
                                                    Clock::time_point deadline) {
  auto& slots = reader_slots();
  if (!slots.try_acquire_until(deadline)) return core::fail(pdf_too_large(budget));
  struct Slot {
    std::counting_semaphore<kPdfReaders>& s;
    ~Slot() { s.release(); }
  } slot{slots};
  const auto reader_fault = [](const std::string& why) {
    return core::fail(core::DomainError::internal("cannot start the PDF text reader: " + why));
  };
  // The PDF goes in as a file of memory, read from the start: no pipe to keep fed while the
  // text comes back.
  const int input = ::memfd_create("receipt.pdf", MFD_CLOEXEC);
  if (input < 0) return reader_fault(errno_text(errno));
  struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
  } input_fd{input};
  for (std::size_t done = 0; done < pdf.size();) {
    const ssize_t n = ::write(input, pdf.data() + done, pdf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reader_fault(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(input, 0, SEEK_SET) != 0) return reader_fault(errno_text(errno));
  auto dir = WorkDir::make();
  if (!dir) return reader_fault(dir.error().text());
  const auto ms = budget.time.count();
  const std::size_t cpu_seconds = static_cast<std::size_t>(ms > 0 ? (ms + 999) / 1000 : 0) + 1;
  auto run = run_child(
      pdf_reader_program().string(),
      {std::to_string(budget.text_bytes), std::to_string(budget.reader_memory_bytes),
       std::to_string(cpu_seconds)},
      {.deadline = deadline,
       .cwd = dir->path(),
       .stdin_fd = input,
       .max_out = budget.text_bytes,
       .capture_err = false});
  if (!run) return reader_fault(run.error().text());
  const int status = run->wait_status;
  if (run->timed_out || run->out_overflow) return core::fail(pdf_too_large(budget));
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0: return std::move(run->out);
      case kReaderCannotLoad: return std::nullopt;
      case kReaderTextTooLarge:
      case kReaderOutOfMemory: return core::fail(pdf_too_large(budget));
      default: break;
    }
  } else if (WIFSIGNALED(status)) {
    // Its processor time spent, or its memory (the library aborts when an allocation fails).
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || sig == SIGKILL || sig == SIGABRT)
      return core::fail(pdf_too_large(budget));
  }
  reader_log()->info("PDF text reader failed on an upload: {}", exit_text(status));
  return core::fail(pdf_unreadable());
}

}  // namespace detail

namespace {

// Never a program of that name found on the PATH: without its own executable's directory the
// server has no reader (and answers each PDF with an internal error).
std::filesystem::path beside_executable() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path() / kPdfReaderName;
}

}  // namespace

std::filesystem::path& pdf_reader_program() {
  static std::filesystem::path program = beside_executable();
  return program;
}

}  // namespace korvanta::ocr::engine
