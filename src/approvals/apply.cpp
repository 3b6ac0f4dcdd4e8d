/*
 * Keeps a process-wide table of the callbacks that other areas register and runs them inside the
 * transaction the caller passes in. Registration has to come before the first decision, because an
 * entity type without an applier, or a booking release that was not set, is answered with an
 * error. Callbacks are copied out of the table and run once the mutex is free. While a change is
 * applied, a busy database keeps its storage error, and other savepoint failures become refusal
 * text.
 */
#include "approvals/apply.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace korvanta::approvals {

namespace {

// Filled at start-up; read by every decision. A mutex rather than "written once": test servers
// start one after another in one process and wire again.
struct Registry {
  std::mutex mutex;
  // std::less<> lets find() take a string_view without building a std::string first.
  std::map<std::string, ChangeApplier, std::less<>> appliers;
  BookingRelease release;
};

Registry& registry() {
  static Registry r;
  return r;
}

// An empty function stands for an unregistered type; apply_change tests for it before calling.
ChangeApplier applier_of(std::string_view entity_type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.appliers.find(entity_type);
  return it == r.appliers.end() ? ChangeApplier{} : it->second;
}

}  // namespace

void register_change_applier(std::string entity_type, ChangeApplier applier) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.appliers[std::move(entity_type)] = std::move(applier);
}

void register_booking_release(BookingRelease release) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.release = std::move(release);
}

core::DomainError change_refused(std::string reason) {
  return core::DomainError::internal(std::move(reason));
}

core::Status apply_change(db::Executor& tx, std::string_view company_id,
                          std::string_view entity_type, std::string_view operation,
                          std::optional<std::string_view> entity_id,
                          std::string_view payload_json) {
  const ChangeApplier applier = applier_of(entity_type);
  const bool known_op = operation == "create" || operation == "update" || operation == "delete";
  if (!applier || !known_op)
    return core::fail(
        change_refused(fmt::format("unknown entity/operation: {}/{}", entity_type, operation)));
  // Only presence is tested. A creation may come without an id, and the applier then gets the
  // empty text from value_or below.
  if (operation != "create" && !entity_id) return core::fail(change_refused("missing entity_id"));

  if (auto sp = tx.execute("SAVEPOINT approval_apply"); !sp) {
    // A busy database keeps its code, so that the caller is answered 503 and may try again.
    if (db::is_busy(sp.error())) return core::fail(db::to_storage_error(std::move(sp.error())));
    return core::fail(change_refused(fmt::format("begin: {}", sp.error().text())));
  }
  auto done = applier(tx, company_id, operation, entity_id.value_or(""), payload_json);
  if (done) {
    // When RELEASE fails, `done` becomes that error and control falls through to the rollback,
    // just as after a failed applier.
    if (auto rel = tx.execute("RELEASE approval_apply"); rel)
      return {};
    else if (db::is_busy(rel.error()))
      done = core::fail(db::to_storage_error(std::move(rel.error())));
    else
      done = core::fail(change_refused(fmt::format("commit: {}", rel.error().text())));
  }
  // The failure is answered; the caller's transaction rolls back whatever these leave.
  (void)tx.execute("ROLLBACK TO approval_apply");
  (void)tx.execute("RELEASE approval_apply");
  return done;
}

core::Status step_outcome(std::string_view step, const core::Status& done) {
  if (done) return {};
  if (db::is_busy(done.error())) return done;
  return core::fail(change_refused(fmt::format("{}: {}", step, done.error().text())));
}

core::Status statement_outcome(std::string_view step, const core::Status& done) {
  if (done) return {};
  if (db::is_busy(done.error())) return done;
  // Uses the bare s->text: step "insert ledger" with text "disk full" gives "insert ledger: disk
  // full". Errors of other kinds go through step_outcome.
  if (const auto* s = done.error().get_if<core::DomainError::Storage>())
    return core::fail(change_refused(fmt::format("{}: {}", step, s->text)));
  return step_outcome(step, done);
}

core::Status release_booking(db::Executor& tx, std::string_view company_id,
                             std::int64_t transaction_id) {
  // Copied in a scope of its own: std::mutex is not recursive, so a callback that reached the
  // registry while it was held would lock it twice.
  BookingRelease release;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    release = r.release;
  }
  if (!release)
    return core::fail(core::DomainError::storage("post booking: no booking release registered"));
  return release(tx, company_id, transaction_id);
}

}  // namespace korvanta::approvals
