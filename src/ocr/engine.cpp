#include "ocr/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "documents/file_names.h"
#include "http/response.h"
#include "net/http_client.h"

extern char** environ;

namespace korvanta::ocr::engine {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Enough of a failing program's message for the log.
constexpr std::size_t kLoggedOutputBytes = 2048;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::shared_ptr<spdlog::logger> engine_log() {
  static auto logger = core::logger("korvanta::ocr");
  return logger;
}

core::DomainError unsupported_format() {
  return core::DomainError::validation(std::string(kUnsupportedFormatText));
}

// Why a run or a call failed; the text is the whole reason, as callers show it.
core::DomainError ocr_fault(std::string text) {
  return core::DomainError::internal(std::move(text));
}

struct Finished {
  int wait_status = 0;
  bool timed_out = false;
  std::string out, err;
};

// Runs the program with these arguments (an argument vector: no shell), standard input empty,
// both output streams captured. Killed when it outlives the limit. The error is the reason it
// could not be started.
core::Result<Finished> run_program(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit) {
  if (program.empty()) return core::fail(ocr_fault(errno_text(ENOENT)));
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return core::fail(ocr_fault(errno_text(errno)));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return core::fail(ocr_fault(errno_text(e)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return core::fail(ocr_fault(errno_text(rc)));
  }
  Finished f;
  const auto deadline = Clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&f.out, &f.err};
  int open = 2;
  char buf[16384];
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      f.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (f.timed_out) ::kill(pid, SIGKILL);
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  while (::waitpid(pid, &f.wait_status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

// A private directory for one run's files, removed with them whatever the outcome.
class WorkDir {
 public:
  static core::Result<WorkDir> make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) +
                          "/korvanta-ocr-XXXXXX";
    if (!::mkdtemp(pattern.data())) return core::fail(ocr_fault(errno_text(errno)));
    return WorkDir(pattern);
  }
  WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  WorkDir(const WorkDir&) = delete;
  ~WorkDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

core::Result<void> write_new(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return core::fail(ocr_fault(errno_text(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return core::fail(ocr_fault(errno_text(e)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return core::fail(ocr_fault(errno_text(errno)));
  return {};
}

std::int64_t now_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the OCR service

std::string strip_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

struct Form {
  std::string boundary = "korvanta-" + core::new_uuid_v4();
  std::string body;
  void add(const std::string& file_name, std::string_view bytes) {
    std::string safe;
    for (char c : file_name) safe += (c == '"' || c == '\r' || c == '\n') ? '_' : c;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" +
            safe + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body.append(bytes);
    body += "\r\n";
  }
  std::string finish() { return std::move(body) + "--" + boundary + "--\r\n"; }
};

// Posts the form; the errors name the call ("pelvo call failed: …", "pelvo returned …").
core::Result<std::string> post_form(std::string_view base_url, std::string_view path, Form form,
                                    std::chrono::milliseconds limit, std::string_view name) {
  const std::string url = strip_slashes(base_url) + std::string(path);
  auto parsed = net::parse_url(url);
  // Only plain web addresses: the setting names a service, never a file or another protocol.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
    return core::fail(
        ocr_fault(fmt::format("{} call failed: unsupported service address {}", name, url)));
  net::ClientOptions options;
  options.total_timeout = limit;
  options.connect_timeout = std::min<std::chrono::milliseconds>(limit, options.connect_timeout);
  options.max_response_bytes = kMaxAnswerBytes;
  net::HttpClient client(options);
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + form.boundary});
  request.body = form.finish();
  auto answer = client.send(request);
  if (!answer)
    return core::fail(ocr_fault(fmt::format("{} call failed: {}", name, answer.error().message)));
  if (answer->status < 200 || answer->status > 299)
    return core::fail(ocr_fault(fmt::format("{} returned {} {}: {}", name, answer->status,
                                            http::reason_phrase(answer->status), answer->body)));
  return std::move(answer->body);
}

std::int32_t whole(const nlohmann::json& box, const char* key) {
  if (!box.is_object()) return 0;
  auto it = box.find(key);
  if (it == box.end()) return 0;
  if (it->is_number_integer()) return static_cast<std::int32_t>(it->get<std::int64_t>());
  return 0;  // fractions, texts, unsigned beyond the signed range
}

}  // namespace

Limits& limits() {
  static Limits l;
  return l;
}

std::optional<ReceiptFormat> receipt_format(std::string_view bytes) {
  // The document table of leading bytes is the one list of accepted formats.
  const auto type = documents::signature_media_type(bytes);
  if (!type) return std::nullopt;
  if (*type == "application/pdf") return ReceiptFormat::Pdf;
  if (*type == "image/jpeg") return ReceiptFormat::Jpeg;
  if (*type == "image/png") return ReceiptFormat::Png;
  if (*type == "image/gif") return ReceiptFormat::Gif;
  if (*type == "image/webp") return ReceiptFormat::Webp;
  if (*type == "image/tiff") return ReceiptFormat::Tiff;
  return std::nullopt;
}

std::string_view extension_of(ReceiptFormat format) {
  switch (format) {
    case ReceiptFormat::Pdf: return "pdf";
    case ReceiptFormat::Jpeg: return "jpg";
    case ReceiptFormat::Png: return "png";
    case ReceiptFormat::Gif: return "gif";
    case ReceiptFormat::Webp: return "webp";
    case ReceiptFormat::Tiff: return "tif";
  }
  return "bin";
}

core::Result<std::string> run_tesseract(std::string_view bytes, const std::string& program,
                                        std::string_view languages) {
  const auto format = receipt_format(bytes);
  if (!format) return core::fail(unsupported_format());
  if (*format == ReceiptFormat::Pdf)
    return core::fail(core::DomainError::validation(std::string(kPdfNeedsServiceText)));
  auto dir = WorkDir::make();
  if (!dir) return core::fail(ocr_fault("cannot write temp file: " + dir.error().text()));
  const std::int64_t n = now_nanos();
  const fs::path input =
      dir->path() / fmt::format("korvanta-ocr-{}.{}", n, extension_of(*format));
  const fs::path out_base = dir->path() / fmt::format("korvanta-ocr-{}-out", n);
  if (auto ok = write_new(input, bytes); !ok)
    return core::fail(ocr_fault("cannot write temp file: " + ok.error().text()));
  const std::string langs =
      core::trim(languages).empty() ? std::string("eng") : std::string(languages);
  auto run = run_program(program, {input.string(), out_base.string(), "-l", langs}, limits().run);
  if (!run) return core::fail(ocr_fault("tesseract failed to launch: " + run.error().text()));
  if (run->timed_out)
    return core::fail(
        ocr_fault(fmt::format("tesseract exited with {}: timed out after {} s",
                              exit_text(run->wait_status), limits().run.count() / 1000)));
  if (!WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
    // What the program says names files of this machine: the log keeps it, the caller gets
    // the exit status alone.
    engine_log()->warn("tesseract exited with {}: {}", exit_text(run->wait_status),
                       core::utf8_lossy(std::string_view(run->err).substr(0, kLoggedOutputBytes)));
    return core::fail(
        ocr_fault(fmt::format("tesseract exited with {}", exit_text(run->wait_status))));
  }
  std::ifstream in(out_base.string() + ".txt", std::ios::binary);
  if (!in) return core::fail(ocr_fault("cannot read tesseract output: " + errno_text(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!core::is_valid_utf8(text))
    return core::fail(
        ocr_fault("cannot read tesseract output: stream did not contain "
                  "valid UTF-8"));
  return text;
}

core::Result<std::string> tesseract_version(const std::string& program) {
  auto run = run_program(program, {"--version"}, limits().probe);
  if (!run)
    return core::fail(
        ocr_fault(fmt::format("cannot run tesseract at {}: {}", program, run.error().text())));
  if (run->timed_out)
    return core::fail(ocr_fault(fmt::format("cannot run tesseract at {}: timed out", program)));
  std::string all;
  if (core::is_valid_utf8(run->out)) all += run->out;
  if (core::is_valid_utf8(run->err)) all += run->err;
  std::string_view first = all;
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string line = core::trim(first);
  if (line.empty()) return core::fail(ocr_fault("tesseract returned no version banner"));
  return line;
}

core::Result<OcrResult> ocr_service_single(std::string_view base_url, std::string_view bytes,
                                           std::string_view file_name) {
  if (!receipt_format(bytes)) return core::fail(unsupported_format());
  Form form;
  form.add(std::string(file_name), bytes);
  auto body = post_form(base_url, "/v1/ocr?profile=mobile", std::move(form),
                        limits().single_call, "pelvo");
  if (!body) return std::unexpected(std::move(body.error()));
  auto json = nlohmann::json::parse(*body, nullptr, false);
  if (json.is_discarded()) return core::fail(ocr_fault("pelvo json: invalid JSON answer"));
  if (!json.is_object() || !json.contains("text") || !json["text"].is_string())
    return core::fail(ocr_fault("pelvo response missing 'text' field"));
  OcrResult out;
  out.text = json["text"].get<std::string>();
  if (auto lines = json.find("lines"); lines != json.end() && lines->is_array()) {
    for (const auto& l : *lines) {
      if (!l.is_object()) continue;
      auto t = l.find("text");
      if (t == l.end() || !t->is_string() || t->get<std::string>().empty()) continue;
      const nlohmann::json box = l.contains("bbox") ? l["bbox"] : nlohmann::json();
      out.lines.push_back({t->get<std::string>(), whole(box, "x"), whole(box, "y"),
                           whole(box, "width"), whole(box, "height")});
    }
  }
  return out;
}

core::Result<std::string> ocr_service_batch(std::string_view base_url,
                                            const std::vector<OcrImage>& images) {
  if (images.empty()) return core::fail(ocr_fault("pelvo batch: items leeg"));
  // One image of no receipt format refuses the batch: its caller decides what else to send.
  for (const auto& image : images)
    if (!receipt_format(image.bytes)) return core::fail(unsupported_format());
  Form form;
  for (const auto& image : images) form.add(image.file_name, image.bytes);
  auto body = post_form(base_url, "/v1/ocr/batch?profile=mobile", std::move(form),
                        limits().batch_call, "pelvo batch");
  if (!body) return std::unexpected(std::move(body.error()));
  if (!nlohmann::json::accept(*body))
    return core::fail(ocr_fault("pelvo batch json: invalid JSON answer"));
  return std::move(*body);
}

}  // namespace korvanta::ocr::engine
