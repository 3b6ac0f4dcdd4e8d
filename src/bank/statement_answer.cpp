/*
 * Writes a statement file as JSON in pieces of about 64 KiB. The stream first cuts the file's
 * outer text around its emptied statement list; each call of next then resumes from the stored
 * indexes and writes a statement's opening text, its entries and its closing text. The cutting is
 * done by text_around_list, which needs the list to be empty in the text it gets.
 */
#include "bank/statement_answer.h"

#include <memory>
#include <utility>

#include "core/assert.h"
#include "json/json.h"

namespace korvanta::bank {
namespace {

// A piece of the answer is sent once it holds this much.
constexpr std::size_t kPieceBytes = 64 * 1024;

class StatementStream final : public http::BodyStream {
 public:
  explicit StatementStream(BankStatementFile file) : file_(std::move(file)) {
    std::vector<BankStatement> statements;
    // The list is taken out while the file is turned into text, so that the text holds
    // "statements":[] and no entry is written yet; it is put back afterwards.
    statements.swap(file_.statements);
    std::tie(head_, file_tail_) = text_around_list(json::to_text(file_), "statements");
    file_.statements.swap(statements);
  }

  Step next(std::string& out) override {
    out = std::move(head_);
    // A moved-from string has no specified content, so it is cleared to make later pieces start
    // empty.
    head_.clear();
    auto& statements = file_.statements;
    // The size is tested between items, so an entry is never split and a piece can exceed the
    // limit by its last item.
    while (out.size() < kPieceBytes) {
      if (statement_ == statements.size()) {
        out += file_tail_;
        return Step::Done;
      }
      BankStatement& s = statements[statement_];
      if (!in_statement_) {
        if (statement_ > 0) out += ',';
        std::vector<BankEntry> entries;
        entries.swap(s.entries);
        auto [before, after] = text_around_list(json::to_text(s), "entries");
        s.entries.swap(entries);
        out += before;
        statement_tail_ = std::move(after);
        in_statement_ = true;
        entry_ = 0;
      }
      if (entry_ < s.entries.size()) {
        if (entry_ > 0) out += ',';
        out += json::to_text(s.entries[entry_]);
        s.entries[entry_] = BankEntry{};  // written: its texts are let go
        ++entry_;
        continue;
      }
      out += statement_tail_;
      std::vector<BankEntry>().swap(s.entries);
      in_statement_ = false;
      ++statement_;
    }
    return Step::More;
  }

 private:
  BankStatementFile file_;
  std::string head_, file_tail_, statement_tail_;
  std::size_t statement_ = 0, entry_ = 0;
  bool in_statement_ = false;
};

}  // namespace

std::pair<std::string, std::string> text_around_list(const std::string& text,
                                                     std::string_view member) {
  const std::string mark = "\"" + std::string(member) + "\":[]";
  const auto at = text.rfind(mark);
  KORVANTA_ASSERT(at != std::string::npos, "a record's text lacks its list");
  // The mark ends in "[]", so one less than its length falls between the brackets. For
  // {"entries":[]} the mark starts at 1 and is 12 long: the cut at 12 gives {"entries":[ and ]}.
  const std::size_t cut = at + mark.size() - 1;
  return {text.substr(0, cut), text.substr(cut)};
}

http::Response statement_answer(BankStatementFile file) {
  http::Response r(200);
  r.set_header("content-type", "application/json");
  r.set_stream_body(std::make_shared<StatementStream>(std::move(file)));
  return r;
}

}  // namespace korvanta::bank
