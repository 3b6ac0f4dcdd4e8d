// Reading receipts that arrive as PDF: the text layer, else the JPEG images it stores, read by
// the OCR service in one batch.
// The library's own smart pointers, not its deprecated holder.
#define POINTERHOLDER_TRANSITION 4

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "ocr/engine.h"

namespace korvanta::ocr::engine {

namespace {

constexpr std::size_t kMaxBatchImages = 50;

std::shared_ptr<spdlog::logger> pdf_log() {
  static auto logger = core::logger("korvanta::ocr");
  return logger;
}

// A name given directly (a reference is not followed).
bool is_name(QPDFObjectHandle h, const char* name) {
  return !h.isIndirect() && h.isName() && h.getName() == name;
}

bool dct_filter(QPDFObjectHandle filter) {
  if (filter.isIndirect()) return false;
  if (is_name(filter, "/DCTDecode")) return true;
  if (!filter.isArray()) return false;
  for (int i = 0; i < filter.getArrayNItems(); ++i)
    if (is_name(filter.getArrayItem(i), "/DCTDecode")) return true;
  return false;
}

std::optional<std::string> text_layer(std::string_view pdf) {
  std::vector<char> data(pdf.begin(), pdf.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) return std::nullopt;
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto bytes = page->text().to_utf8();
    text.append(bytes.begin(), bytes.end());
  }
  return text;
}

}  // namespace

core::Result<std::vector<std::string>> pdf_jpeg_images(std::string_view pdf) {
  try {
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("receipt.pdf", pdf.data(), pdf.size());
    auto objects = doc.getAllObjects();
    std::stable_sort(objects.begin(), objects.end(), [](QPDFObjectHandle a, QPDFObjectHandle b) {
      return std::pair(a.getObjectID(), a.getGeneration()) <
             std::pair(b.getObjectID(), b.getGeneration());
    });
    std::vector<std::string> out;
    for (auto& object : objects) {
      if (!object.isStream()) continue;
      auto dict = object.getDict();
      if (!is_name(dict.getKey("/Subtype"), "/Image") || !dct_filter(dict.getKey("/Filter")))
        continue;
      auto raw = object.getRawStreamData();
      if (raw && raw->getSize() > 0)
        out.emplace_back(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    return out;
  } catch (const std::exception& e) {
    return core::fail(core::DomainError::internal(e.what()));
  }
}

namespace {
std::optional<PdfText> read_pdf_images(std::string_view pdf, std::string_view base_url) {
  auto images = pdf_jpeg_images(pdf);
  if (!images || images->empty()) return std::nullopt;
  // A PDF of hundreds of pages is no receipt; the service gets the first pages only.
  if (images->size() > kMaxBatchImages) images->resize(kMaxBatchImages);
  std::vector<OcrImage> batch;
  for (std::size_t i = 0; i < images->size(); ++i)
    batch.push_back({fmt::format("page-{}.jpg", i + 1), std::move((*images)[i])});
  auto answer = ocr_service_batch(base_url, batch);
  if (!answer) {
    pdf_log()->info("pelvo batch on PDF images failed: {}", answer.error().text());
    return std::nullopt;
  }
  auto json = nlohmann::json::parse(*answer, nullptr, false);
  const nlohmann::json* items = nullptr;
  if (json.is_object() && json.contains("items") && json["items"].is_array())
    items = &json["items"];
  else if (json.is_object() && json.contains("results") && json["results"].is_array())
    items = &json["results"];
  if (!items) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& item : *items)
    if (item.is_object() && item.contains("text") && item["text"].is_string())
      texts.push_back(item["text"].get<std::string>());
  if (std::none_of(texts.begin(), texts.end(),
                   [](const std::string& t) { return !core::trim(t).empty(); }))
    return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += "\n\n--- page break ---\n\n";
    joined += texts[i];
  }
  return PdfText{std::move(joined), "pdf-images"};
}
}  // namespace

std::optional<PdfText> read_pdf(std::string_view pdf, std::string_view base_url) {
  if (auto text = text_layer(pdf); text && core::trim(*text).size() >= 40)
    return PdfText{std::move(*text), "pdf"};
  return read_pdf_images(pdf, base_url);
}

}  // namespace korvanta::ocr::engine
