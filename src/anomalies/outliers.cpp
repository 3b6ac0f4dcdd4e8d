#include "anomalies/outliers.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/text.h"

namespace korvanta::anomalies {

// Named rather than anonymous: the scan's state, declared in the header, holds these.
namespace outlier_scan {

// 12 reference amounts make a band; 8 reference bookings make an account's VAT habit known;
// bookings more than 10 days apart are not duplicates of each other.
constexpr std::size_t kBandMinimum = 12;
constexpr std::int64_t kUsesMinimum = 8;
constexpr std::int64_t kMaxDaysApart = 10;

using Combination = std::vector<std::string>;

struct RelationEntry {
  std::string relation_id;
  core::Decimal total;
  std::optional<std::string> reference;  // of the first line that has one
};

// What the passes need of one booking, gathered from its lines.
struct Booking {
  std::int64_t id = 0;
  bool open = false;
  core::Date date;
  std::vector<std::string> accounts;  // of its profit-and-loss lines, distinct, first-seen order
  Combination vat;                    // accounts of its VAT lines, distinct, sorted
  std::vector<RelationEntry> relations;
};

struct OpenLine {
  std::int64_t transaction_id;
  std::string account_id;
  core::Decimal amount;
};

template <class T>
void add_distinct(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace outlier_scan

using namespace outlier_scan;

struct OutlierScan::State {
  std::unordered_map<std::string, std::vector<core::Decimal>> reference_amounts;
  std::vector<OpenLine> open_lines;
  std::vector<Booking> bookings;
  std::unordered_map<std::int64_t, std::size_t> booking_index;
  std::map<std::pair<std::string, std::string>, std::set<std::int64_t>> invoice_groups;

  Booking& booking(const AnomalyLine& line, bool open) {
    auto [it, made] = booking_index.try_emplace(line.transaction_id, bookings.size());
    if (made) bookings.push_back(Booking{line.transaction_id, open, line.date, {}, {}, {}});
    return bookings[it->second];
  }

  void amount_outliers(std::vector<AnomalyFinding>& out) const;
  void combinations(std::vector<AnomalyFinding>& out) const;
  void duplicate_invoices(std::vector<AnomalyFinding>& out,
                          std::unordered_set<std::int64_t>& reported) const;
  void possible_duplicates(std::vector<AnomalyFinding>& out,
                           const std::unordered_set<std::int64_t>& invoice_reported) const;
};

OutlierScan::OutlierScan() : s_(std::make_unique<State>()) {}
OutlierScan::~OutlierScan() = default;
OutlierScan::OutlierScan(OutlierScan&&) noexcept = default;
OutlierScan& OutlierScan::operator=(OutlierScan&&) noexcept = default;

std::string_view type_name(const AnomalyFinding& finding) { return kTypeNames[finding.index()]; }

std::int64_t transaction_of(const AnomalyFinding& finding) {
  return std::visit([](const auto& f) { return f.transaction_id; }, finding);
}

core::Decimal median(std::span<const core::Decimal> sorted) {
  if (sorted.empty()) return core::Decimal();
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  // The quotient keeps the sum's scale and adds only the digits the halving needs.
  return (sorted[mid - 1] + sorted[mid]) / core::Decimal(2);
}

std::vector<core::Decimal> abs_deviations(std::span<const core::Decimal> values,
                                          const core::Decimal& m) {
  std::vector<core::Decimal> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back((v - m).abs());
  return out;
}

std::optional<std::string> normalise_invoice_ref(const std::optional<std::string>& ref) {
  if (!ref) return std::nullopt;
  std::string trimmed = core::trim(*ref);
  if (trimmed.empty()) return std::nullopt;
  return core::to_lower(trimmed);
}

void OutlierScan::add(const AnomalyLine& line, bool open) {
  State& s = *s_;
  Booking& b = s.booking(line, open);
  const auto reference = normalise_invoice_ref(line.invoice_ref);
  if (line.relation_id && reference)
    s.invoice_groups[{*line.relation_id, *reference}].insert(line.transaction_id);
  switch (line.kind) {
    case LineKind::ProfitLoss: {
      if (open)
        s.open_lines.push_back({line.transaction_id, line.account_id, line.amount});
      else
        s.reference_amounts[line.account_id].push_back(line.amount);
      add_distinct(b.accounts, line.account_id);
      if (!line.relation_id) break;
      auto entry = std::find_if(b.relations.begin(), b.relations.end(),
                                [&](const auto& e) { return e.relation_id == *line.relation_id; });
      if (entry == b.relations.end()) {
        b.relations.push_back({*line.relation_id, line.amount, reference});
      } else {
        entry->total += line.amount;
        if (!entry->reference) entry->reference = reference;
      }
      break;
    }
    case LineKind::Vat: {
      auto at = std::lower_bound(b.vat.begin(), b.vat.end(), line.account_id);
      if (at == b.vat.end() || *at != line.account_id) b.vat.insert(at, line.account_id);
      break;
    }
    case LineKind::Other:
      break;
  }
}

void OutlierScan::State::amount_outliers(std::vector<AnomalyFinding>& out) const {
  struct Band {
    core::Decimal low, high;
  };
  const core::Decimal consistency = *core::Decimal::from_scaled(14826, 4);  // 1.4826
  std::unordered_map<std::string, Band> bands;
  for (const auto& [account, amounts] : reference_amounts) {
    if (amounts.size() < kBandMinimum) continue;
    std::vector<core::Decimal> sorted = amounts;
    std::sort(sorted.begin(), sorted.end());
    const core::Decimal m = median(sorted);
    auto deviations = abs_deviations(sorted, m);
    std::sort(deviations.begin(), deviations.end());
    const core::Decimal mad = median(deviations);
    if (mad.is_zero()) continue;  // every amount alike: no spread to judge by
    const core::Decimal width = mad * consistency * core::Decimal(4);
    bands.emplace(account, Band{m - width, m + width});
  }
  std::set<std::pair<std::int64_t, std::string>> reported;
  for (const auto& line : open_lines) {
    auto band = bands.find(line.account_id);
    if (band == bands.end()) continue;
    if (line.amount >= band->second.low && line.amount <= band->second.high) continue;
    if (!reported.emplace(line.transaction_id, line.account_id).second) continue;
    out.push_back(AmountOutlier{line.transaction_id, line.amount, band->second.low,
                                band->second.high, line.account_id});
  }
}

void OutlierScan::State::combinations(std::vector<AnomalyFinding>& out) const {
  struct History {
    std::int64_t uses = 0;
    std::map<Combination, std::int64_t> counts;
  };
  std::unordered_map<std::string, History> history;
  for (const auto& b : bookings) {
    if (b.open) continue;
    for (const auto& a : b.accounts) {
      auto& h = history[a];
      ++h.uses;
      ++h.counts[b.vat];
    }
  }
  for (const auto& b : bookings) {
    if (!b.open) continue;
    for (const auto& a : b.accounts) {
      auto h = history.find(a);
      if (h == history.end() || h->second.uses < kUsesMinimum) continue;
      if (h->second.counts.contains(b.vat)) continue;
      const auto usual = std::max_element(
          h->second.counts.begin(), h->second.counts.end(),
          [](const auto& x, const auto& y) { return x.second < y.second; });
      out.emplace_back(std::in_place_type<AccountVatCombo>, b.id, a, b.vat, usual->first);
    }
  }
}

void OutlierScan::State::duplicate_invoices(std::vector<AnomalyFinding>& out,
                                            std::unordered_set<std::int64_t>& reported) const {
  auto is_open = [&](std::int64_t id) {
    auto at = booking_index.find(id);
    return at != booking_index.end() && bookings[at->second].open;
  };
  for (const auto& [key, ids] : invoice_groups) {
    if (ids.size() < 2) continue;
    const std::int64_t first = *ids.begin(), second = *std::next(ids.begin());
    for (std::int64_t t : ids) {
      if (!is_open(t) || reported.contains(t)) continue;
      reported.insert(t);
      out.push_back(DuplicateInvoice{t, t == first ? second : first, key.first, key.second});
    }
  }
}

void OutlierScan::State::possible_duplicates(
    std::vector<AnomalyFinding>& out, const std::unordered_set<std::int64_t>& invoice_reported) const {
  struct Entry {
    const Booking* booking;
    const RelationEntry* relation;
  };
  // Totals compare by value: 10.5 and 10.50 share a group.
  std::map<std::pair<std::string, std::string>, std::vector<Entry>> groups;
  for (const auto& b : bookings)
    for (const auto& r : b.relations)
      if (!r.total.is_zero())
        groups[{r.relation_id, r.total.normalized().to_string()}].push_back({&b, &r});
  std::unordered_set<std::int64_t> reported;
  auto try_subject = [&](const Entry& subject, const Entry& partner, std::int64_t days) {
    const std::int64_t t = subject.booking->id;
    if (!subject.booking->open || invoice_reported.contains(t) || reported.contains(t)) return;
    reported.insert(t);
    out.push_back(PossibleDuplicate{t, subject.relation->total, partner.booking->id, days,
                                    subject.relation->relation_id});
  };
  for (auto& [key, entries] : groups) {
    if (entries.size() < 2) continue;
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
      return std::pair(x.booking->date, x.booking->id) < std::pair(y.booking->date, y.booking->id);
    });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (std::size_t j = i + 1; j < entries.size(); ++j) {
        const std::int64_t days = entries[j].booking->date.days_since_epoch() -
                                  entries[i].booking->date.days_since_epoch();
        if (days > kMaxDaysApart) break;  // ordered by date: every later entry is further away
        if (entries[i].relation->reference && entries[j].relation->reference) continue;
        try_subject(entries[i], entries[j], days);
        try_subject(entries[j], entries[i], days);
      }
    }
  }
}

std::vector<AnomalyFinding> OutlierScan::finish() {
  std::vector<AnomalyFinding> out;
  s_->amount_outliers(out);
  s_->combinations(out);
  std::unordered_set<std::int64_t> invoice_reported;
  s_->duplicate_invoices(out, invoice_reported);
  s_->possible_duplicates(out, invoice_reported);
  return out;
}

std::vector<AnomalyFinding> detect_outliers(std::span<const AnomalyLine> lines,
                                            const std::unordered_set<std::int64_t>& open) {
  OutlierScan scan;
  for (const auto& line : lines) scan.add(line, open.contains(line.transaction_id));
  return scan.finish();
}

}  // namespace korvanta::anomalies
