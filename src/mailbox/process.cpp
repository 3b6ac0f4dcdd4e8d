#include "mailbox/process.h"

#include <mutex>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "mailbox/repository.h"
#include "ocr/engine.h"
#include "ocr/extract.h"

namespace korvanta::mailbox {

namespace {

// The service on this machine when no company says otherwise.
constexpr std::string_view kDefaultServiceUrl = "http://127.0.0.1:8081";

// The value of the first element of `items` that has a member "parsed"; null when that value
// is null or no element has one.
nlohmann::ordered_json draft_of(const nlohmann::ordered_json& result) {
  auto items = result.find("items");
  if (items == result.end() || !items->is_array()) return nullptr;
  for (const auto& element : *items)
    if (element.is_object())
      if (auto parsed = element.find("parsed"); parsed != element.end()) return *parsed;
  return nullptr;
}

nlohmann::ordered_json member_or(const nlohmann::ordered_json& result, const char* name,
                                 nlohmann::ordered_json fallback) {
  if (!result.is_object()) return fallback;
  auto it = result.find(name);
  return it == result.end() ? fallback : *it;
}

// What an extraction answers while the service cannot be reached, by the engine setting: with
// "pelvo" the service's failure. Otherwise an extraction falls back to the program, which
// processing never runs; when the program is missing as well, both are named as an extraction
// names them.
core::DomainError unreachable_answer(db::Executor& ex, const core::DomainError& e) {
  const ocr::EngineSettings settings = ocr::engine_settings(ex);
  if (settings.engine != "pelvo")
    if (auto probe = ocr::engine::tesseract_version(settings.program); !probe)
      return core::DomainError::validation("error.ocr.no_engine_available|pelvo=" + e.text() +
                                           "&tesseract=" + probe.error().text());
  return core::DomainError::import_error("pelvo failed: " + e.text());
}

// The messages being processed now, by company and id: kept in memory only, as a company's
// running poll is, since a mark that outlived its call would hold the message for good.
class ProcessingMark {
 public:
  ProcessingMark(std::string company, std::int64_t id) : key_(std::move(company), id) {
    std::lock_guard lock(mutex_);
    taken_ = marked_.insert(key_).second;
  }
  ~ProcessingMark() {
    if (!taken_) return;
    std::lock_guard lock(mutex_);
    marked_.erase(key_);
  }
  ProcessingMark(const ProcessingMark&) = delete;
  ProcessingMark& operator=(const ProcessingMark&) = delete;
  bool taken() const { return taken_; }

 private:
  static inline std::mutex mutex_;
  static inline std::set<std::pair<std::string, std::int64_t>> marked_;  // under mutex_
  std::pair<std::string, std::int64_t> key_;
  bool taken_ = false;
};

}  // namespace

core::Result<ProcessOutcome> process_message(db::Executor& ex, std::string_view company_id,
                                             std::int64_t id, const ocr::OcrAsker& asker) {
  // By company: another company's call on the id is answered as a missing message.
  const ProcessingMark mark(std::string(company_id), id);
  if (!mark.taken()) return ProcessRefusal::BeingProcessed;
  KORVANTA_TRY(exists, message_exists(ex, company_id, id));
  if (!exists)
    return core::fail(core::DomainError::not_found("MailboxMessage", std::to_string(id)));
  KORVANTA_TRY(attachments, attachments_of_message(ex, id));

  nlohmann::ordered_json answer;
  answer["status"] = "processed";
  answer["id"] = id;
  if (attachments.empty()) {
    KORVANTA_CHECK(set_status(ex, id, "processed"));
    answer["items"] = nlohmann::ordered_json::array();
    answer["draft"] = nullptr;
    return answer.dump();
  }

  // Held through the service call and the probe; refused, the message stays pending.
  const auto ticket = ocr::start_ocr_work(asker);
  if (!ticket) return ProcessRefusal::OcrBusy;

  const std::string base =
      db::get_setting(ex, company_id, "pelvo_service_url", kDefaultServiceUrl);
  std::vector<ocr::engine::OcrImage> images;
  images.reserve(attachments.size());
  for (auto& a : attachments) images.push_back({std::move(a.filename), std::move(a.bytes)});
  auto batch = ocr::engine::ocr_service_batch(base, images);
  if (!batch) {
    // An attachment that is no receipt (its bytes are no format OCR reads) is the mail's own
    // fault: the message keeps the cause, and it is refused as an upload of it would be. The
    // answer is that refusal whether or not the cause could be stored.
    if (batch.error().is<core::DomainError::Validation>()) {
      (void)set_error(ex, id, batch.error().text());
      return core::fail(batch.error());
    }
    // Anything else is the service's: away, or answering with something that is no reading (a
    // failure status, a body that is no object). Nothing is wrong with the message: it keeps
    // its status, so that it can be processed again once the service is back.
    if (!ocr::engine::service_unreachable(batch.error()))
      core::logger("korvanta::mailbox::process")
          ->warn("The OCR service gave no reading for mailbox message {}: {}", id,
                 batch.error().text());
    return core::fail(unreachable_answer(ex, batch.error()));
  }
  // The batch call has read the answer within the bounds already; read here with the same
  // bounds, an answer past them stays the service's fault and the message pending.
  auto read =
      json::parse_bounded<nlohmann::ordered_json>(*batch, ocr::engine::kServiceAnswerBounds);
  if (!read)
    return core::fail(unreachable_answer(
        ex, core::DomainError::internal("pelvo batch json: " + read.error().text)));
  const nlohmann::ordered_json& result = *read;
  KORVANTA_CHECK(set_status(ex, id, "processed"));
  answer["items"] = member_or(result, "items", nlohmann::ordered_json::array());
  answer["succeeded"] = member_or(result, "succeeded", nullptr);
  answer["failed"] = member_or(result, "failed", nullptr);
  answer["draft"] = result.is_object() ? draft_of(result) : nlohmann::ordered_json(nullptr);
  return answer.dump();
}

}  // namespace korvanta::mailbox
