/*
 * Folds booking lines into compact pools and then draws four kinds of findings from them. `add`
 * replaces texts by interner numbers and hangs a booking's accounts and relation totals on a chain
 * of links, so lines need not arrive grouped by booking. Closed bookings supply the history, the
 * amounts and VAT combinations that count as usual; findings are reported for open bookings only.
 * `finish` runs the four passes, and duplicate_invoices has to come before possible_duplicates,
 * which skips the bookings it reported. detect_outliers does the same for lines already in memory.
 */
#include "anomalies/outliers.h"

#include <algorithm>
#include <deque>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "anomalies/scan_tables.h"
#include "core/assert.h"
#include "core/text.h"

namespace korvanta::anomalies {

// Named rather than anonymous: the scan's state, declared in the header, holds these.
namespace outlier_scan {

// 12 reference amounts make a band; 8 reference bookings make an account's VAT habit known;
// bookings more than 10 days apart are not duplicates of each other.
constexpr std::size_t kBandMinimum = 12;
// Counted per booking, not per line: three lines on one account in one booking are a single use.
constexpr std::int64_t kUsesMinimum = 8;
constexpr std::int64_t kMaxDaysApart = 10;

// Ends a chain of links, and stands for "no booking yet" in State::last_booking.
constexpr std::uint32_t kNone = UINT32_MAX;

// Accounts, relations and references are numbers of the interners below. A booking's facts are
// one chain of links in a shared pool, so that its lines need not come one after another: its
// profit-and-loss accounts (distinct, first-seen order), its VAT accounts (distinct, in text
// order among themselves) and an entry per relation of its profit-and-loss lines.
enum Fact : std::uint32_t { kAccount, kVat, kRelation };
// The largest number that fits the 30 bits of Link::value, 1073741823. A larger one would lose its
// top bits, so State::link asserts the limit.
constexpr std::uint32_t kMaxValue = (1u << 30) - 1;
// `next` is an index into State::links, with kNone at the end. The links of many bookings lie
// mixed in that pool, and only the chain tells whose they are.
struct Link {
  std::uint32_t fact : 2;
  std::uint32_t value : 30;  // an account, or the number of a relation entry
  std::uint32_t next;
};

// One per booking and relation. The total is a signed sum: lines of 100 and -100 leave 0, which
// possible_duplicates passes over.
struct RelationEntry {
  std::uint32_t relation;
  bool referenced;  // one of its lines has an invoice reference
  core::Decimal total;
};

// `facts` is the first link of the chain, kNone for a booking without profit-and-loss or VAT
// lines.
struct Booking {
  std::int64_t id = 0;
  std::int32_t day = 0;  // of its date, counted from 1970-01-01
  std::uint32_t facts = kNone;
};

// Kept until `finish`, because an account's band is known only after the last closed line has been
// read.
struct OpenLine {
  std::uint32_t booking, account;
  PackedAmount amount;
};

// A line with a relation and an invoice reference.
struct InvoiceUse {
  // Recorded per line, so a booking can repeat the same use; duplicate_invoices removes the
  // repeats.
  std::uint32_t relation, reference, booking;
};

}  // namespace outlier_scan

using namespace outlier_scan;

// Chunked (deques), so that growing never holds a pool twice over.
struct OutlierScan::State {
  // Each interner numbers on its own: account 5 and relation 5 have nothing to do with each other.
  Interner accounts, relations, references;
  AmountStore amounts;
  // Grows only when a closed line comes in, so it can be shorter than the number of accounts;
  // amount_outliers checks for that.
  std::vector<std::vector<PackedAmount>> reference_amounts;  // per account
  std::deque<OpenLine> open_lines;
  std::deque<Booking> bookings;
  // Parallel to `bookings`; both grow together in booking() and share their index.
  std::vector<bool> open;  // per booking
  IndexTable booking_index;
  std::uint32_t last_booking = kNone;  // the lines of a booking mostly come together
  std::deque<Link> links;
  std::deque<RelationEntry> relation_entries;
  std::deque<InvoiceUse> invoice_uses;

  // Gives the number of the line's booking, adding it when it is new. The first line fixes the
  // booking's date and open flag; later lines do not change them.
  std::uint32_t booking(const AnomalyLine& line, bool is_open) {
    const std::int64_t id = line.transaction_id;
    if (last_booking != kNone && bookings[last_booking].id == id) return last_booking;
    // The table works with booking numbers, so it is handed the means to compare, create and
    // rehash a booking by number.
    last_booking = booking_index.find_or_add(
        mix(static_cast<std::uint64_t>(id)), [&](std::uint32_t b) { return bookings[b].id == id; },
        [&] {
          bookings.push_back(
              Booking{id, static_cast<std::int32_t>(line.date.days_since_epoch()), kNone});
          open.push_back(is_open);
          return static_cast<std::uint32_t>(bookings.size() - 1);
        },
        [&](std::uint32_t b) { return mix(static_cast<std::uint64_t>(bookings[b].id)); });
    return last_booking;
  }

  // Links the fact in before `*at`.
  void link(std::uint32_t* at, Fact fact, std::size_t value) {
    // `at` is either a booking's head or the `next` field of a link. The latter lies inside
    // `links` itself, and writing through it after the push_back is valid only because a deque
    // keeps its elements in place when it grows at the end; a vector would leave it dangling.
    KORVANTA_ASSERT(value <= kMaxValue, "too many accounts or relation entries for one scan");
    links.push_back({fact, static_cast<std::uint32_t>(value), *at});
    *at = static_cast<std::uint32_t>(links.size() - 1);
  }
  // A profit-and-loss account at the end of the chain unless it holds it already.
  void add_account(Booking& b, std::uint32_t account) {
    // Walks over the fields that hold the link numbers rather than over the links, so inserting at
    // the head and further on is one operation.
    std::uint32_t* at = &b.facts;
    for (; *at != kNone; at = &links[*at].next)
      if (links[*at].fact == kAccount && links[*at].value == account) return;
    link(at, kAccount, account);
  }
  // A VAT account before the first of the booking's VAT accounts that comes after it by text.
  void add_vat(Booking& b, std::uint32_t account) {
    // Keeps the VAT accounts sorted so that equal sets give equal vectors in vat_of, whatever the
    // line order: "1510" followed by "1500" is stored as 1500, 1510. Stopping at the first greater
    // text cannot miss a duplicate, since an equal account would have stood before it.
    std::uint32_t* at = &b.facts;
    for (; *at != kNone; at = &links[*at].next) {
      if (links[*at].fact != kVat) continue;
      if (links[*at].value == account) return;
      if (accounts.text(account) < accounts.text(links[*at].value)) break;
    }
    link(at, kVat, account);
  }
  void add_relation(Booking& b, std::uint32_t relation, const core::Decimal& amount,
                    bool referenced) {
    std::uint32_t* at = &b.facts;
    for (; *at != kNone; at = &links[*at].next) {
      if (links[*at].fact != kRelation) continue;
      RelationEntry& entry = relation_entries[links[*at].value];
      if (entry.relation != relation) continue;
      // Further lines of the same relation add to the total, and one line with a reference marks
      // the whole entry as referenced.
      entry.total += amount;
      entry.referenced = entry.referenced || referenced;
      return;
    }
    // The size taken here is the index of the entry pushed next, so the two statements must keep
    // this order.
    link(at, kRelation, relation_entries.size());
    relation_entries.push_back({relation, referenced, amount});
  }
  template <class F>
  void each(std::uint32_t head, Fact fact, const F& f) const {
    for (; head != kNone; head = links[head].next)
      if (links[head].fact == fact) f(std::uint32_t{links[head].value});
  }
  // An empty result is a combination as well: the booking has no VAT account.
  std::vector<std::uint32_t> vat_of(const Booking& b) const {
    std::vector<std::uint32_t> out;
    each(b.facts, kVat, [&](std::uint32_t a) { out.push_back(a); });
    return out;
  }
  std::vector<std::string> account_texts(const std::vector<std::uint32_t>& ids) const {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (auto a : ids) out.emplace_back(accounts.text(a));
    return out;
  }

  void amount_outliers(std::vector<AnomalyFinding>& out);
  void combinations(std::vector<AnomalyFinding>& out) const;
  // Not const, because it sorts and thins out invoice_uses in place.
  void duplicate_invoices(std::vector<AnomalyFinding>& out,
                          std::unordered_set<std::int64_t>& reported);
  void possible_duplicates(std::vector<AnomalyFinding>& out,
                           const std::unordered_set<std::int64_t>& invoice_reported) const;
};

OutlierScan::OutlierScan() : s_(std::make_unique<State>()) {}
// Defined here because destroying the state needs the complete State type.
OutlierScan::~OutlierScan() = default;
// A scan that was moved from has no state left; it can be destroyed or assigned to, but `add` and
// `finish` would dereference null.
OutlierScan::OutlierScan(OutlierScan&&) noexcept = default;
OutlierScan& OutlierScan::operator=(OutlierScan&&) noexcept = default;

// Relies on kTypeNames listing the names in the order of the variant's alternatives.
std::string_view type_name(const AnomalyFinding& finding) { return kTypeNames[finding.index()]; }

std::int64_t transaction_of(const AnomalyFinding& finding) {
  return std::visit([](const auto& f) { return f.transaction_id; }, finding);
}

// Expects ascending input and does not check it. An even count takes the mean of the middle two:
// 10, 20, 40, 50 gives 30. Empty input gives 0.
core::Decimal median(std::span<const core::Decimal> sorted) {
  if (sorted.empty()) return core::Decimal();
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  // The quotient keeps the sum's scale and adds only the digits the halving needs.
  return (sorted[mid - 1] + sorted[mid]) / core::Decimal(2);
}

// Follows the order of the input, not of the distances, so the result has to be sorted before
// median can use it.
std::vector<core::Decimal> abs_deviations(std::span<const core::Decimal> values,
                                          const core::Decimal& m) {
  std::vector<core::Decimal> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back((v - m).abs());
  return out;
}

// Makes " INV-7 " and "inv-7" the same reference. Blank text counts as no reference, or all
// bookings of a relation with a blank one would look like duplicates.
std::optional<std::string> normalise_invoice_ref(const std::optional<std::string>& ref) {
  if (!ref) return std::nullopt;
  std::string trimmed = core::trim(*ref);
  if (trimmed.empty()) return std::nullopt;
  return core::to_lower(trimmed);
}

// `open` has to be the same for all lines of a booking: the amount is filed by the value passed
// here, while the later passes use the one kept from the first line.
void OutlierScan::add(const AnomalyLine& line, bool open) {
  State& s = *s_;
  const std::uint32_t b = s.booking(line, open);
  Booking& booking = s.bookings[b];
  const auto reference = normalise_invoice_ref(line.invoice_ref);
  // Done for lines of every kind, so a reference on a line that is neither profit and loss nor VAT
  // also counts.
  if (line.relation_id && reference)
    s.invoice_uses.push_back({s.relations.id(*line.relation_id), s.references.id(*reference), b});
  switch (line.kind) {
    case LineKind::ProfitLoss: {
      const std::uint32_t account = s.accounts.id(line.account_id);
      if (open) {
        // An open amount is only judged and a closed one only builds the band, so an outlier
        // cannot widen the band it is measured against.
        s.open_lines.push_back({b, account, s.amounts.pack(line.amount)});
      } else {
        // Account numbers are given out by all lines, so a gap is possible: account 7 with three
        // slots present grows the list to eight.
        if (s.reference_amounts.size() <= account) s.reference_amounts.resize(account + 1);
        s.reference_amounts[account].push_back(s.amounts.pack(line.amount));
      }
      s.add_account(booking, account);
      if (line.relation_id)
        s.add_relation(booking, s.relations.id(*line.relation_id), line.amount,
                       reference.has_value());
      break;
    }
    case LineKind::Vat:
      s.add_vat(booking, s.accounts.id(line.account_id));
      break;
    case LineKind::Other:
      break;
  }
}

// Builds a band per account from the closed amounts, the median plus and minus a width based on
// the median absolute deviation, and reports open amounts outside it. Both measures hardly move
// when the history itself contains a few extremes.
void OutlierScan::State::amount_outliers(std::vector<AnomalyFinding>& out) {
  struct Band {
    core::Decimal low, high;
  };
  // The usual factor that makes a median absolute deviation comparable to a standard deviation for
  // normally distributed data. With a median of 100 and a deviation of 5 the width is 5 * 1.4826 *
  // 4 = 29.652, so the band runs from 70.348 to 129.652.
  const core::Decimal consistency = *core::Decimal::from_scaled(14826, 4);  // 1.4826
  std::vector<std::optional<Band>> bands(reference_amounts.size());
  for (std::size_t account = 0; account < reference_amounts.size(); ++account) {
    if (reference_amounts[account].size() < kBandMinimum) continue;
    std::vector<core::Decimal> sorted;
    sorted.reserve(reference_amounts[account].size());
    for (auto a : reference_amounts[account]) sorted.push_back(amounts.unpack(a));
    std::sort(sorted.begin(), sorted.end());
    const core::Decimal m = median(sorted);
    auto deviations = abs_deviations(sorted, m);
    std::sort(deviations.begin(), deviations.end());
    // Already zero when more than half of the amounts are equal: eleven of 50 and one of 900 give
    // eleven deviations of 0 and one of 850, median 0. Such an account gets no band.
    const core::Decimal mad = median(deviations);
    if (mad.is_zero()) continue;  // every amount alike: no spread to judge by
    const core::Decimal width = mad * consistency * core::Decimal(4);
    bands[account] = Band{m - width, m + width};
  }
  std::unordered_set<std::uint64_t> reported;  // booking and account
  for (const auto& line : open_lines) {
    // An account first seen after the last closed line that enlarged the list has a number past
    // the end of `bands`.
    if (line.account >= bands.size() || !bands[line.account]) continue;
    const Band& band = *bands[line.account];
    const core::Decimal amount = amounts.unpack(line.amount);
    // Both bounds belong to the band.
    if (amount >= band.low && amount <= band.high) continue;
    // One finding per booking and account, for the first line outside the band. The key holds the
    // booking in the upper 32 bits and the account in the lower. It is inserted after the band
    // test, so an ordinary line does not use it up.
    if (!reported.insert(std::uint64_t{line.booking} << 32 | line.account).second) continue;
    out.push_back(AmountOutlier{bookings[line.booking].id, amount, band.low, band.high,
                                std::string(accounts.text(line.account))});
  }
}

// Reports an open booking's account when its VAT combination never occurred with that account in
// the closed bookings, and names the most frequent one as usual.
void OutlierScan::State::combinations(std::vector<AnomalyFinding>& out) const {
  // Each booking's VAT combination by number, numbered in the order of the combinations' texts
  // so that an account's counts run in that order and a tie goes to the first of them.
  std::map<std::vector<std::uint32_t>, std::uint32_t> numbered;
  std::vector<std::uint32_t> combination_of;
  combination_of.reserve(bookings.size());
  // A new combination gets the map's size before insertion as its number, so numbers run from 0 in
  // order of first appearance.
  for (const auto& b : bookings)
    combination_of.push_back(
        numbered.try_emplace(vat_of(b), static_cast<std::uint32_t>(numbered.size()))
            .first->second);
  // Points at the keys of `numbered`, which stay in place as long as the map lives.
  std::vector<const std::vector<std::uint32_t>*> combination(numbered.size());
  for (const auto& [accounts_of, number] : numbered) combination[number] = &accounts_of;
  std::vector<std::uint32_t> order(combination.size());
  std::iota(order.begin(), order.end(), 0u);
  // Compares the account texts, because account numbers only reflect which account came first in
  // the scan.
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return std::lexicographical_compare(
        combination[x]->begin(), combination[x]->end(), combination[y]->begin(),
        combination[y]->end(),
        [&](std::uint32_t a, std::uint32_t b) { return accounts.text(a) < accounts.text(b); });
  });
  // The inverse of `order`: with order 2, 0, 1 combination 2 has rank 0, combination 0 rank 1 and
  // combination 1 rank 2.
  std::vector<std::uint32_t> rank(order.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;

  struct History {
    std::int64_t uses = 0;
    std::map<std::uint32_t, std::int64_t> counts;  // by the combination's rank
  };
  std::vector<History> history(accounts.size());
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    // Open bookings are kept out of the history, so a new habit does not vouch for itself.
    if (open[i]) continue;
    each(bookings[i].facts, kAccount, [&](std::uint32_t a) {
      ++history[a].uses;
      ++history[a].counts[rank[combination_of[i]]];
    });
  }
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    const Booking& b = bookings[i];
    if (!open[i]) continue;
    each(b.facts, kAccount, [&](std::uint32_t a) {
      const History& h = history[a];
      // A combination used even once in the history is accepted, however rare it is.
      if (h.uses < kUsesMinimum || h.counts.contains(rank[combination_of[i]])) return;
      // max_element returns the first of equal maxima, and the map runs by rank, so a tie goes to
      // the combination first in text order. The counts are not empty here, since the account has
      // at least kUsesMinimum uses.
      const auto usual =
          std::max_element(h.counts.begin(), h.counts.end(),
                           [](const auto& x, const auto& y) { return x.second < y.second; });
      // `order` turns the rank back into the combination's number.
      out.emplace_back(std::in_place_type<AccountVatCombo>, b.id, std::string(accounts.text(a)),
                       account_texts(*combination[combination_of[i]]),
                       account_texts(*combination[order[usual->first]]));
    });
  }
}

void OutlierScan::State::duplicate_invoices(std::vector<AnomalyFinding>& out,
                                            std::unordered_set<std::int64_t>& reported) {
  // Grouped by relation and reference in the order of their texts, each group's bookings by id.
  const auto relation_rank = relations.ranks(), reference_rank = references.ranks();
  // Uses ranks rather than interner numbers, so the result does not depend on which relation or
  // reference was met first.
  const auto key = [&](const InvoiceUse& u) {
    return std::tuple(relation_rank[u.relation], reference_rank[u.reference],
                      bookings[u.booking].id);
  };
  std::sort(invoice_uses.begin(), invoice_uses.end(),
            [&](const InvoiceUse& x, const InvoiceUse& y) { return key(x) < key(y); });
  // Leaves each booking once per relation and reference; otherwise two lines of one booking would
  // make it a duplicate of itself.
  invoice_uses.erase(std::unique(invoice_uses.begin(), invoice_uses.end(),
                                 [&](const InvoiceUse& x, const InvoiceUse& y) {
                                   return key(x) == key(y);
                                 }),
                     invoice_uses.end());
  for (std::size_t begin = 0, end; begin < invoice_uses.size(); begin = end) {
    const InvoiceUse& head = invoice_uses[begin];
    // Plain numbers are enough here: each text has one number and the sort has put equal ones side
    // by side.
    for (end = begin + 1; end < invoice_uses.size() &&
                          invoice_uses[end].relation == head.relation &&
                          invoice_uses[end].reference == head.reference;
         ++end) {
    }
    if (end - begin < 2) continue;
    // The first booking of a group is paired with the second, the others with the first: for ids
    // 4, 9 and 12 the partners are 9, 4 and 4.
    const std::int64_t first = bookings[head.booking].id,
                       second = bookings[invoice_uses[begin + 1].booking].id;
    for (std::size_t i = begin; i < end; ++i) {
      const Booking& b = bookings[invoice_uses[i].booking];
      // A closed booking can be the partner but is not reported. A booking in several groups is
      // reported for the first one only.
      if (!open[invoice_uses[i].booking] || reported.contains(b.id)) continue;
      reported.insert(b.id);
      out.push_back(DuplicateInvoice{b.id, b.id == first ? second : first,
                                     std::string(relations.text(head.relation)),
                                     std::string(references.text(head.reference))});
    }
  }
}

// Pairs bookings that have the same relation and the same profit-and-loss total for it and lie
// close in time. Each open booking is reported at most once, with the first partner found.
void OutlierScan::State::possible_duplicates(
    std::vector<AnomalyFinding>& out, const std::unordered_set<std::int64_t>& invoice_reported) const {
  struct Entry {
    std::uint32_t relation, total, booking, entry;  // relation and total text: numbers, then ranks
  };
  // Totals compare by value: 10.5 and 10.50 share a group.
  Interner totals;
  std::vector<Entry> entries;
  for (std::uint32_t b = 0; b < bookings.size(); ++b)
    each(bookings[b].facts, kRelation, [&](std::uint32_t e) {
      // Totals of zero would all match each other without meaning the same purchase or sale.
      if (!relation_entries[e].total.is_zero())
        entries.push_back({relation_entries[e].relation,
                           totals.id(relation_entries[e].total.normalized().to_string()), b, e});
    });
  const auto relation_rank = relations.ranks(), total_rank = totals.ranks();
  // From here on the entries hold ranks; the texts and the amount have to come from
  // relation_entries, as try_subject does.
  for (auto& e : entries) {
    e.relation = relation_rank[e.relation];
    e.total = total_rank[e.total];
  }
  // A booking has one entry per relation, so date and id order each group fully.
  std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    return std::tuple(x.relation, x.total, bookings[x.booking].day, bookings[x.booking].id) <
           std::tuple(y.relation, y.total, bookings[y.booking].day, bookings[y.booking].id);
  });
  std::unordered_set<std::int64_t> reported;
  auto try_subject = [&](const Entry& subject, const Entry& partner, std::int64_t days) {
    const Booking& b = bookings[subject.booking];
    // Checked before anything is recorded, so a closed booking still serves as the partner of an
    // open one.
    if (!open[subject.booking] || invoice_reported.contains(b.id) || reported.contains(b.id))
      return;
    reported.insert(b.id);
    const RelationEntry& r = relation_entries[subject.entry];
    out.push_back(PossibleDuplicate{b.id, r.total, bookings[partner.booking].id, days,
                                    std::string(relations.text(r.relation))});
  };
  for (std::size_t begin = 0, end; begin < entries.size(); begin = end) {
    for (end = begin + 1; end < entries.size() && entries[end].relation == entries[begin].relation &&
                          entries[end].total == entries[begin].total;
         ++end) {
    }
    // Compares each entry with the later ones of its group. For bookings on days 1, 3 and 5 the
    // first is paired with day 3 and the other two with day 1.
    for (std::size_t i = begin; i < end; ++i) {
      for (std::size_t j = i + 1; j < end; ++j) {
        // Not negative, as the group is sorted by day. Exactly 10 days apart still counts.
        const std::int64_t days = std::int64_t{bookings[entries[j].booking].day} -
                                  bookings[entries[i].booking].day;
        if (days > kMaxDaysApart) break;  // ordered by date: every later entry is further away
        // When both carry a reference, the references decide, and that comparison belongs to
        // duplicate_invoices. A pair is of interest here only if at least one side has none.
        if (relation_entries[entries[i].entry].referenced &&
            relation_entries[entries[j].entry].referenced)
          continue;
        // Tried both ways, because either booking may be open; the distance is the same for both.
        try_subject(entries[i], entries[j], days);
        try_subject(entries[j], entries[i], days);
      }
    }
  }
}

// Meant to be called once, after the last line. The findings come out grouped by pass, not by
// booking.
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
  // A booking whose id is not in `open` counts as closed and so becomes part of the history.
  for (const auto& line : lines) scan.add(line, open.contains(line.transaction_id));
  return scan.finish();
}

}  // namespace korvanta::anomalies
