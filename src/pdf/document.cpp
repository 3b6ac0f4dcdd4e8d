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
  if (state->error == 0) {
    state->error = error;
    state->detail = detail;
  }
}

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void pdf_text(Page& page, std::string_view text, float size, float x_mm, float y_mm, Font font) {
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

std::expected<std::string, std::string> write_pdf(std::string_view title, float width, float height,
                                                  const std::vector<Page>& pages) {
  ErrorState state;
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(HPDF_New(on_error, &state));
  if (!doc) return std::unexpected(std::string("cannot create a PDF document"));
  auto failed = [&] { return state.error != 0; };
  auto fault = [&] {
    return std::unexpected(fmt::format("PDF error {:#06x} ({})", state.error, state.detail));
  };
  HPDF_SetInfoAttr(doc.get(), HPDF_INFO_TITLE, to_win_ansi(title).c_str());
  HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
  if (failed()) return fault();
  for (const auto& ops : pages) {
    HPDF_Page page = HPDF_AddPage(doc.get());
    HPDF_Page_SetWidth(page, width);
    HPDF_Page_SetHeight(page, height);
    for (const auto& op : ops) {
      if (const auto* t = std::get_if<TextOp>(&op)) {
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, t->font == Font::Bold ? bold : regular, t->size);
        HPDF_Page_TextOut(page, t->x, t->y, to_win_ansi(t->text).c_str());
        HPDF_Page_EndText(page);
      } else {
        const auto& l = std::get<LineOp>(op);
        HPDF_Page_MoveTo(page, l.x1, l.y1);
        HPDF_Page_LineTo(page, l.x2, l.y2);
        HPDF_Page_Stroke(page);
      }
    }
    if (failed()) return fault();
  }
  HPDF_SaveToStream(doc.get());
  if (failed()) return fault();
  std::string out(HPDF_GetStreamSize(doc.get()), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
  HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
  if (failed()) return fault();
  out.resize(size);
  return out;
}

}  // namespace korvanta::pdf
