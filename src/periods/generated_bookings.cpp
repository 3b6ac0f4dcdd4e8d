#include "periods/generated_bookings.h"

#include <mutex>

#include <fmt/format.h>

namespace korvanta::periods {

namespace {

// Filled at start-up and read by every close and reopen. A mutex rather than "written once":
// test servers start one after another in one process and wire again.
struct Registry {
  std::mutex mutex;
  BookingStore store;
};

Registry& registry() {
  static Registry r;
  return r;
}

BookingStore store() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.store;
}

core::DomainError unregistered() {
  return core::DomainError::internal("no booking store is registered for the year-end");
}

}  // namespace

std::string closing_description(std::int64_t year) {
  return fmt::format("Year-end closing {} - result to equity", year);
}
std::string opening_description(std::int64_t year) {
  return fmt::format("Opening balance {}", year);
}

void register_booking_store(BookingStore s) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.store = std::move(s);
}

core::Result<std::int64_t> insert_generated_booking(db::Executor& tx,
                                                    const GeneratedBooking& booking) {
  const BookingStore s = store();
  if (!s.insert) return core::fail(unregistered());
  return s.insert(tx, booking);
}

core::Status remove_generated_booking(db::Executor& tx, std::string_view company_id,
                                      std::int64_t id) {
  const BookingStore s = store();
  if (!s.remove) return core::fail(unregistered());
  return s.remove(tx, company_id, id);
}

}  // namespace korvanta::periods
