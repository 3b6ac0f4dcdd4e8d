#pragma once
// Reading a written PDF back in tests, through poppler's command-line tools: the words of each
// page with their boxes, and the output of a tool run on a file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace korvanta::pdf::test_reading {

struct Word {
  double x_min, y_min, x_max, y_max;
  std::string text;
};

inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd;
  return out;
}

// The words of every page from poppler's text layer, pages in order.
inline std::vector<std::vector<Word>> page_words(const std::string& pdf_file) {
  std::string html = run("pdftotext -bbox '" + pdf_file + "' -");
  std::vector<std::vector<Word>> pages;
  static const std::regex page_re("<page ");
  static const std::regex word_re(
      R"RE(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>|<page )RE");
  for (std::sregex_iterator it(html.begin(), html.end(), word_re), end; it != end; ++it) {
    const auto& m = *it;
    if (!m[1].matched) {
      pages.emplace_back();
      continue;
    }
    pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return pages;
}

// The word that starts at x_mm on the baseline y_mm (within a quarter of the font size).
inline const Word* word_at(const std::vector<Word>& words, const std::string& text, double x_mm, double y_mm,
                    double size) {
  const double x = x_mm * 2.834646;
  const double baseline_from_top = 841.8898 - y_mm * 2.834646;
  for (const auto& w : words) {
    if (w.text != text || std::abs(w.x_min - x) > 0.5) continue;
    // Helvetica's descender is about a fifth of the size below the baseline.
    if (std::abs(w.y_max - 0.207 * size - baseline_from_top) < 0.25 * size) return &w;
  }
  return nullptr;
}

// The text of each page as pdftotext -layout lays it out.
inline std::vector<std::string> page_texts(const std::string& pdf_file) {
  std::vector<std::string> pages;
  const std::string all = run("pdftotext -layout '" + pdf_file + "' -");
  for (std::size_t start = 0, ff; (ff = all.find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(all.substr(start, ff - start));
  return pages;
}

// How many page dictionaries name the box (MediaBox, CropBox, TrimBox) as the A4 rectangle.
// pdfinfo reports a missing trim or crop box as the media box, so the bytes are read instead.
inline std::ptrdiff_t a4_boxes(const std::string& pdf_bytes, const std::string& box) {
  const std::regex entry("/" + box + R"( \[ 0 0 595\.275\d* 841\.889\d* \])");
  return std::distance(std::sregex_iterator(pdf_bytes.begin(), pdf_bytes.end(), entry),
                       std::sregex_iterator());
}

}  // namespace korvanta::pdf::test_reading
