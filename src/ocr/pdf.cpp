// Reading receipts that arrive as PDF: the text layer, else the JPEG images it stores, read by
// the OCR service in one batch. The text layer is read within a budget: a small file may
// inflate to gigabytes of page content. Its cost is counted here first; the text itself is read
// by a program of its own (pdf_reader.cpp), so that the limits hold inside a page as well.
// The library's own smart pointers, not its deprecated holder.
#define POINTERHOLDER_TRANSITION 4

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "ocr/engine.h"
#include "ocr/pdf_reader.h"

namespace korvanta::ocr::engine {

namespace {

using detail::Clock;
using detail::pdf_too_large;
using detail::pdf_unreadable;

constexpr std::size_t kMaxBatchImages = 50;

std::shared_ptr<spdlog::logger> pdf_log() {
  static auto logger = core::logger("korvanta::ocr");
  return logger;
}

// A name given directly (a reference is not followed).
bool is_name(QPDFObjectHandle h, const char* name) {
  return !h.isIndirect() && h.isName() && h.getName() == name;
}

// A filter by its full name. The object reader also takes the short names of inline images for
// a stream's filters (as its own table lists them), so every test of a filter must take them
// too, or a stream under a short name escapes it.
std::string filter_name(QPDFObjectHandle filter) {
  if (!filter.isName()) return {};
  static const std::map<std::string, std::string, std::less<>> kShort{
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
      {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
      {"/DCT", "/DCTDecode"}};
  std::string name = filter.getName();
  if (auto full = kShort.find(name); full != kShort.end()) return full->second;
  return name;
}

bool dct_filter(QPDFObjectHandle filter) {
  if (filter.isIndirect()) return false;
  auto dct = [](QPDFObjectHandle f) { return !f.isIndirect() && filter_name(f) == "/DCTDecode"; };
  if (dct(filter)) return true;
  if (!filter.isArray()) return false;
  for (int i = 0; i < filter.getArrayNItems(); ++i)
    if (dct(filter.getArrayItem(i))) return true;
  return false;
}

// Thrown from inside the PDF library's decoding when the budget is spent; no library handler
// takes it for one of its own errors.
struct OverBudget {};
// A stream the counter cannot decode in full: a filter the object reader does not apply (an
// image filter on page content) or data that does not decode. Its cost cannot be known, and the
// text extractor might decode it after all.
struct Undecodable {};

// Collects what a decoder hands on in pieces (the run-length decoder writes each byte on its
// own) and passes it on in large ones.
class Gather : public Pipeline {
 public:
  explicit Gather(Pipeline* next) : Pipeline("gather", next) {}
  void write(unsigned char const* data, size_t len) override {
    if (len == 1 && used_ < sizeof buf_) {
      buf_[used_++] = *data;
      return;
    }
    if (len > sizeof buf_ - used_) flush();
    if (len >= sizeof buf_) {
      getNext()->write(data, len);
      return;
    }
    std::memcpy(buf_ + used_, data, len);
    used_ += len;
  }
  void finish() override {
    flush();
    getNext()->finish();
  }

 private:
  void flush() {
    if (used_) getNext()->write(buf_, used_);
    used_ = 0;
  }
  unsigned char buf_[64 * 1024];
  size_t used_ = 0;
};

// Run-length data decoded in blocks, as the extractor decodes it: up to the end-of-data mark.
// The object reader's own decoder hands on each byte on its own, which makes the refusal of a
// run-length bomb slower than the bomb's budget.
class RunLength : public Pipeline {
 public:
  explicit RunLength(Pipeline* next) : Pipeline("run-length", next) {}
  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !ended_;) {
      if (copying_) {
        const size_t n = std::min(copying_, len - i);
        getNext()->write(data + i, n);
        copying_ -= n;
        i += n;
      } else if (repeating_) {
        std::memset(block_, data[i++], repeating_);
        getNext()->write(block_, repeating_);
        repeating_ = 0;
      } else {
        const unsigned char code = data[i++];
        if (code < 128)
          copying_ = code + 1u;
        else if (code > 128)
          repeating_ = 257u - code;
        else
          ended_ = true;
      }
    }
  }
  void finish() override { getNext()->finish(); }

 private:
  size_t copying_ = 0, repeating_ = 0;
  bool ended_ = false;
  unsigned char block_[128];
};

// Whether run-length decoding is among the stream's filters.
bool has_run_length(QPDFObjectHandle filter) {
  auto run_length = [](QPDFObjectHandle f) { return filter_name(f) == "/RunLengthDecode"; };
  if (run_length(filter)) return true;
  for (int i = 0; filter.isArray() && i < filter.getArrayNItems(); ++i)
    if (run_length(filter.getArrayItem(i))) return true;
  return false;
}

// One stage's output, held for the next stage within the content budget.
class Collect : public Pipeline {
 public:
  Collect(std::size_t limit, Clock::time_point deadline)
      : Pipeline("collect", nullptr), limit_(limit), deadline_(deadline) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - out_.size() || Clock::now() > deadline_) throw OverBudget{};
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string take() { return std::move(out_); }

 private:
  std::size_t limit_;
  Clock::time_point deadline_;
  std::string out_;
};

// What the text extractor will do with one decoded stream: its bytes, the XObjects its `Do`
// operators paint (by resource name, with their counts) and its longest hex string (a Unicode
// map's longest replacement text). Strings, comments and inline image data are skipped as the
// interpreter skips them, so a `Do` cannot hide in them.
struct StreamScan {
  std::size_t bytes = 0;
  std::size_t glyphs = 0;  // bytes of the strings it shows (a font's code may take two)
  std::map<std::string, std::size_t> uses;
  std::size_t longest_hex = 0;
};

class Scanner : public Pipeline {
 public:
  Scanner(std::size_t limit, Clock::time_point deadline)
      : Pipeline("scan", nullptr), limit_(limit), deadline_(deadline) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - scan_.bytes) throw OverBudget{};
    if (Clock::now() > deadline_) throw OverBudget{};
    scan_.bytes += len;
    for (size_t i = 0; i < len; ++i) {
      // Blanks and the letters of operators and numbers, outside strings, the most of any
      // content, as step() takes them.
      if (state_ == State::Normal) {
        const std::uint8_t k = kClasses[data[i]];
        if (k == kSpace) {
          end_token();
          continue;
        }
        if (k == kRegular) {
          if (token_size_ < kTokenRoom) token_[token_size_++] = static_cast<char>(data[i]);
          continue;
        }
      }
      step(data[i]);
    }
  }
  void finish() override { end_token(); }
  StreamScan take() {
    end_token();
    flush_uses();
    return std::move(scan_);
  }

 private:
  enum class State { Normal, AfterLess, String, Hex, Comment, InlineData };
  enum Class : std::uint8_t { kRegular, kSpace, kDelimiter };
  static constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) t[c] = kSpace;
    for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = kDelimiter;
    return t;
  }();
  static constexpr std::size_t kTokenRoom = 128;

  std::string_view token() const { return {token_, token_size_}; }
  void flush_uses() {
    if (run_count_) scan_.uses[run_name_] += run_count_;
    run_count_ = 0;
  }
  void end_token() {
    if (token_size_ == 0) return;
    const std::string_view t = token();
    if (t[0] == '/') {
      last_name_.assign(t);
    } else if (t == "Do" && !last_name_.empty()) {
      // Runs of the same name are counted before they go into the map.
      if (run_count_ && run_name_ != last_name_) flush_uses();
      if (!run_count_) run_name_ = last_name_;
      ++run_count_;
    } else if (t == "ID") {
      state_ = State::InlineData;
      tail_ = 0;
    }
    token_size_ = 0;
  }
  void step(unsigned char c) {
    switch (state_) {
      case State::Normal:
        break;
      case State::Comment:
        if (c == '\n' || c == '\r') state_ = State::Normal;
        return;
      case State::String:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++depth_;
        } else if (c == ')' && --depth_ == 0) {
          state_ = State::Normal;
          return;
        }
        ++scan_.glyphs;
        return;
      case State::AfterLess:
        if (c == '<') {
          state_ = State::Normal;
          return;
        }
        state_ = State::Hex;
        hex_ = 0;
        [[fallthrough]];
      case State::Hex:
        if (c == '>') {
          scan_.longest_hex = std::max(scan_.longest_hex, hex_);
          scan_.glyphs += hex_ / 2;
          state_ = State::Normal;
        } else if (kClasses[c] != kSpace) {
          ++hex_;
        }
        return;
      case State::InlineData:
        // The data runs to "EI" standing alone: the last four bytes, one per byte of tail_.
        tail_ = (tail_ << 8) | c;
        if (kClasses[(tail_ >> 24) & 0xFF] == kSpace && ((tail_ >> 8) & 0xFFFF) == 0x4549 &&
            kClasses[c] != kRegular)
          state_ = State::Normal;
        return;
    }
    if (kClasses[c] == kRegular) {
      if (token_size_ < kTokenRoom) token_[token_size_++] = static_cast<char>(c);
      return;
    }
    end_token();
    if (state_ == State::InlineData) return;
    switch (c) {
      case '(':
        state_ = State::String;
        depth_ = 1;
        break;
      case '<':
        state_ = State::AfterLess;
        break;
      case '%':
        state_ = State::Comment;
        break;
      case '/':
        token_[0] = '/';
        token_size_ = 1;
        break;
      default:
        break;
    }
  }

  std::size_t limit_;
  Clock::time_point deadline_;
  StreamScan scan_;
  State state_ = State::Normal;
  char token_[kTokenRoom];
  std::size_t token_size_ = 0;
  std::string last_name_, run_name_;
  std::size_t run_count_ = 0;
  std::uint32_t tail_ = 0;
  std::size_t depth_ = 0, hex_ = 0;
  bool escaped_ = false;
};

// The work of reading a PDF's text, counted before the extractor does it: the bytes the
// interpreter goes through and the characters it shows (a page's content, and a form's content
// again each time a content paints it, to any depth), the characters times the longest text a
// font's Unicode map gives one code. The extractor holds every character of a page at once, so
// the characters are held to the text budget. Past either budget it throws OverBudget.
class ContentWalk {
 public:
  ContentWalk(const PdfBudget& budget, Clock::time_point deadline)
      : bytes_budget_(budget.content_bytes), text_budget_(budget.text_bytes), deadline_(deadline) {}

  void page(QPDFObjectHandle page) {
    if (Clock::now() > deadline_) throw OverBudget{};
    QPDFObjectHandle resources = inherited_resources(page);
    fonts(resources);
    QPDFObjectHandle c = page.getKey("/Contents");
    // Summed apart and then taken into the total: add() weighs a sum against the total besides.
    Cost cost;
    if (c.isStream()) {
      add(cost, content_cost(c, resources, 0));
    } else if (c.isArray()) {
      for (int i = 0; i < c.getArrayNItems(); ++i)
        if (c.getArrayItem(i).isStream()) add(cost, content_cost(c.getArrayItem(i), resources, 0));
    }
    // The extractor draws each annotation's normal appearance with the page.
    QPDFObjectHandle annots = page.getKey("/Annots");
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      QPDFObjectHandle ap =
          annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle::newNull();
      QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
      if (normal.isStream()) {
        add(cost, form_cost(normal, 1, false));
      } else if (normal.isDictionary()) {
        // One stream per appearance state; which one is shown is the annotation's to say.
        for (const auto& state : normal.getKeys())
          if (normal.getKey(state).isStream())
            add(cost, form_cost(normal.getKey(state), 1, false));
      }
    }
    total_.bytes += cost.bytes;
    total_.glyphs += cost.glyphs;
  }

 private:
  static constexpr int kMaxDepth = 16;

  struct Cost {
    std::size_t bytes = 0, glyphs = 0;
  };

  static QPDFObjectHandle inherited_resources(QPDFObjectHandle node) {
    for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
      auto r = node.getKey("/Resources");
      if (r.isDictionary()) return r;
      node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
  }
  // Adds `times` × `more` to `sum` (with the work already counted), or throws past a budget.
  void add(Cost& sum, Cost more, std::size_t times = 1) {
    const std::size_t bytes_left = bytes_budget_ - std::min(bytes_budget_, total_.bytes + sum.bytes);
    const std::size_t glyph_budget = text_budget_ / expansion_;
    const std::size_t glyphs_left =
        glyph_budget - std::min(glyph_budget, total_.glyphs + sum.glyphs);
    if ((more.bytes && times > bytes_left / more.bytes) ||
        (more.glyphs && times > glyphs_left / more.glyphs))
      throw OverBudget{};
    sum.bytes += times * more.bytes;
    sum.glyphs += times * more.glyphs;
  }
  // A stream shown by many pages is decoded once; its cost counts for each.
  const StreamScan& scan(QPDFObjectHandle stream) {
    const QPDFObjGen id = stream.getObjGen();
    if (stream.isIndirect())
      if (auto known = scans_.find(id); known != scans_.end()) return known->second;
    Scanner scanner(bytes_budget_, deadline_);
    // Every filter the text extractor applies to content, run-length included; what is not
    // decoded here is refused rather than counted by its encoded size.
    bool decoded = false;
    Gather gather(&scanner);
    if (has_run_length(stream.getDict().getKey("/Filter"))) {
      by_stages(stream, &gather);
    } else if (!stream.pipeStreamData(&gather, &decoded, 0, qpdf_dl_specialized, true) ||
               !decoded) {
      throw Undecodable{};
    }
    if (!stream.isIndirect()) return direct_ = scanner.take();
    return scans_.emplace(id, scanner.take()).first->second;
  }
  // A stream with run-length data decoded one filter at a time, each stage's output held within
  // the content budget: the object reader applies the others, the run-length data is decoded
  // here (up to its end-of-data mark, as the extractor reads it).
  void by_stages(QPDFObjectHandle stream, Pipeline* to) {
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle filters = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
    if (filters.isName()) {
      filters = QPDFObjectHandle::newArray({filters});
      if (!parms.isNull()) parms = QPDFObjectHandle::newArray({parms});
    }
    const int n = filters.getArrayNItems();
    if (!parms.isNull() && !(parms.isArray() && parms.getArrayNItems() == n))
      throw Undecodable{};
    Collect raw(std::numeric_limits<std::size_t>::max(), deadline_);
    if (!stream.pipeStreamData(&raw, nullptr, 0, qpdf_dl_none, true)) throw Undecodable{};
    std::string data = raw.take();
    for (int i = 0; i < n; ++i) {
      Collect next(bytes_budget_, deadline_);
      Pipeline* out = i + 1 == n ? to : &next;
      QPDFObjectHandle filter = filters.getArrayItem(i);
      if (filter_name(filter) == "/RunLengthDecode") {
        RunLength run_length(out);
        run_length.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        run_length.finish();
      } else {
        QPDFObjectHandle stage = QPDFObjectHandle::newStream(stream.getOwningQPDF());
        stage.replaceStreamData(data, filter,
                                parms.isNull() ? QPDFObjectHandle::newNull() : parms.getArrayItem(i));
        bool decoded = false;
        if (!stage.pipeStreamData(out, &decoded, 0, qpdf_dl_specialized, true) || !decoded)
          throw Undecodable{};
      }
      if (i + 1 < n) data = next.take();
    }
  }
  // A font's Unicode map may give one code a text of many characters.
  void fonts(QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return;
    QPDFObjectHandle dict = resources.getKey("/Font");
    if (!dict.isDictionary()) return;
    for (const auto& key : dict.getKeys()) {
      QPDFObjectHandle map = dict.getKey(key).isDictionary()
                                 ? dict.getKey(key).getKey("/ToUnicode")
                                 : QPDFObjectHandle::newNull();
      if (!map.isStream() || !maps_.insert(map.getObjGen()).second) continue;
      const std::size_t units = scan(map).longest_hex / 4;
      expansion_ = std::max<std::size_t>(expansion_, std::max<std::size_t>(units, 1));
      // The characters counted so far, against the narrower budget.
      if (total_.glyphs > text_budget_ / expansion_) throw OverBudget{};
    }
  }
  Cost content_cost(QPDFObjectHandle stream, QPDFObjectHandle resources, int depth) {
    if (depth > kMaxDepth) throw OverBudget{};
    const StreamScan& s = scan(stream);
    Cost cost;
    add(cost, {s.bytes, s.glyphs});
    QPDFObjectHandle xobjects =
        resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    for (const auto& [name, count] : s.uses) {
      if (!xobjects.isDictionary() || !xobjects.hasKey(name)) continue;
      add(cost, form_cost(xobjects.getKey(name), depth + 1), count);
    }
    return cost;
  }
  // A form's cost is counted once and added for each use; a form that paints itself is
  // refused (its cost has no bound). An annotation's appearance is drawn as a form whatever its
  // dictionary says.
  Cost form_cost(QPDFObjectHandle form, int depth, bool named_form = true) {
    if (!form.isStream()) return {};
    QPDFObjectHandle subtype = form.getDict().getKey("/Subtype");
    if (named_form && (!subtype.isName() || subtype.getName() != "/Form")) return {};
    const QPDFObjGen id = form.getObjGen();
    if (auto known = forms_.find(id); known != forms_.end()) {
      if (!known->second) throw OverBudget{};
      return *known->second;
    }
    forms_[id] = std::nullopt;
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    fonts(resources);
    const Cost cost = content_cost(form, resources, depth);
    forms_[id] = cost;
    return cost;
  }

  std::size_t bytes_budget_, text_budget_;
  Clock::time_point deadline_;
  Cost total_;
  std::size_t expansion_ = 1;
  std::set<QPDFObjGen> maps_;
  std::map<QPDFObjGen, std::optional<Cost>> forms_;
  std::map<QPDFObjGen, StreamScan> scans_;
  StreamScan direct_;
};

// Refuses a PDF whose content would not decode within the budget, and one whose cost cannot be
// counted: the object reader cannot load it, or cannot decode a stream the extractor would.
core::Status check_content(std::string_view pdf, const PdfBudget& budget,
                           Clock::time_point deadline) {
  try {
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("receipt.pdf", pdf.data(), pdf.size());
    ContentWalk walk(budget, deadline);
    for (const auto& page : doc.getAllPages()) walk.page(page);
  } catch (const OverBudget&) {
    return core::fail(pdf_too_large(budget));
  } catch (const Undecodable&) {
    return core::fail(pdf_unreadable());
  } catch (const std::exception& e) {
    pdf_log()->debug("PDF refused, its objects cannot be read: {}", e.what());
    return core::fail(pdf_unreadable());
  }
  return {};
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
  if (!images) return std::nullopt;
  // A stream that only says it is a JPEG image is not sent.
  std::erase_if(*images, [](const std::string& image) {
    return receipt_format(image) != ReceiptFormat::Jpeg;
  });
  if (images->empty()) return std::nullopt;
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
  auto read = json::parse_bounded<nlohmann::json>(*answer, kServiceAnswerBounds);
  if (!read) return std::nullopt;
  nlohmann::json& json = *read;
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

PdfBudget& pdf_budget() {
  static PdfBudget budget;
  return budget;
}

core::Result<std::optional<PdfText>> read_pdf(std::string_view pdf, std::string_view base_url) {
  const PdfBudget budget = pdf_budget();
  const auto deadline = Clock::now() + budget.time;
  // The content is decoded once without being kept before the extractor holds any of it.
  KORVANTA_CHECK(check_content(pdf, budget, deadline));
  KORVANTA_TRY(text, detail::text_layer(pdf, budget, deadline));
  if (text && core::trim(*text).size() >= 40) return PdfText{std::move(*text), "pdf"};
  return read_pdf_images(pdf, base_url);
}

}  // namespace korvanta::ocr::engine
