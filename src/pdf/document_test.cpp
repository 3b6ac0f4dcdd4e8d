/*
 * Runs to_win_ansi over a table of inputs: characters with and without a WinAnsi form, and broken
 * UTF-8, where each rejected byte yields its own "?".
 */
#include "pdf/document.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvanta::pdf {
namespace {

TEST(PdfText, ConvertsToWinAnsi) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"}, {"café", "caf\xE9"}, {"€ 5", "\x80 5"}, {"—", "\x97"},
      {"Ω", "?"},     {"\xC3", "?"},       {"\xFFx", "?x"},   {"\xE2\x82x", "??x"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(to_win_ansi(in), want) << in;
}

}  // namespace
}  // namespace korvanta::pdf
