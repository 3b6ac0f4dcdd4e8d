// korvanta-pdf-text: the text layer of one PDF, read in a process of its own so that the
// server's limits hold inside a page too. The server starts it beside itself with the PDF on
// standard input and three arguments: the most bytes of text it may write, its address space in
// bytes and its processor time in seconds. It sets those limits on itself before it reads a
// byte, writes the text of every page to standard output and exits with
//   0  the whole text written;
//   2  the PDF cannot be loaded (it has no text layer);
//   3  the text runs past its budget (what was written is not all of it);
//   4  its memory ran out;
//   64 the arguments are wrong, 65 a limit cannot be set (it does not run without them).
// The server kills it at its deadline.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace {

constexpr int kCannotLoad = 2, kTextTooLarge = 3, kOutOfMemory = 4, kUsage = 64, kNoLimits = 65;

// The server sends at most its upload limit; more is no receipt.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;

bool number(std::string_view text, unsigned long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool limit(int resource, unsigned long long value) {
  const rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return ::setrlimit(resource, &r) == 0;
}

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(1, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The library's complaints about a damaged file are no use to the server.
void quiet(const std::string&, void*) {}

int read_text(std::size_t text_budget) {
  std::vector<char> data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kCannotLoad;
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kMaxInput) return kCannotLoad;
    data.insert(data.end(), buf, buf + n);
  }
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) return kCannotLoad;
  std::size_t written = 0;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const auto bytes = page->text().to_utf8();
    if (bytes.size() > text_budget - written) return kTextTooLarge;
    if (!write_all(bytes.data(), bytes.size())) return kCannotLoad;
    written += bytes.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long text_budget = 0, memory = 0, cpu_seconds = 0;
  if (argc != 4 || !number(argv[1], text_budget) || !number(argv[2], memory) ||
      !number(argv[3], cpu_seconds) || cpu_seconds == 0)
    return kUsage;
  // A killed reader leaves no core file behind.
  if (!limit(RLIMIT_AS, memory) || !limit(RLIMIT_CPU, cpu_seconds) || !limit(RLIMIT_CORE, 0))
    return kNoLimits;
  poppler::set_debug_error_function(quiet, nullptr);
  try {
    return read_text(static_cast<std::size_t>(text_budget));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}
