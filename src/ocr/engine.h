#pragma once
// The OCR engines: the `tesseract` program run as a child process, the OCR service over HTTP
// (one image, or several in one batch) and the PDF reader (its text layer, else its JPEG images
// through the service). Failures are error texts; the callers decide how to answer them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/bounded.h"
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

// What a receipt is, told by its first bytes and never by its name or declared type. OCR reads
// the formats a document may be: PDF, JPEG, PNG, GIF, WEBP and TIFF. An image is that format
// only when its header holds as the image library reads it (at least 12 bytes; the TIFF's first
// directory, PNG's IHDR, GIF's screen descriptor, the first JPEG marker, the WEBP RIFF size).
enum class ReceiptFormat { Pdf, Jpeg, Png, Gif, Webp, Tiff };
std::optional<ReceiptFormat> receipt_format(std::string_view bytes);
// The extension of a format's input file ("pdf", "jpg", "png", "gif", "webp", "tif").
std::string_view extension_of(ReceiptFormat format);

// The refusal of bytes that are none of those formats: one text for every such upload, naming
// neither the upload nor a program (the program would read a text file as a list of paths).
inline constexpr std::string_view kUnsupportedFormatText = "error.upload.unsupported_format";
// The program reads no PDF: a PDF whose text layer and images give no text needs the service.
inline constexpr std::string_view kPdfNeedsServiceText = "error.ocr.pdf_needs_service";
// A PDF whose text layer would take more than its budget (bytes of text, decoded page content
// or time) to read; the refusal names the budget ("error.ocr.pdf_too_large|max_text_mb=4&...").
inline constexpr std::string_view kPdfTooLargeKey = "error.ocr.pdf_too_large";
// A PDF whose objects cannot be loaded, or whose page content cannot be decoded in full, so its
// cost cannot be counted before the text extractor would read it.
inline constexpr std::string_view kPdfUnreadableText = "error.ocr.pdf_unreadable";

// Every entry below refuses bytes of no receipt format with a Validation error of
// kUnsupportedFormatText before a program or the service sees a byte.

// The input file is named with the extension of the format its bytes show. A PDF is refused
// with kPdfNeedsServiceText. The program's own output never goes into an error text (it names
// files); it is logged.
core::Result<std::string> run_tesseract(std::string_view bytes, const std::string& program,
                                        std::string_view languages);
// The first line of the program's version banner.
core::Result<std::string> tesseract_version(const std::string& program);

core::Result<OcrResult> ocr_service_single(std::string_view base_url, std::string_view bytes,
                                           std::string_view file_name);
// What every reader of a service's answer holds it to: the request bodies' nesting, and at most
// 10 000 entries in any list (the lines of a reading, the items of a batch). An answer past them
// is refused whole, as one that is no JSON.
inline constexpr json::OutsideBounds kServiceAnswerBounds{json::Reader::kDefaultBudget, 10'000};

// The service's answer as JSON text, unchanged; it reads within kServiceAnswerBounds.
core::Result<std::string> ocr_service_batch(std::string_view base_url,
                                            const std::vector<OcrImage>& images);
// Whether a service call failed without an answer of the service (refused, timed out, an
// address it cannot call), as opposed to an answer that was a failure.
bool service_unreachable(const core::DomainError& error);

// The JPEG images stored in a PDF, as stored; an error when the PDF cannot be read.
core::Result<std::vector<std::string>> pdf_jpeg_images(std::string_view pdf);

struct PdfText {
  std::string text;
  std::string source;  // "pdf" or "pdf-images"
};
struct PdfBudget {
  std::size_t text_bytes = 2 * 1024 * 1024;  // and as many characters shown
  std::size_t content_bytes = 8 * 1024 * 1024;  // decoded page and form content
  std::chrono::milliseconds time{5'000};
  std::size_t reader_memory_bytes = std::size_t{1} << 30;  // the text reader's address space
};
// The budget every PDF is read within; tests and benchmarks may change it.
PdfBudget& pdf_budget();

// The file name of the PDF text reader, the program built and shipped beside the server.
inline constexpr std::string_view kPdfReaderName = "korvanta-pdf-text";
// Where the text reader is: beside the running executable. Tests that run the server inside
// their own binary point it at the built one.
std::filesystem::path& pdf_reader_program();

// The PDF's own text when it has at least 40 bytes of it, else the text the service reads from
// its JPEG images; none when neither gives text. A text layer beyond the budget is refused with
// a Validation error of kPdfTooLargeKey, whatever the service might have read; a PDF that cannot
// be loaded or whose content cannot be decoded with kPdfUnreadableText. The text layer is read
// by the text reader program, a few at a time, within the budget's memory and time.
core::Result<std::optional<PdfText>> read_pdf(std::string_view pdf, std::string_view base_url);

// The orderly stop's step: ends every program an engine has started that still runs (the PDF
// text reader, tesseract) and starts none from then on, so that none outlives the server.
void end_running_programs();

}  // namespace korvanta::ocr::engine
