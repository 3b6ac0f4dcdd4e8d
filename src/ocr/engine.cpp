#include "ocr/engine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "documents/file_names.h"
#include "http/response.h"
#include "net/http_client.h"
#include "ocr/child_process.h"

namespace korvanta::ocr::engine {

namespace {

namespace fs = std::filesystem;
using detail::Clock;
using detail::errno_text;
using detail::exit_text;
using detail::WorkDir;

constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Enough of a failing program's message for the log.
constexpr std::size_t kLoggedOutputBytes = 2048;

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

// How a call that got no answer of the service is worded, after the call's name.
constexpr std::string_view kCallFailed = " call failed: ";

// What the service said, as far as an error text (logged and answered) carries it: its first
// 200 characters, any broken UTF-8 replaced, so that a service that answers a page of HTML or
// megabytes of noise puts no more than that into a message or a log line.
std::string first_words(std::string_view said) {
  constexpr std::size_t kChars = 200;
  // Four bytes at most a character: enough bytes for the characters kept.
  std::string text = core::utf8_lossy(said.substr(0, kChars * 4));
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < kChars; ++chars) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  text.resize(std::min(at, text.size()));
  return text;
}

// Posts the form; the errors name the call ("pelvo call failed: …", "pelvo returned …").
core::Result<std::string> post_form(std::string_view base_url, std::string_view path, Form form,
                                    std::chrono::milliseconds limit, std::string_view name) {
  const std::string url = strip_slashes(base_url) + std::string(path);
  auto parsed = net::parse_url(url);
  // Only plain web addresses: the setting names a service, never a file or another protocol.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
    return core::fail(
        ocr_fault(fmt::format("{}{}unsupported service address {}", name, kCallFailed, url)));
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
    return core::fail(ocr_fault(fmt::format("{}{}{}", name, kCallFailed, answer.error().message)));
  if (answer->status < 200 || answer->status > 299)
    return core::fail(ocr_fault(fmt::format("{} returned {} {}: {}", name, answer->status,
                                            http::reason_phrase(answer->status),
                                            first_words(answer->body))));
  return std::move(answer->body);
}

std::int32_t whole(const nlohmann::json& box, const char* key) {
  if (!box.is_object()) return 0;
  auto it = box.find(key);
  if (it == box.end()) return 0;
  if (it->is_number_integer()) return static_cast<std::int32_t>(it->get<std::int64_t>());
  return 0;  // fractions, texts, unsigned beyond the signed range
}

// ---- image forms

std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<unsigned char>(b[at + 3]);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<unsigned char>(b[at]);
}
unsigned byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

// The first header chunk, as the PNG library checks it before it reads a pixel.
bool png_holds(std::string_view b) {
  if (b.size() < 8 + 8 + 13 + 4 || be32(b, 8) != 13 || b.substr(12, 4) != "IHDR") return false;
  const std::uint32_t width = be32(b, 16), height = be32(b, 20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  const unsigned depth = byte_at(b, 24), colour = byte_at(b, 25);
  bool depth_fits = false;
  switch (colour) {
    case 0: depth_fits = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depth_fits = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: depth_fits = depth == 8 || depth == 16; break;
    default: break;
  }
  return depth_fits && byte_at(b, 26) == 0 && byte_at(b, 27) == 0 && byte_at(b, 28) <= 1;
}

// The signature, the screen descriptor and the global colour table it announces.
bool gif_holds(std::string_view b) {
  if (b.size() < 13) return false;
  const unsigned flags = byte_at(b, 10);
  const std::size_t table = (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : 0;
  return b.size() >= 13 + table;
}

// After the start of image (and any fill bytes) a marker that may open a JPEG stream: a frame,
// tables, a restart interval, an application segment or a comment.
bool jpeg_holds(std::string_view b) {
  std::size_t i = 2;
  while (i < b.size() && byte_at(b, i) == 0xFF) ++i;
  if (i == 2 || i >= b.size()) return false;
  const unsigned m = byte_at(b, i);
  return (m >= 0xC0 && m <= 0xCF && m != 0xC8) || m == 0xDB || m == 0xDD ||
         (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// The RIFF size covers the WEBP tag and one chunk header, and lies within the bytes.
bool webp_holds(std::string_view b) {
  if (b.size() < 20) return false;
  const std::uint64_t riff = le32(b, 4);
  const std::string_view chunk = b.substr(12, 4);
  return riff >= 12 && riff + 8 <= b.size() &&
         (chunk == "VP8 " || chunk == "VP8L" || chunk == "VP8X");
}

// The first directory lies inside the bytes, with a count of entries the TIFF library accepts
// (it refuses more than 4096) and all of them inside too.
bool tiff_holds(std::string_view b) {
  const bool little = b[0] == 'I';
  auto u16 = [&](std::size_t at) {
    return little ? byte_at(b, at) | byte_at(b, at + 1) << 8
                  : byte_at(b, at) << 8 | byte_at(b, at + 1);
  };
  const std::uint64_t first = little ? le32(b, 4) : be32(b, 4);
  if (first < 8 || first + 2 > b.size()) return false;
  const std::uint64_t entries = u16(first);
  return entries >= 1 && entries <= 4096 && first + 2 + entries * 12 <= b.size();
}

// Whether the image library would take the bytes for the format their signature names. What
// it does not identify, the program reads as a list of file names, so such bytes never reach
// it. Nothing is decoded here: only the headers are looked at.
bool image_holds(ReceiptFormat format, std::string_view b) {
  if (format == ReceiptFormat::Pdf) return true;
  // The image library reads 12 bytes to tell a format.
  if (b.size() < 12) return false;
  switch (format) {
    case ReceiptFormat::Pdf: return true;
    case ReceiptFormat::Jpeg: return jpeg_holds(b);
    case ReceiptFormat::Png: return png_holds(b);
    case ReceiptFormat::Gif: return gif_holds(b);
    case ReceiptFormat::Webp: return webp_holds(b);
    case ReceiptFormat::Tiff: return tiff_holds(b);
  }
  return false;
}

}  // namespace

Limits& limits() {
  static Limits l;
  return l;
}

namespace {
std::optional<ReceiptFormat> signature_format(std::string_view bytes) {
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
}  // namespace

std::optional<ReceiptFormat> receipt_format(std::string_view bytes) {
  const auto format = signature_format(bytes);
  if (!format || !image_holds(*format, bytes)) return std::nullopt;
  return format;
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
  // The program starts in the run's own directory, where the file written above is all there
  // is: what it reads by a relative name (an input it takes for a list of files) is never a
  // file of the server's.
  auto run = detail::run_child(program, {input.string(), out_base.string(), "-l", langs},
                               {.deadline = Clock::now() + limits().run, .cwd = dir->path()});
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
  auto dir = WorkDir::make();
  if (!dir)
    return core::fail(
        ocr_fault(fmt::format("cannot run tesseract at {}: {}", program, dir.error().text())));
  auto run = detail::run_child(program, {"--version"},
                               {.deadline = Clock::now() + limits().probe, .cwd = dir->path()});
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
  auto read = json::parse_bounded<nlohmann::json>(*body, kServiceAnswerBounds);
  if (!read)
    return core::fail(ocr_fault(read.error().kind == json::OutsideFault::Kind::Syntax
                                    ? std::string("pelvo json: invalid JSON answer")
                                    : "pelvo json: " + read.error().text));
  const nlohmann::json& json = *read;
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
  // A reading is an object whose items, where it names them, are a list.
  auto read = json::parse_bounded<nlohmann::json>(*body, kServiceAnswerBounds);
  if (!read)
    return core::fail(ocr_fault(read.error().kind == json::OutsideFault::Kind::Syntax
                                    ? "pelvo batch json: invalid JSON answer: " + first_words(*body)
                                    : "pelvo batch json: " + read.error().text));
  const nlohmann::json& json = *read;
  const auto items = json.is_object() ? json.find("items") : json.end();
  if (!json.is_object() || (items != json.end() && !items->is_array()))
    return core::fail(ocr_fault("pelvo batch answered no reading: " + first_words(*body)));
  return std::move(*body);
}

bool service_unreachable(const core::DomainError& error) {
  const auto* fault = error.get_if<core::DomainError::Internal>();
  if (!fault) return false;
  // The call's name has no colon: in "pelvo returned 503 …: body" the wording can only follow
  // the first colon, in the service's own text.
  const std::string& text = fault->error.message;
  const auto at = text.find(kCallFailed);
  return at != std::string::npos && text.find(':') > at;
}

}  // namespace korvanta::ocr::engine
