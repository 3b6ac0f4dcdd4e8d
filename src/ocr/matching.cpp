/*
 * Compares names as sequences of Unicode code points and returns the relation that is most alike,
 * if its score reaches a shared threshold. Both match functions first reduce text to lower-cased
 * letters and digits; one scores a single supplier text, the other the words of the receipt's
 * first lines, taken from receipt_words and name_words at the end. On equal scores the earlier
 * relation stays. normalize_supplier stands apart from the scoring and builds the spaced form that
 * rules are kept in.
 */
#include "ocr/matching.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"
#include "ocr/parser.h"

namespace korvanta::ocr {

namespace {

// Inclusive: a score of exactly 0.75 still matches. best_of applies it once, after the loops have
// compared raw scores.
constexpr double kThreshold = 0.75;

// Ill-formed UTF-8 becomes U+FFFD, so damaged OCR text still has a position to compare instead of
// ending the decoding. The byte count is an upper bound for the reserve.
std::vector<UChar32> code_points(std::string_view s) {
  std::vector<UChar32> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// ASCII is answered without asking ICU. Beyond it, letters and the three Unicode number categories
// count, so the Roman numeral Ⅻ is kept.
bool alphanumeric(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

void append(std::string& out, UChar32 c) {
  char buf[4];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

// Pieces of a text between runs of Unicode white space.
std::vector<std::string> pieces(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (UChar32 c : code_points(s)) {
    if (u_isUWhiteSpace(c)) {
      // A moved-from string has unspecified content; the clear below makes the next piece start
      // empty. Skipping empty pieces lets a run of blanks act as one break.
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      append(cur, c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool has_letter(std::string_view s) {
  for (UChar32 c : code_points(s))
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  return false;
}

// A null best means no relation was scored, as with an empty list or names without letters or
// digits.
std::optional<SupplierMatch> best_of(const RelationName* best, double score) {
  if (!best || score < kThreshold) return std::nullopt;
  return SupplierMatch{best->id, best->name, score};
}

}  // namespace

namespace {

// Jaro-Winkler over code points. Words are short: their match flags live on the stack.
double jaro_winkler_points(std::span<const UChar32> a, std::span<const UChar32> b) {
  // These two answers also keep the divisions by the lengths below from meeting a zero.
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longer = std::max(a.size(), b.size());
  // How far apart equal characters may stand: 2 for the six letters of MARTHA. The test keeps the
  // unsigned subtraction from wrapping when the longer text has one character.
  const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
  constexpr std::size_t kStack = 128;
  bool a_stack[kStack] = {}, b_stack[kStack] = {};
  std::vector<bool> a_heap, b_heap;
  const bool small = a.size() <= kStack && b.size() <= kStack;
  if (!small) {
    a_heap.assign(a.size(), false);
    b_heap.assign(b.size(), false);
  }
  auto a_used = [&](std::size_t i) -> bool { return small ? a_stack[i] : a_heap[i]; };
  auto b_used = [&](std::size_t j) -> bool { return small ? b_stack[j] : b_heap[j]; };
  auto mark = [&](std::size_t i, std::size_t j) {
    if (small) {
      a_stack[i] = b_stack[j] = true;
    } else {
      a_heap[i] = true;
      b_heap[j] = true;
    }
  };
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // A position in b serves one match only, and the leftmost free one within the window is
      // taken.
      if (b_used(j) || a[i] != b[j]) continue;
      mark(i, j);
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // Both sides carry the same number of marks, so the inner search for the next one in b always
  // ends. MARTHA and MARHTA match in 6 places, 2 of them out of order; half of that, 1, gives (1 +
  // 1 + 5/6) / 3 = 0.944.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_used(i)) continue;
    while (!b_used(j)) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                       (m - static_cast<double>(transpositions) / 2.0) / m) /
                      3.0;
  // The bonus for a shared beginning applies only above 0.7 and counts at most 4 characters. MAR
  // adds 0.3 × 0.056 to 0.944, giving 0.961; the result cannot pass 1.
  if (jaro <= 0.7) return jaro;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

using Points = std::vector<UChar32>;

// Each distinct word once: a best score over pairs does not change with repeats, and receipt
// lines repeat their words a lot.
std::vector<Points> points_of(std::vector<std::string> words) {
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::vector<Points> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(code_points(w));
  return out;
}

}  // namespace

double jaro_winkler(std::string_view a_text, std::string_view b_text) {
  const auto a = code_points(a_text), b = code_points(b_text);
  return jaro_winkler_points(a, b);
}

std::string reduce(std::string_view text) {
  std::string out;
  for (UChar32 c : code_points(core::to_lower(text)))
    if (alphanumeric(c)) append(out, c);
  return out;
}

// The supplier must already have gone through reduce, as it is compared as it stands. The best of
// the whole name and its single words counts, so "molen" scores 1 against "Bakkerij De Molen".
double relation_name_score(std::string_view reduced_supplier, std::string_view relation_name) {
  const std::string whole = reduce(relation_name);
  if (whole.empty()) return 0.0;
  double score = jaro_winkler(reduced_supplier, whole);
  for (const auto& piece : pieces(relation_name)) {
    const std::string word = reduce(piece);
    if (word.size() > 2) score = std::max(score, jaro_winkler(reduced_supplier, word));
  }
  return score;
}

std::optional<SupplierMatch> match_relation_by_name(std::string_view supplier,
                                                    std::span<const RelationName> relations) {
  const std::string reduced = reduce(supplier);
  if (reduced.empty()) return std::nullopt;
  const RelationName* best = nullptr;
  double best_score = 0;
  for (const auto& r : relations) {
    const double s = relation_name_score(reduced, r.name);
    // The strict comparison keeps the first relation on a tie, so the order of the list decides.
    if (!best || s > best_score) {
      best = &r;
      best_score = s;
    }
  }
  return best_of(best, best_score);
}

std::optional<SupplierMatch> match_relation_in_text(std::string_view text,
                                                    std::span<const RelationName> relations) {
  const auto words = points_of(parser::receipt_words(text));
  if (words.empty()) return std::nullopt;
  const RelationName* best = nullptr;
  double best_score = 0;
  for (const auto& r : relations) {
    const auto names = points_of(parser::name_words(r.name));
    if (names.empty()) continue;
    double s = 0;
    for (const auto& w : words)
      for (const auto& n : names) s = std::max(s, jaro_winkler_points(w, n));
    if (!best || s > best_score) {
      best = &r;
      best_score = s;
    }
  }
  return best_of(best, best_score);
}

std::string normalize_supplier(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (UChar32 c : code_points(text)) {
    const bool keep = c < 0x80 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                  (c >= 'A' && c <= 'Z'))
                               : alphanumeric(c);
    if (!keep) {
      pending_space = true;
      continue;
    }
    // A break is written only between two kept characters, so breaks at either end vanish and runs
    // shrink to one space.
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    // Only ASCII is lower-cased here, unlike in reduce: "École" keeps its capital. Changing this
    // would make new names differ from patterns already kept.
    append(out, c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return out;
}

}  // namespace korvanta::ocr

namespace korvanta::ocr::parser {

std::vector<std::string> receipt_words(std::string_view text) {
  std::vector<std::string> out;
  auto lines = text_lines(text);
  // Blank lines count towards the 20 too, since text_lines keeps them.
  if (lines.size() > 20) lines.resize(20);
  for (std::string_view line : lines)
    for (const auto& piece : pieces(line)) {
      std::string word = reduce(piece);
      // The size is in bytes, and the letter test drops bare numbers: "2024" goes, "btw21" stays.
      if (word.size() > 2 && has_letter(word)) out.push_back(std::move(word));
    }
  return out;
}

std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> out;
  std::string whole = reduce(name);
  if (whole.empty()) return out;  // no letters or digits: no words at all
  // The whole name goes in whatever its length. A name of one word therefore appears twice, which
  // points_of undoes.
  out.push_back(std::move(whole));
  for (const auto& piece : pieces(name)) {
    std::string word = reduce(piece);
    if (word.size() > 2) out.push_back(std::move(word));
  }
  return out;
}

}  // namespace korvanta::ocr::parser
