#include "portal/service.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::portal {

namespace {

using ojson = nlohmann::ordered_json;

std::string text_or_empty(const db::Row& row, std::size_t i) {
  auto t = row.text(i);
  return t ? *t : std::string();
}
ojson text_or_null(const db::Row& row, std::size_t i) {
  auto t = row.opt_text(i);
  if (!t || !*t) return nullptr;
  return **t;
}
std::int64_t int_or_zero(const db::Row& row, std::size_t i) {
  auto v = row.i64(i);
  return v ? *v : 0;
}

std::int64_t count_or_zero(const db::Pool& pool, std::string_view sql, db::Params params) {
  db::Pool p = pool;
  auto n = db::fetch_count(p, sql, params);
  return n ? *n : 0;
}

// A booking of the portal lists: id, date, journal, text and the private mark.
ojson booking_item(const db::Row& row) {
  ojson item;
  item["id"] = int_or_zero(row, 0);
  item["date"] = text_or_empty(row, 1);
  item["journal_id"] = text_or_empty(row, 2);
  item["description"] = text_or_empty(row, 3);
  item["is_private"] = int_or_zero(row, 4) == 1;
  return item;
}

core::Result<db::Rows> rows(const db::Pool& pool, std::string_view sql, db::Params params) {
  return db::storage_result(db::Pool(pool).fetch_all(sql, params));
}

std::string now_text() { return core::rfc3339_utc(core::now()); }

// Writes the file into the blob the insert reserved, a piece at a time: the request's body is
// the only whole copy of an upload that the server holds.
core::Status write_blob(db::Executor& tx, std::int64_t attachment_id, std::string_view bytes) {
  sqlite3* conn = tx.raw();
  sqlite3_blob* blob = nullptr;
  auto failed = [&] {
    return core::fail(core::DomainError::storage(sqlite3_errmsg(conn)));
  };
  if (sqlite3_blob_open(conn, "main", "mailbox_attachments", "bytes", attachment_id, 1, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return failed();
  }
  constexpr std::size_t kPiece = 1024 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    if (sqlite3_blob_write(blob, bytes.data() + at, static_cast<int>(n), static_cast<int>(at)) !=
        SQLITE_OK) {
      auto error = failed();
      sqlite3_blob_close(blob);
      return error;
    }
  }
  if (sqlite3_blob_close(blob) != SQLITE_OK) return failed();
  return {};
}

}  // namespace

// ---------------------------------------------------------------- client portal

std::string dashboard(const db::Pool& pool, std::string_view company) {
  ojson out;
  out["total_transactions"] =
      count_or_zero(pool, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1", {company});
  out["private_transactions"] = count_or_zero(
      pool, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND is_private = 1",
      {company});
  out["pending_uploads"] = count_or_zero(
      pool,
      "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending' "
      "AND source = 'client_upload'",
      {company});
  out["processed_uploads"] = count_or_zero(
      pool,
      "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'processed' "
      "AND source = 'client_upload'",
      {company});
  ojson recent = ojson::array();
  auto list = pool.fetch_all(
      "SELECT id, date, journal_id, description, is_private FROM transactions "
      "WHERE company_id = ?1 ORDER BY date DESC, id DESC LIMIT 10",
      {company});
  if (list)
    for (const auto& row : *list) recent.push_back(booking_item(row));
  out["recent_transactions"] = std::move(recent);
  return out.dump();
}

core::Result<std::string> client_transactions(const db::Pool& pool, std::string_view company,
                                              const PagedFilterQuery& q) {
  std::uint32_t per_page = q.per_page.value_or(50);
  per_page = std::clamp<std::uint32_t>(per_page, 1, 200);
  std::uint32_t page = std::max<std::uint32_t>(q.page.value_or(1), 1);
  const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * per_page;
  // One of three fixed conditions; the query's text never enters the statement.
  std::string_view condition = "";
  if (q.filter && *q.filter == "business") condition = " AND is_private = 0";
  if (q.filter && *q.filter == "private") condition = " AND is_private = 1";

  const std::int64_t total = count_or_zero(
      pool, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1" + std::string(condition),
      {company});
  KORVANTA_TRY(page_rows,
               rows(pool,
                    "SELECT id, date, journal_id, description, is_private FROM transactions "
                    "WHERE company_id = ?1" +
                        std::string(condition) + " ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3",
                    {company, static_cast<std::int64_t>(per_page), offset}));

  // The debit totals of the whole page in one statement, added up as exact decimals.
  std::vector<std::int64_t> ids;
  for (const auto& row : page_rows)
    if (auto id = row.i64(0)) ids.push_back(*id);
  std::map<std::int64_t, core::Decimal> totals;
  if (!ids.empty()) {
    auto lines = pool.fetch_all(
        "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
        "AND debit_credit = 'Debit' AND transaction_id IN (SELECT value FROM json_each(?2))",
        {company, db::json_array(ids)});
    if (lines)
      for (const auto& line : *lines) {
        auto tx = line.i64(0);
        auto amount = line.text(1);
        if (!tx || !amount) continue;
        auto value = core::Decimal::parse(*amount);
        if (!value) continue;
        try {
          totals[*tx] += *value;
        } catch (const std::exception&) {
          // An overflowing total is no total; the booking shows 0 as for an unreadable line.
          totals[*tx] = core::Decimal();
        }
      }
  }

  // The totals are JSON numbers written from the decimal's own digits, never through a double.
  std::string items = "[";
  for (const auto& row : page_rows) {
    ojson item = booking_item(row);
    std::string text = item.dump();
    text.pop_back();
    const auto it = totals.find(int_or_zero(row, 0));
    const std::string total_text = it == totals.end() ? "0" : it->second.to_string();
    if (items.size() > 1) items += ',';
    items += text + ",\"debit_total\":" + total_text + "}";
  }
  items += "]";
  return "{\"items\":" + items + ",\"total\":" + std::to_string(total) +
         ",\"page\":" + std::to_string(page) + ",\"per_page\":" + std::to_string(per_page) + "}";
}

core::Result<std::string> toggle_private(const db::Pool& pool, std::string_view company,
                                         std::int64_t id) {
  // One statement reads and flips the mark, so two toggles never write the same value.
  KORVANTA_TRY(row, db::storage_result(pool.fetch_optional(
                        "UPDATE transactions SET is_private = 1 - is_private "
                        "WHERE company_id = ?1 AND id = ?2 RETURNING is_private",
                        {company, id})));
  if (!row) return core::fail(core::DomainError::not_found("Transaction", std::to_string(id)));
  ojson out;
  out["status"] = "ok";
  out["id"] = id;
  out["is_private"] = int_or_zero(*row, 0) == 1;
  return out.dump();
}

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
  KORVANTA_TRY(highest, db::fetch_count(tx,
                                        "SELECT COALESCE(MAX(imap_uid), 0) FROM mailbox_messages "
                                        "WHERE company_id = ?1 AND folder = 'CLIENT'",
                                        {company_id}));
  return UploadBatch(std::move(tx), std::move(company_id), std::move(sender),
                     std::max<std::int64_t>(now_ms, highest + 1));
}

core::Result<std::int64_t> UploadBatch::add(const UploadFile& f) {
  KORVANTA_TRY(row, db::storage_result(tx_.fetch_one(
                        "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, "
                        "subject, received_at, attachment_count, status, source) VALUES (?1, "
                        "?2, 'CLIENT', ?3, ?4, ?5, 1, 'pending', 'client_upload') RETURNING id",
                        {company_, next_uid_++, sender_, "Klant-upload: " + f.filename,
                         received_at_})));
  KORVANTA_TRY(id, db::storage_result(row.i64(0)));
  KORVANTA_TRY(file, db::storage_result(tx_.fetch_one(
                         "INSERT INTO mailbox_attachments (message_id, filename, content_type, "
                         "bytes) VALUES (?1, ?2, ?3, zeroblob(?4)) RETURNING id",
                         {id, f.filename, f.content_type,
                          static_cast<std::int64_t>(f.bytes.size())})));
  KORVANTA_TRY(file_id, db::storage_result(file.i64(0)));
  KORVANTA_CHECK(write_blob(tx_, file_id, f.bytes));
  return id;
}

core::Status UploadBatch::commit() { return db::storage_result(tx_.commit()); }

// ---------------------------------------------------------------- question threads

bool is_accountant(const db::Pool& pool, std::string_view company, std::string_view user) {
  auto n = pool.fetch_optional(
      "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id "
      "WHERE ug.user_id = ?1 AND ((g.company_id = ?2 AND g.name IN ('Admin', 'Boekhouder', "
      "'Api')) OR (g.company_id = 'default' AND g.name = 'Admin')) LIMIT 1",
      {user, company});
  return n && *n;
}

core::Result<std::string> question_messages(const db::Pool& pool, std::string_view company,
                                            std::int64_t tx) {
  KORVANTA_TRY(messages, rows(pool,
                              "SELECT id, author_user_id, author_display_name, author_role, body, "
                              "created_at FROM transaction_questions "
                              "WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY id",
                              {company, tx}));
  KORVANTA_TRY(thread, db::storage_result(pool.fetch_optional(
                           "SELECT status, last_message_at, last_message_by_role, resolved_at "
                           "FROM transaction_question_threads "
                           "WHERE company_id = ?1 AND transaction_id = ?2",
                           {company, tx})));
  ojson out;
  out["messages"] = ojson::array();
  for (const auto& m : messages) {
    ojson item;
    item["id"] = int_or_zero(m, 0);
    item["author_user_id"] = text_or_empty(m, 1);
    item["author_display_name"] = text_or_empty(m, 2);
    item["author_role"] = text_or_empty(m, 3);
    item["body"] = text_or_empty(m, 4);
    item["created_at"] = text_or_empty(m, 5);
    out["messages"].push_back(std::move(item));
  }
  if (thread) {
    out["thread"] = {{"status", text_or_empty(*thread, 0)},
                     {"last_message_at", text_or_empty(*thread, 1)},
                     {"last_message_by_role", text_or_null(*thread, 2)},
                     {"resolved_at", text_or_null(*thread, 3)}};
  } else {
    out["thread"] = {{"status", "none"}};
  }
  return out.dump();
}

core::Result<std::string> post_question(const db::Pool& pool, std::string_view company,
                                        std::int64_t tx_id, std::string_view user,
                                        std::string_view body) {
  const std::string text = core::trim(body);
  if (text.empty()) return core::fail(core::DomainError::validation("error.question.empty_body"));
  if (text.size() > 4000)
    return core::fail(core::DomainError::validation("error.question.too_long"));
  std::string display(user);
  if (auto row = pool.fetch_optional("SELECT display_name FROM users WHERE id = ?1", {user});
      row && *row)
    if (auto name = (*row)->text(0)) display = *name;
  const std::string role = is_accountant(pool, company, user) ? "accountant" : "client";
  const std::string now = now_text();

  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(exists, db::fetch_count(tx,
                                       "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 "
                                       "AND id = ?2",
                                       {company, tx_id}));
  if (exists == 0)
    return core::fail(core::DomainError::not_found("Transaction", std::to_string(tx_id)));
  KORVANTA_TRY(row, db::storage_result(tx.fetch_one(
                        "INSERT INTO transaction_questions (company_id, transaction_id, "
                        "author_user_id, author_display_name, author_role, body, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
                        {company, tx_id, user, display, role, text, now})));
  KORVANTA_TRY(id, db::storage_result(row.i64(0)));
  KORVANTA_CHECK(db::run(
      tx,
      "INSERT INTO transaction_question_threads (company_id, transaction_id, status, "
      "last_message_at, last_message_by_role, resolved_by, resolved_at) "
      "VALUES (?1, ?2, 'open', ?3, ?4, NULL, NULL) "
      "ON CONFLICT (company_id, transaction_id) DO UPDATE SET status = 'open', "
      "last_message_at = excluded.last_message_at, "
      "last_message_by_role = excluded.last_message_by_role, resolved_by = NULL, "
      "resolved_at = NULL",
      {company, tx_id, now, role}));
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  ojson out;
  out["status"] = "posted";
  out["id"] = id;
  out["author_role"] = role;
  out["created_at"] = now;
  return out.dump();
}

core::Result<std::string> resolve_thread(const db::Pool& pool, std::string_view company,
                                         std::int64_t tx, std::string_view user) {
  const std::string now = now_text();
  KORVANTA_TRY(changed, db::storage_result(db::Pool(pool).execute(
                            "UPDATE transaction_question_threads SET status = 'resolved', "
                            "resolved_by = ?3, resolved_at = ?4 "
                            "WHERE company_id = ?1 AND transaction_id = ?2",
                            {company, tx, user, now})));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("QuestionThread", std::to_string(tx)));
  ojson out;
  out["status"] = "resolved";
  out["resolved_at"] = now;
  return out.dump();
}

core::Result<std::string> reopen_thread(const db::Pool& pool, std::string_view company,
                                        std::int64_t tx) {
  KORVANTA_TRY(changed, db::storage_result(db::Pool(pool).execute(
                            "UPDATE transaction_question_threads SET status = 'open', "
                            "resolved_by = NULL, resolved_at = NULL "
                            "WHERE company_id = ?1 AND transaction_id = ?2",
                            {company, tx})));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("QuestionThread", std::to_string(tx)));
  return std::string(R"({"status":"reopened"})");
}

core::Result<std::string> question_threads(const db::Pool& pool, std::string_view company,
                                           std::optional<std::string_view> status) {
  std::string_view condition = " AND t.status = 'open'";
  if (status && *status == "all") condition = "";
  if (status && *status == "resolved") condition = " AND t.status = 'resolved'";
  KORVANTA_TRY(list, rows(pool,
                          "SELECT t.transaction_id, t.status, t.last_message_at, "
                          "t.last_message_by_role, t.resolved_at, x.date, x.description, "
                          "x.journal_id, (SELECT COUNT(*) FROM transaction_questions q "
                          "WHERE q.company_id = t.company_id AND q.transaction_id = "
                          "t.transaction_id) FROM transaction_question_threads t "
                          "LEFT JOIN transactions x ON x.company_id = t.company_id "
                          "AND x.id = t.transaction_id WHERE t.company_id = ?1" +
                              std::string(condition) +
                              " ORDER BY t.last_message_at DESC LIMIT 100",
                          {company}));
  ojson out;
  out["items"] = ojson::array();
  for (const auto& r : list) {
    ojson item;
    item["transaction_id"] = int_or_zero(r, 0);
    item["status"] = text_or_empty(r, 1);
    item["last_message_at"] = text_or_empty(r, 2);
    item["last_message_by_role"] = text_or_null(r, 3);
    item["resolved_at"] = text_or_null(r, 4);
    item["tx_date"] = text_or_null(r, 5);
    item["tx_description"] = text_or_null(r, 6);
    item["journal_id"] = text_or_null(r, 7);
    item["msg_count"] = int_or_zero(r, 8);
    out["items"].push_back(std::move(item));
  }
  return out.dump();
}

// ---------------------------------------------------------------- time entries

namespace {

constexpr const char* kRecommendedActions[] = {"intake",       "boekingen",    "controle",
                                               "btw_aangifte", "jaarrekening", "klantgesprek",
                                               "overig"};

// The date range (and for the list the action) as appended conditions with their values.
void range(const RecapQuery& q, bool with_action, std::string& sql, std::vector<db::Param>& p) {
  if (q.from) {
    p.emplace_back(*q.from);
    sql += " AND e.entry_date >= ?" + std::to_string(p.size());
  }
  if (q.to) {
    p.emplace_back(*q.to);
    sql += " AND e.entry_date <= ?" + std::to_string(p.size());
  }
  if (with_action && q.action) {
    p.emplace_back(*q.action);
    sql += " AND e.action = ?" + std::to_string(p.size());
  }
}

}  // namespace

core::Result<std::string> list_time_entries(const db::Pool& pool, std::string_view company,
                                            const RecapQuery& q) {
  std::string sql =
      "SELECT e.id, e.company_id, e.user_id, COALESCE(u.display_name, u.username, e.user_id), "
      "e.action, e.minutes, e.note, e.entry_date, e.created_at FROM time_entries e "
      "LEFT JOIN users u ON u.id = e.user_id WHERE e.company_id = ?1";
  std::vector<db::Param> params{db::Param(company)};
  range(q, true, sql, params);
  const std::int64_t limit = q.limit ? std::clamp<std::int64_t>(*q.limit, 1, 1000) : 100;
  sql += " ORDER BY e.entry_date DESC, e.id DESC LIMIT " + std::to_string(limit);
  KORVANTA_TRY(list, db::storage_result(db::Pool(pool).fetch_all(sql, params)));
  ojson out;
  out["items"] = ojson::array();
  std::int64_t total = 0;
  for (const auto& r : list) {
    ojson item;
    item["id"] = int_or_zero(r, 0);
    item["company_id"] = text_or_empty(r, 1);
    item["user_id"] = text_or_null(r, 2);
    item["user_name"] = text_or_null(r, 3);
    item["action"] = text_or_empty(r, 4);
    item["minutes"] = int_or_zero(r, 5);
    item["note"] = text_or_null(r, 6);
    item["entry_date"] = text_or_empty(r, 7);
    item["created_at"] = text_or_empty(r, 8);
    total += int_or_zero(r, 5);
    out["items"].push_back(std::move(item));
  }
  out["total_minutes"] = total;
  out["company_id"] = company;
  out["recommended_actions"] = kRecommendedActions;
  return out.dump();
}

core::Result<std::string> time_summary(const db::Pool& pool, std::string_view company,
                                       const RecapQuery& q) {
  std::string sql =
      "SELECT e.action, SUM(e.minutes), COUNT(*) FROM time_entries e WHERE e.company_id = ?1";
  std::vector<db::Param> params{db::Param(company)};
  range(q, false, sql, params);
  sql += " GROUP BY e.action ORDER BY SUM(e.minutes) DESC";
  KORVANTA_TRY(list, db::storage_result(db::Pool(pool).fetch_all(sql, params)));
  ojson out;
  out["company_id"] = company;
  out["from"] = q.from ? ojson(*q.from) : ojson(nullptr);
  out["to"] = q.to ? ojson(*q.to) : ojson(nullptr);
  ojson by_action = ojson::array();
  std::int64_t total = 0;
  for (const auto& r : list) {
    by_action.push_back(
        {{"action", text_or_empty(r, 0)}, {"minutes", int_or_zero(r, 1)}, {"entries", int_or_zero(r, 2)}});
    total += int_or_zero(r, 1);
  }
  out["total_minutes"] = total;
  out["by_action"] = std::move(by_action);
  return out.dump();
}

core::Result<std::string> create_time_entry(const db::Pool& pool, std::string_view company,
                                            std::optional<std::string_view> user,
                                            const CreateEntryBody& b) {
  const std::string action = core::trim(b.action);
  auto refuse = [](const char* key) { return core::fail(core::DomainError::validation(key)); };
  if (action.empty()) return refuse("error.time_entry.action_required");
  if (b.minutes < 0) return refuse("error.time_entry.negative_minutes");
  if (b.minutes > 1440) return refuse("error.time_entry.over_24h");
  const std::string date = b.entry_date ? *b.entry_date : core::today_local().to_string();
  KORVANTA_TRY(row, db::storage_result(db::Pool(pool).fetch_one(
                        "INSERT INTO time_entries (company_id, user_id, action, minutes, note, "
                        "entry_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                        {company, user ? db::Param(std::string(*user)) : db::Param(std::nullopt),
                         action, b.minutes, b.note, date})));
  KORVANTA_TRY(id, db::storage_result(row.i64(0)));
  ojson out;
  out["status"] = "created";
  out["id"] = id;
  out["company_id"] = company;
  out["action"] = action;
  out["minutes"] = b.minutes;
  out["entry_date"] = date;
  return out.dump();
}

core::Result<std::string> delete_time_entry(const db::Pool& pool, std::string_view company,
                                            std::int64_t id) {
  KORVANTA_TRY(n, db::storage_result(db::Pool(pool).execute(
                      "DELETE FROM time_entries WHERE id = ?1 AND company_id = ?2", {id, company})));
  if (n == 0) return core::fail(core::DomainError::not_found("TimeEntry", std::to_string(id)));
  return R"({"status":"deleted","id":)" + std::to_string(id) + "}";
}

}  // namespace korvanta::portal
