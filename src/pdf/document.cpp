/*
 * Turns lists of drawing operations into the bytes of a PDF. pdf_text and pdf_line append
 * operations to a page, already converted from millimetres to points, and nothing reaches libharu
 * until write_pdf replays them in the order they were appended. Text stays UTF-8 until that
 * moment, when to_win_ansi converts page texts and to_pdf_doc_encoding the title, both to one byte
 * per character. libharu reports failures through a callback that fills an ErrorState, which
 * write_pdf examines at a few checkpoints instead of testing every return value.
 */
#include "pdf/document.h"

#include <hpdf.h>
#include <iconv.h>

#include <algorithm>

#include <memory>

#include <fmt/format.h>

namespace korvanta::pdf {
namespace {

struct ErrorState {
  HPDF_STATUS error = 0;
  HPDF_STATUS detail = 0;
};

void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* state = static_cast<ErrorState*>(user);
  // The first error is the one kept, so a follow-up failure cannot hide the cause.
  if (state->error == 0) {
    state->error = error;
    state->detail = detail;
  }
}

// The longest string libharu writes; a longer page text is shown in pieces of this size, each
// starting where the one before it ended, and a longer title is cut to it.
constexpr std::size_t kLongestString = 65535;

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Continuation bytes (0x80-0xBF) end up here, as do 0xC0 and 0xC1, which could start only
  // overlong forms, and 0xF5 and up, which would pass 0x10FFFF.
  return 0;
}

// The code point of the well-formed sequence of `len` bytes at s[i], -1 otherwise.
long decode(std::string_view s, std::size_t i, std::size_t len) {
  // Reads s[i + 1] to s[i + len - 1] without a bounds check, so the caller must make sure that the
  // sequence fits. `len` must be 2, 3 or 4.
  auto lead = static_cast<unsigned char>(s[i]);
  long cp = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC, the
    // euro sign.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point that needs `len` bytes, indexed by `len`. It rejects overlong forms: E0 80
  // 80 decodes to 0, below 0x800. Surrogates are refused in the next test.
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

// PDFDocEncoding's own characters, by code point: 0x18-0x1F and 0x80-0x9E, then 0xA0.
struct DocChar {
  long code_point;
  unsigned char byte;
};
constexpr DocChar kDocChars[] = {
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
};

char pdf_doc_byte(long cp) {
  if ((cp >= 0x20 && cp < 0x7F) || cp == '\t' || cp == '\n' || cp == '\r')
    return static_cast<char>(cp);
  // From 0xA1 on the byte equals the code point, as in Latin-1. 0xA0 is left out because that byte
  // is the euro sign here, so a no-break space ends as "?".
  if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<char>(cp);
  for (const auto& d : kDocChars)
    if (d.code_point == cp) return static_cast<char>(d.byte);
  return '?';
}

}  // namespace

std::string to_pdf_doc_encoding(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, since a sequence of one to four bytes yields one byte.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(utf8[i]));
    // The order of the tests matters: decode runs only once the length is known to be valid and to
    // fit in the input.
    long cp = len == 1 ? static_cast<unsigned char>(utf8[i])
              : (len == 0 || i + len > utf8.size()) ? -1
                                                    : decode(utf8, i, len);
    if (cp < 0) {
      out += '?';  // a broken sequence gives up its lead byte only
      ++i;
      continue;
    }
    out += pdf_doc_byte(cp);
    i += len;
  }
  return out;
}

void pdf_text(Page& page, std::string_view text, float size, float x_mm, float y_mm, Font font) {
  // The arguments fill TextOp by position, so they must follow the order of its fields. The text
  // is copied, so the caller's view need not outlive the call.
  page.emplace_back(std::in_place_type<TextOp>, font, size, x_mm * kPointsPerMm, y_mm * kPointsPerMm,
                    std::string(text));
}

void pdf_line(Page& page, float x1_mm, float y1_mm, float x2_mm, float y2_mm) {
  page.emplace_back(std::in_place_type<LineOp>, x1_mm * kPointsPerMm, y1_mm * kPointsPerMm,
                    x2_mm * kPointsPerMm, y2_mm * kPointsPerMm);
}

std::string to_win_ansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned char c : utf8) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  // One character at a time, so that one without a WinAnsi form costs only itself.
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t len = sequence_length(lead);
    if (len == 1) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    if (len == 0 || i + len > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    char in_buf[4];
    std::copy_n(utf8.data() + i, len, in_buf);
    char out_buf[8];
    char* in = in_buf;
    char* o = out_buf;
    std::size_t in_left = len;
    std::size_t out_left = sizeof out_buf;
    // Puts the converter back in its initial state, so that a failed character leaves nothing
    // behind for the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
      out += '?';
      // A broken sequence gives up only its lead byte; the rest is looked at again.
      bool well_formed = true;
      for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) well_formed = false;
      i += well_formed ? len : 1;
      continue;
    }
    out.append(out_buf, static_cast<std::size_t>(o - out_buf));
    i += len;
  }
  iconv_close(cd);
  return out;
}

core::Result<std::string> write_pdf(std::string_view title, float width, float height,
                                    const std::vector<Page>& pages) {
  // Declared before `doc`, and so destroyed after it: the callback holds a pointer to this object
  // for as long as the document lives.
  ErrorState state;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(on_error, &state));
  if (!doc) return core::fail(core::DomainError::internal("cannot create a PDF document"));
  auto failed = [&] { return state.error != 0; };
  auto fault = [&] {
    return core::fail(core::DomainError::internal(
        fmt::format("PDF error {:#06x} ({})", state.error, state.detail)));
  };
  // The cut comes after the conversion, when a character is one byte, so it cannot split one.
  HPDF_SetInfoAttr(doc.get(), HPDF_INFO_TITLE,
                   to_pdf_doc_encoding(title).substr(0, kLongestString).c_str());
  HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
  if (failed()) return fault();
  for (const auto& ops : pages) {
    HPDF_Page page = HPDF_AddPage(doc.get());
    HPDF_Page_SetWidth(page, width);
    HPDF_Page_SetHeight(page, height);
    // libharu writes the media box only; readers that trim or crop find the same rectangle.
    const HPDF_Box box{0, 0, width, height};
    // HPDF_Box_Array_New makes a new array on every pass, because the dictionary takes ownership
    // of the one it is given.
    for (const char* name : {"TrimBox", "CropBox"})
      HPDF_Dict_Add(page, name, HPDF_Box_Array_New(page->mmgr, box));
    for (const auto& op : ops) {
      if (const auto* t = std::get_if<TextOp>(&op)) {
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, t->font == Font::Bold ? bold : regular, t->size);
        const std::string shown = to_win_ansi(t->text);
        HPDF_Page_TextOut(page, t->x, t->y, shown.substr(0, kLongestString).c_str());
        // ShowText continues where the previous piece ended, so no position is computed. A text of
        // 70000 bytes is one TextOut of 65535 and one ShowText of 4465.
        for (std::size_t at = kLongestString; at < shown.size(); at += kLongestString)
          HPDF_Page_ShowText(page, shown.substr(at, kLongestString).c_str());
        HPDF_Page_EndText(page);
      } else {
        const auto& l = std::get<LineOp>(op);
        // Path operators are not allowed inside a text object, which is why each text closes its
        // own with EndText before the next operation.
        HPDF_Page_MoveTo(page, l.x1, l.y1);
        HPDF_Page_LineTo(page, l.x2, l.y2);
        HPDF_Page_Stroke(page);
      }
    }
    // One check per page is enough, as the recorded error stays set until someone looks.
    if (failed()) return fault();
  }
  // Must come before the size is asked for, since this call fills the stream that is read back
  // below.
  HPDF_SaveToStream(doc.get());
  if (failed()) return fault();
  std::string out(HPDF_GetStreamSize(doc.get()), '\0');
  // Goes in as the room in `out` and comes back as the number of bytes read, to which the string
  // is then trimmed.
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
  HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
  if (failed()) return fault();
  out.resize(size);
  return out;
}

}  // namespace korvanta::pdf
