#pragma once
// The OCR engines: the `tesseract` program run as a child process, the OCR service over HTTP
// (one image, or several in one batch) and the PDF reader (its text layer, else its JPEG images
// through the service). Failures are error texts; the callers decide how to answer them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ocr/receipt.h"

namespace korvanta::ocr::engine {

struct OcrResult {
  std::string text;
  std::vector<OcrLine> lines;
};

struct OcrImage {
  std::string file_name;
  std::string bytes;
};

struct Limits {
  std::chrono::milliseconds probe{10'000};
  std::chrono::milliseconds run{120'000};
  std::chrono::milliseconds single_call{60'000};
  std::chrono::milliseconds batch_call{120'000};
};
// The time limits every call uses; tests shorten them.
Limits& limits();

// The extension the input file gets: the file name's, lower-cased, when it is 1 to 10 ASCII
// letters and digits; else "bin".
std::string input_extension(std::string_view file_name);

core::Result<std::string> run_tesseract(std::string_view bytes, std::string_view file_name,
                                        const std::string& program, std::string_view languages);
// The first line of the program's version banner.
core::Result<std::string> tesseract_version(const std::string& program);

core::Result<OcrResult> ocr_service_single(std::string_view base_url, std::string_view bytes,
                                           std::string_view file_name);
// The service's answer as JSON text, unchanged.
core::Result<std::string> ocr_service_batch(std::string_view base_url,
                                            const std::vector<OcrImage>& images);

// The JPEG images stored in a PDF, as stored; an error when the PDF cannot be read.
core::Result<std::vector<std::string>> pdf_jpeg_images(std::string_view pdf);

struct PdfText {
  std::string text;
  std::string source;  // "pdf" or "pdf-images"
};
// The PDF's own text when it has at least 40 bytes of it, else the text the service reads from
// its JPEG images; none when neither gives text.
std::optional<PdfText> read_pdf(std::string_view pdf, std::string_view base_url);

}  // namespace korvanta::ocr::engine
