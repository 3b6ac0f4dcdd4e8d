// Reading a 2 MiB body of booking lines straight into records, against a DOM parse of the same
// bytes by nlohmann::json in the same run. Compare the two bytes_per_second figures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "json/json.h"

namespace bench {

enum class DebitCredit { Debit, Credit };

struct Line {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  korvanta::core::Date effective_date;
  std::string description;
  korvanta::core::Decimal amount;
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
};

// A record with one free JSON member, as integration settings carry them.
struct Settings {
  std::string name;
  nlohmann::ordered_json data;
};

struct Booking {
  std::optional<std::string> company_id;
  std::string journal_id;
  std::string description;
  korvanta::core::Date date;
  std::vector<Line> lines;
};

}  // namespace bench

namespace korvanta::json {
using bench::Booking;
using bench::DebitCredit;
using bench::Line;
template <>
inline constexpr auto schema<DebitCredit> =
    enumeration<DebitCredit>("DebitCredit", "Debit", "Credit");
template <>
inline constexpr auto schema<Line> = record(
    "TransactionLine", req(&Line::line_nr, "line_nr"), req(&Line::account_id, "account_id"),
    opt(&Line::doc_ref, "doc_ref"), req(&Line::effective_date, "effective_date"),
    req(&Line::description, "description"), req(&Line::amount, "amount"),
    req(&Line::debit_credit, "debit_credit"), opt(&Line::relation_id, "relation_id"),
    opt(&Line::invoice_ref, "invoice_ref"));
template <>
inline constexpr auto schema<Booking> = record(
    "Transaction", opt(&Booking::company_id, "company_id"),
    req(&Booking::journal_id, "journal_id"), req(&Booking::description, "description"),
    req(&Booking::date, "date"), req(&Booking::lines, "lines"));
template <>
inline constexpr auto schema<bench::Settings> =
    record("Settings", req(&bench::Settings::name, "name"), req(&bench::Settings::data, "data"));
}  // namespace korvanta::json

namespace {

std::string make_body() {
  std::string body = R"({"company_id":"acme","journal_id":"MEMO","description":"Memoriaal )"
                     R"(maart","date":"2024-03-31","lines":[)";
  for (int i = 0; body.size() < korvanta::json::kBodyLimit - 400; ++i) {
    if (i) body += ",\n";
    body += fmt::format(
        R"({{"line_nr":{},"account_id":"{}","doc_ref":{},"effective_date":"2024-03-{:02}",)"
        R"("description":"Omzet dienstverlening week {} \u00e9","amount":"{}.{:02}",)"
        R"("debit_credit":"{}","relation_id":{},"invoice_ref":null}})",
        i + 1, 8000 + i % 50, i % 3 ? "null" : fmt::format("\"F-{}\"", i), i % 28 + 1, i % 52,
        (i * 7919) % 100000, i % 100, i % 2 ? "Credit" : "Debit",
        i % 4 ? "null" : "\"R-1001\"");
  }
  body += "]}";
  return body;
}

const std::string& body() {
  static const std::string b = make_body();
  return b;
}

void RecordReader(benchmark::State& state) {
  const std::string& b = body();
  for (auto _ : state) {
    auto v = korvanta::json::read_json_body<bench::Booking>("application/json", b);
    if (!v) state.SkipWithError(v.error().text.c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(RecordReader)->Unit(benchmark::kMillisecond);

// A free JSON member holding one object of as many keys as fit in 2 MiB (about 150 000):
// reading it must stay linear in the member count.
const std::string& free_body() {
  static const std::string b = [] {
    std::string body = R"({"name":"wide","data":{)";
    for (int i = 0; body.size() < korvanta::json::kBodyLimit - 64; ++i)
      body += fmt::format(R"({}"k{}":{})", i ? "," : "", i, i);
    return body + "}}";
  }();
  return b;
}

void FreeJsonObject(benchmark::State& state) {
  const std::string& b = free_body();
  for (auto _ : state) {
    auto v = korvanta::json::read_json_body<bench::Settings>("application/json", b);
    if (!v) state.SkipWithError(v.error().text.c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(FreeJsonObject)->Unit(benchmark::kMillisecond);

// The baseline: a DOM parse into sorted maps (the ordered form itself inserts in quadratic time).
void NlohmannFreeJsonObject(benchmark::State& state) {
  const std::string& b = free_body();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(b);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(NlohmannFreeJsonObject)->Unit(benchmark::kMillisecond);

void NlohmannDom(benchmark::State& state) {
  const std::string& b = body();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(b);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}
BENCHMARK(NlohmannDom)->Unit(benchmark::kMillisecond);

void RecordWriter(benchmark::State& state) {
  auto v = korvanta::json::read_json_body<bench::Booking>("application/json", body());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = korvanta::json::to_text(*v);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(RecordWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
