#include "testing/bookings.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "db/fetch.h"
#include "db/storage_text.h"
#include "journal/booking_table_repository.h"

namespace korvanta::testing {

namespace {

// The value of a statement the seeding cannot do without; a failure ends the test's setup.
template <class T>
T must(core::Result<T> r, const char* what) {
  if (!r)
    throw std::runtime_error(std::string("seeding a booking: ") + what + ": " +
                             db::storage_text(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace

std::int64_t seed_booking(db::Executor& ex, const SeedBooking& b) {
  std::int64_t id = b.id;
  if (id == 0) {
    auto row = must(db::storage_result(ex.fetch_one(
                        "SELECT COALESCE(MAX(id), 0) + 1 AS next_id FROM transactions WHERE "
                        "company_id = ?1",
                        {b.company})),
                    "next id");
    id = must(db::storage_result(row.i64("next_id")), "next id");
  }
  // The year of an ISO date; a date the test made up on purpose ("x") needs the year given.
  const int year = b.fiscal_year ? *b.fiscal_year : std::stoi(b.date.substr(0, 4));
  must(db::storage_result(journal::storage::insert_booking_row(
           ex, {b.company, id, b.journal, b.description, b.period, year, b.date, b.posted,
                b.currency, b.reverses})),
       "transaction");
  int nr = 0;
  for (const auto& l : b.lines)
    must(db::storage_result(journal::storage::insert_booking_line_row(
             ex, {b.company, id, ++nr, l.account, l.doc_ref, l.effective_date.value_or(b.date),
                  l.description, l.amount, l.side, l.relation, l.invoice_ref, l.base_amount})),
         "line");
  return id;
}

std::int64_t seed_booking(const db::Pool& pool, const SeedBooking& booking) {
  auto tx = must(db::storage_result(pool.begin_immediate()), "begin");
  const std::int64_t id = seed_booking(tx, booking);
  must(db::storage_result(tx.commit()), "commit");
  return id;
}

}  // namespace korvanta::testing
