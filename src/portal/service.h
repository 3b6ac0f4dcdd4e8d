#pragma once
// The client portal (dashboard, the client's bookings and their private flag, receipt uploads
// into the intake queue), the question threads on bookings and the time entries. Each answer
// is the JSON text of its route.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "portal/portal_records.h"
#include "portal/query_records.h"

namespace korvanta::portal {

// ---- client portal

std::string dashboard(db::Executor& ex, std::string_view company_id);
core::Result<std::string> client_transactions(db::Executor& ex, std::string_view company_id,
                                              const PagedFilterQuery& query);
core::Result<std::string> toggle_private(db::Executor& ex, std::string_view company_id,
                                         std::int64_t id);

struct UploadFile {
  std::string filename;
  std::string content_type;
  std::string_view bytes;
};
// The files of one upload request: each becomes one pending message of the company's CLIENT
// folder as it is read, all in one transaction that commit() ends; dropped without commit,
// nothing of the request stays.
class UploadBatch {
 public:
  static core::Result<UploadBatch> open(const db::Pool& pool, std::string company_id,
                                        std::string sender);
  // The new message's id.
  core::Result<std::int64_t> add(const UploadFile& file);
  core::Status commit();

 private:
  UploadBatch(db::Transaction tx, std::string company_id, std::string sender,
              std::int64_t first_uid);
  db::Transaction tx_;
  std::string company_, sender_, received_at_;
  std::int64_t next_uid_;
};

// ---- question threads

// Accountant: a member of a group named Admin, Boekhouder or Api of the company, or of the
// Admin group of company default. A failed read counts as client.
bool is_accountant(db::Executor& ex, std::string_view company_id, std::string_view user_id);
core::Result<std::string> question_messages(db::Executor& ex, std::string_view company_id,
                                            std::int64_t transaction_id);
core::Result<std::string> post_question(db::Pool& pool, std::string_view company_id,
                                        std::int64_t transaction_id, std::string_view user_id,
                                        std::string_view body);
// Not found when the booking has no thread.
core::Result<std::string> resolve_thread(db::Executor& ex, std::string_view company_id,
                                         std::int64_t transaction_id, std::string_view user_id);
core::Result<std::string> reopen_thread(db::Executor& ex, std::string_view company_id,
                                        std::int64_t transaction_id);
core::Result<std::string> question_threads(db::Executor& ex, std::string_view company_id,
                                           std::optional<std::string_view> status);

// ---- time entries

core::Result<std::string> list_time_entries(db::Executor& ex, std::string_view company_id,
                                            const RecapQuery& query);
core::Result<std::string> time_summary(db::Executor& ex, std::string_view company_id,
                                       const RecapQuery& query);
core::Result<std::string> create_time_entry(db::Executor& ex, std::string_view company_id,
                                            std::optional<std::string_view> user_id,
                                            const CreateEntryBody& body);
core::Result<std::string> delete_time_entry(db::Executor& ex, std::string_view company_id,
                                            std::int64_t id);

}  // namespace korvanta::portal
