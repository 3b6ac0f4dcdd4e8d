/*
 * Builds the JSON answers of the portal from the rows of the storage functions, passing the
 * company to the reads and writes of its data. Null columns become an empty text or 0 in some
 * fields and JSON null in others, and clients see that difference. Toggling, resolving, reopening
 * and deleting each make one storage call and report not found when it touched no row. Uploads and
 * new questions run in an immediate transaction, so what they check or number under the write lock
 * still holds when they insert. Counts on the dashboard and in the page of bookings fall back to 0
 * rather than fail the request.
 */
#include "portal/service.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"
#include "db/fetch.h"
#include "journal/booking_table_repository.h"
#include "portal/repository.h"

namespace korvanta::portal {

namespace {

using ojson = nlohmann::ordered_json;

// For fields where the answer must tell "no value" from an empty text; the others use
// `value_or("")`.
ojson or_null(const std::optional<std::string>& t) {
  if (!t) return nullptr;
  return *t;
}

// Drops the error on purpose of the answer: a count that can't be read shows as 0, and the rest of
// the page still arrives.
std::int64_t count_or_zero(core::Result<std::int64_t> n) { return n ? *n : 0; }

// A booking of the portal lists: id, date, journal, text and the private mark.
ojson booking_item(const storage::BookingRow& row) {
  ojson item;
  item["id"] = row.id.value_or(0);
  item["date"] = row.date.value_or("");
  item["journal_id"] = row.journal_id.value_or("");
  item["description"] = row.description.value_or("");
  // Only 1 reads as private; null and other numbers read as not private.
  item["is_private"] = row.is_private.value_or(0) == 1;
  return item;
}

// The time format of questions and threads; uploads use `sql_datetime_utc` instead, so the two
// texts should not be compared with each other.
std::string now_text() { return core::rfc3339_utc(core::now()); }

// Matches the exact lower-case words. No filter, or another text such as "Private", lists all
// bookings and is not an error.
storage::Privacy privacy_of(const std::optional<std::string>& filter) {
  if (filter && *filter == "business") return storage::Privacy::Business;
  if (filter && *filter == "private") return storage::Privacy::Private;
  return storage::Privacy::All;
}

}  // namespace

// ---------------------------------------------------------------- client portal

std::string dashboard(db::Executor& ex, std::string_view company) {
  ojson out;
  out["total_transactions"] =
      count_or_zero(storage::booking_count(ex, company, storage::Privacy::All));
  out["private_transactions"] =
      count_or_zero(storage::booking_count(ex, company, storage::Privacy::Private));
  out["pending_uploads"] = count_or_zero(storage::mailbox_count(ex, company, "pending"));
  out["processed_uploads"] = count_or_zero(storage::mailbox_count(ex, company, "processed"));
  ojson recent = ojson::array();
  // A failed read leaves the array empty, so the key is present in the answer either way.
  if (auto list = storage::recent_bookings(ex, company))
    for (const auto& row : *list) recent.push_back(booking_item(row));
  out["recent_transactions"] = std::move(recent);
  return out.dump();
}

// Works in three steps: read one page of bookings, fetch the debit lines of those bookings and add
// them up per booking, then write the items with their totals. Only a failed read of the page
// fails the request.
core::Result<std::string> client_transactions(db::Executor& ex, std::string_view company,
                                              const PagedFilterQuery& q) {
  std::uint32_t per_page = q.per_page.value_or(50);
  // Out-of-range sizes are pulled in, not refused: 0 becomes 1 and 500 becomes 200.
  per_page = std::clamp<std::uint32_t>(per_page, 1, 200);
  std::uint32_t page = std::max<std::uint32_t>(q.page.value_or(1), 1);
  // Page 3 of 50 starts at offset 100. The page is widened to 64 bits before the product, because
  // page 100,000,000 of 200 gives 19,999,999,800, which 32 bits can't hold.
  const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * per_page;
  const storage::Privacy privacy = privacy_of(q.filter);

  // Counted with the same privacy filter as the page, so that the total fits the listed items. It
  // is the number of bookings, not of rows on this page.
  const std::int64_t total = count_or_zero(storage::booking_count(ex, company, privacy));
  KORVANTA_TRY(page_rows, storage::booking_page(ex, company, privacy,
                                                static_cast<std::int64_t>(per_page), offset));

  // The debit totals of the whole page in one statement, added up as exact decimals.
  std::vector<std::int64_t> ids;
  for (const auto& row : page_rows)
    if (row.id) ids.push_back(*row.id);
  std::map<std::int64_t, core::Decimal> totals;
  // An empty page skips the query, which would have no ids to look for.
  if (!ids.empty()) {
    // If the lines can't be read, the map stays empty and the bookings are listed with a total of
    // 0.
    if (auto lines = storage::debit_lines(ex, company, ids))
      for (const auto& line : *lines) {
        // A line without booking id or amount, or with an amount that doesn't parse, is left out;
        // the booking's other lines still count.
        if (!line.transaction_id || !line.amount) continue;
        auto value = core::Decimal::parse(*line.amount);
        if (!value) continue;
        try {
          totals[*line.transaction_id] += *value;
        } catch (const std::exception&) {
          // An overflowing total is no total; the booking shows 0 as for an unreadable line.
          totals[*line.transaction_id] = core::Decimal();
        }
      }
  }

  // The totals are JSON numbers written from the decimal's own digits, never through a double.
  std::string items = "[";
  // Keeps the order of the page; the map is only looked up by id, so its own order doesn't reach
  // the answer.
  for (const auto& row : page_rows) {
    ojson item = booking_item(row);
    std::string text = item.dump();
    // Takes off the closing brace so that the total can be appended as the last key:
    // `{"id":7,...,"is_private":false}` with a total of 12.5 ends as
    // `"is_private":false,"debit_total":12.5}`. The comma in front of the key relies on
    // `booking_item` never giving an empty object.
    text.pop_back();
    const auto it = totals.find(row.id.value_or(0));
    const std::string total_text = it == totals.end() ? "0" : it->second.to_string();
    // A length above 1 means that an item already follows the opening bracket.
    if (items.size() > 1) items += ',';
    items += text + ",\"debit_total\":" + total_text + "}";
  }
  items += "]";
  return "{\"items\":" + items + ",\"total\":" + std::to_string(total) +
         ",\"page\":" + std::to_string(page) + ",\"per_page\":" + std::to_string(per_page) + "}";
}

core::Result<std::string> toggle_private(db::Executor& ex, std::string_view company,
                                         std::int64_t id) {
  // One statement reads and flips the mark, so two toggles never write the same value.
  KORVANTA_TRY(row, journal::storage::flip_private(ex, company, id));
  // No row came back, so no mark was flipped for this id in this company.
  if (!row) return core::fail(core::DomainError::not_found("Transaction", std::to_string(id)));
  ojson out;
  out["status"] = "ok";
  out["id"] = id;
  // Taken from the row that the flip returned; a separate read could already show another caller's
  // toggle.
  out["is_private"] = row->is_private.value_or(0) == 1;
  return out.dump();
}

// The time is taken once here, so the files of one request share the same `received_at_`.
UploadBatch::UploadBatch(db::Transaction tx, std::string company_id, std::string sender,
                         std::int64_t first_uid)
    : tx_(std::move(tx)),
      company_(std::move(company_id)),
      sender_(std::move(sender)),
      received_at_(core::sql_datetime_utc(core::now())),
      next_uid_(first_uid) {}

core::Result<UploadBatch> UploadBatch::open(const db::Pool& pool, std::string company_id,
                                            std::string sender) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // Drawn under the write lock: later than every CLIENT number of the company, so two uploads
  // in one millisecond never collide.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          core::now().time_since_epoch())
                          .count();
  // Read through the transaction, so no other writer can add a number between this read and the
  // inserts.
  KORVANTA_TRY(highest, storage::highest_client_uid(tx, company_id));
  // Normally the clock wins. With the clock at 1,700,000,000,000 and a highest number of
  // 1,700,000,000,004, the batch starts at 1,700,000,000,005, which also covers a clock that was
  // set back.
  return UploadBatch(std::move(tx), std::move(company_id), std::move(sender),
                     std::max<std::int64_t>(now_ms, highest + 1));
}

// Files of one batch get consecutive numbers in the order they are added: n, n+1, n+2. The number
// is used up even if the insert fails. The record is filled by position, so the values must keep
// the order of its fields.
core::Result<std::int64_t> UploadBatch::add(const UploadFile& f) {
  const std::string subject = "Klant-upload: " + f.filename;
  return storage::insert_upload(tx_, {company_, next_uid_++, sender_, subject, received_at_,
                                      f.filename, f.content_type, f.bytes});
}

core::Status UploadBatch::commit() { return db::storage_result(tx_.commit()); }

// ---------------------------------------------------------------- question threads

bool is_accountant(db::Executor& ex, std::string_view company, std::string_view user) {
  return storage::is_accountant(ex, company, user);
}

core::Result<std::string> question_messages(db::Executor& ex, std::string_view company,
                                            std::int64_t tx) {
  KORVANTA_TRY(messages, storage::questions(ex, company, tx));
  KORVANTA_TRY(thread, storage::thread(ex, company, tx));
  ojson out;
  // Set before the loop so that a booking without questions gives `[]` and not null.
  out["messages"] = ojson::array();
  for (const auto& m : messages) {
    ojson item;
    item["id"] = m.id.value_or(0);
    item["author_user_id"] = m.author_user_id.value_or("");
    item["author_display_name"] = m.author_display_name.value_or("");
    item["author_role"] = m.author_role.value_or("");
    item["body"] = m.body.value_or("");
    item["created_at"] = m.created_at.value_or("");
    out["messages"].push_back(std::move(item));
  }
  // No thread row gives the status "none" and no other keys, so a client must read the status
  // before the times.
  if (thread) {
    out["thread"] = {{"status", thread->status.value_or("")},
                     {"last_message_at", thread->last_message_at.value_or("")},
                     {"last_message_by_role", or_null(thread->last_message_by_role)},
                     {"resolved_at", or_null(thread->resolved_at)}};
  } else {
    out["thread"] = {{"status", "none"}};
  }
  return out.dump();
}

// Takes the pool, not an executor, because it begins its own transaction. The text checks and the
// lookups of name and role come first, which keeps them out of the time the write lock is held.
core::Result<std::string> post_question(db::Pool& pool, std::string_view company,
                                        std::int64_t tx_id, std::string_view user,
                                        std::string_view body) {
  // Trimmed before both checks: a body of spaces counts as empty, and outer spaces don't count
  // toward the limit.
  const std::string text = core::trim(body);
  if (text.empty()) return core::fail(core::DomainError::validation("error.question.empty_body"));
  // `size()` counts bytes, not characters. In UTF-8 an é takes two, so 2000 of them fit and 2001
  // (4002 bytes) are refused.
  if (text.size() > 4000)
    return core::fail(core::DomainError::validation("error.question.too_long"));
  // Without a display name the user id stands in, so the message still shows an author.
  const std::string display = storage::display_name(pool, user).value_or(std::string(user));
  const std::string role = storage::is_accountant(pool, company, user) ? "accountant" : "client";
  // One value for the stored row and the answer, so both show the same time.
  const std::string now = now_text();

  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // Checked inside the transaction that inserts, so the booking can't disappear between the two.
  // The return for a missing booking drops the transaction uncommitted.
  KORVANTA_TRY(exists, storage::booking_exists(tx, company, tx_id));
  if (!exists)
    return core::fail(core::DomainError::not_found("Transaction", std::to_string(tx_id)));
  KORVANTA_TRY(id, storage::insert_question(tx, {company, tx_id, user, display, role, text, now}));
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  ojson out;
  out["status"] = "posted";
  out["id"] = id;
  out["author_role"] = role;
  out["created_at"] = now;
  return out.dump();
}

core::Result<std::string> resolve_thread(db::Executor& ex, std::string_view company,
                                         std::int64_t tx, std::string_view user) {
  const std::string now = now_text();
  KORVANTA_TRY(changed, storage::resolve_thread(ex, company, tx, user, now));
  // The count of changed rows is the only sign of a missing thread; the update itself succeeds
  // with 0 rows.
  if (changed == 0)
    return core::fail(core::DomainError::not_found("QuestionThread", std::to_string(tx)));
  ojson out;
  out["status"] = "resolved";
  out["resolved_at"] = now;
  return out.dump();
}

core::Result<std::string> reopen_thread(db::Executor& ex, std::string_view company,
                                        std::int64_t tx) {
  KORVANTA_TRY(changed, storage::reopen_thread(ex, company, tx));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("QuestionThread", std::to_string(tx)));
  return std::string(R"({"status":"reopened"})");
}

core::Result<std::string> question_threads(db::Executor& ex, std::string_view company,
                                           std::optional<std::string_view> status) {
  // Open threads are the default for an absent status and for a word that isn't known here:
  // "closed" lists the open ones.
  storage::ThreadStatus which = storage::ThreadStatus::Open;
  if (status && *status == "all") which = storage::ThreadStatus::All;
  if (status && *status == "resolved") which = storage::ThreadStatus::Resolved;
  KORVANTA_TRY(list, storage::threads(ex, company, which));
  ojson out;
  out["items"] = ojson::array();
  for (const auto& r : list) {
    ojson item;
    item["transaction_id"] = r.transaction_id.value_or(0);
    item["status"] = r.status.value_or("");
    item["last_message_at"] = r.last_message_at.value_or("");
    // Null here, like the booking's date, text and journal below, stays null in the answer.
    item["last_message_by_role"] = or_null(r.last_message_by_role);
    item["resolved_at"] = or_null(r.resolved_at);
    item["tx_date"] = or_null(r.date);
    item["tx_description"] = or_null(r.description);
    item["journal_id"] = or_null(r.journal_id);
    item["msg_count"] = r.msg_count.value_or(0);
    out["items"].push_back(std::move(item));
  }
  return out.dump();
}

// ---------------------------------------------------------------- time entries

namespace {

// Suggestions that go out with each list of entries. `create_time_entry` doesn't compare against
// them, so other actions are accepted too.
constexpr const char* kRecommendedActions[] = {"intake",       "boekingen",    "controle",
                                               "btw_aangifte", "jaarrekening", "klantgesprek",
                                               "overig"};

}  // namespace

core::Result<std::string> list_time_entries(db::Executor& ex, std::string_view company,
                                            const RecapQuery& q) {
  // Without a limit 100 entries are listed; 0 becomes 1 and 5000 becomes 1000.
  const std::int64_t limit = q.limit ? std::clamp<std::int64_t>(*q.limit, 1, 1000) : 100;
  KORVANTA_TRY(list, storage::time_entries(ex, company, q, limit));
  ojson out;
  out["items"] = ojson::array();
  // Adds up the listed entries only. When the limit cuts the list, this is less than the total of
  // `time_summary`, which passes no limit.
  std::int64_t total = 0;
  for (const auto& r : list) {
    ojson item;
    item["id"] = r.id.value_or(0);
    item["company_id"] = r.company_id.value_or("");
    item["user_id"] = or_null(r.user_id);
    item["user_name"] = or_null(r.user_name);
    item["action"] = r.action.value_or("");
    item["minutes"] = r.minutes.value_or(0);
    item["note"] = or_null(r.note);
    item["entry_date"] = r.entry_date.value_or("");
    item["created_at"] = r.created_at.value_or("");
    total += r.minutes.value_or(0);
    out["items"].push_back(std::move(item));
  }
  out["total_minutes"] = total;
  out["company_id"] = company;
  out["recommended_actions"] = kRecommendedActions;
  return out.dump();
}

core::Result<std::string> time_summary(db::Executor& ex, std::string_view company,
                                       const RecapQuery& q) {
  KORVANTA_TRY(list, storage::minutes_by_action(ex, company, q));
  ojson out;
  out["company_id"] = company;
  // Both branches are wrapped in `ojson` because the conditional needs one common type. The bounds
  // are echoed as they came, null when absent.
  out["from"] = q.from ? ojson(*q.from) : ojson(nullptr);
  out["to"] = q.to ? ojson(*q.to) : ojson(nullptr);
  ojson by_action = ojson::array();
  // Summed from the groups, so the total agrees with the `by_action` list in the same answer.
  std::int64_t total = 0;
  for (const auto& r : list) {
    by_action.push_back({{"action", r.action.value_or("")},
                         {"minutes", r.minutes.value_or(0)},
                         {"entries", r.entries.value_or(0)}});
    total += r.minutes.value_or(0);
  }
  out["total_minutes"] = total;
  out["by_action"] = std::move(by_action);
  return out.dump();
}

// Checks the input in order and reports the first problem only; nothing is stored until all three
// checks pass.
core::Result<std::string> create_time_entry(db::Executor& ex, std::string_view company,
                                            std::optional<std::string_view> user,
                                            const CreateEntryBody& b) {
  const std::string action = core::trim(b.action);
  auto refuse = [](const char* key) { return core::fail(core::DomainError::validation(key)); };
  if (action.empty()) return refuse("error.time_entry.action_required");
  if (b.minutes < 0) return refuse("error.time_entry.negative_minutes");
  // A day has 24 * 60 = 1440 minutes: 1440 passes, 1441 is refused, and 0 is allowed. The bound is
  // per entry, not per day.
  if (b.minutes > 1440) return refuse("error.time_entry.over_24h");
  // The default is the local day, not the UTC one, which can differ around midnight. The answer
  // returns the date, so the caller sees which day was filled in.
  const std::string date = b.entry_date ? *b.entry_date : core::today_local().to_string();
  KORVANTA_TRY(id,
               storage::insert_time_entry(ex, {company, user, action, b.minutes, b.note, date}));
  ojson out;
  out["status"] = "created";
  out["id"] = id;
  out["company_id"] = company;
  out["action"] = action;
  out["minutes"] = b.minutes;
  out["entry_date"] = date;
  return out.dump();
}

core::Result<std::string> delete_time_entry(db::Executor& ex, std::string_view company,
                                            std::int64_t id) {
  KORVANTA_TRY(n, storage::delete_time_entry(ex, company, id));
  if (n == 0) return core::fail(core::DomainError::not_found("TimeEntry", std::to_string(id)));
  // The id is a number and needs no escaping, so the text can be put together by hand.
  return R"({"status":"deleted","id":)" + std::to_string(id) + "}";
}

}  // namespace korvanta::portal
