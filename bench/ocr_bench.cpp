// Receipt OCR: receipts per second through POST /api/v1/ocr/extract with the tesseract engine
// (ten rendered receipt images, keep-alive, 1 and 2 clients) against the tesseract command line
// on the same images in the same run; the parse of a 40-line receipt with the relation match
// against 1000 relations; Jaro-Winkler calls per second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "audit/audit_log.h"
#include "ocr/matching.h"
#include "ocr/parser.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One page of receipt lines in Helvetica.
std::string receipt_pdf(int n) {
  const std::vector<std::string> lines{"Bakkerij De Molen " + std::to_string(n),
                                       "Datum 12-03-2024", "Brood " + std::to_string(n) + ",00",
                                       "BTW 9% 0,83", "Totaal " + std::to_string(n + 1) + ",50"};
  std::string content = "BT /F1 16 Tf 20 130 Td 24 TL";
  for (const auto& l : lines) content += " (" + l + ") '";
  content += " ET";
  const std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 150]/Resources<</Font<</F1 4 0 R>>>>"
      "/Contents 5 0 R>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"};
  std::string out = "%PDF-1.4\n";
  for (std::size_t i = 0; i < objects.size(); ++i)
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  return out + "trailer\n<</Root 1 0 R>>\n%%EOF\n";
}

// Ten receipt images (PNG, 150 dpi) in the directory.
std::vector<fs::path> render_receipts(const fs::path& dir) {
  std::vector<fs::path> out;
  for (int i = 0; i < 10; ++i) {
    const fs::path pdf = dir / ("r" + std::to_string(i) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << receipt_pdf(10 + i);
    const fs::path base = dir / ("r" + std::to_string(i));
    const std::string cmd = "pdftoppm -r 150 -png -singlefile " + pdf.string() + " " +
                            base.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("pdftoppm failed");
    out.push_back(base.string() + ".png");
  }
  return out;
}

// The command line on one image, output to a file as the server's run does.
void tesseract_cli(const fs::path& image, const fs::path& out) {
  std::vector<std::string> args{"tesseract", image.string(), out.string(), "-l", "nld+eng"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "tesseract", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start tesseract");
  int status = 0;
  waitpid(pid, &status, 0);
}

void BM_ExtractTesseract(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  // As the README advises for a busy machine; the command line gets the same.
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  testing::TempDir dir;
  const auto images = render_receipts(dir.path());
  testing::TestServer server;
  const auto admin = server.login(server.add_user("bench", "default", "Admin"));
  server.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
              "('default', 'ocr_enabled', 'true'), ('default', 'ocr_engine', 'tesseract')");
  std::vector<std::string> requests;
  for (const auto& image : images) {
    const std::string body = "--b\r\ncontent-disposition: form-data; name=\"file\"; filename=\"" +
                             image.filename().string() + "\"\r\n\r\n" + read_file(image) +
                             "\r\n--b--\r\n";
    requests.push_back("POST /api/v1/ocr/extract HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                       admin.session_id +
                       "\r\ncontent-type: multipart/form-data; boundary=b\r\ncontent-length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  std::vector<std::unique_ptr<testing::RawClient>> conns;
  for (int i = 0; i < clients; ++i)
    conns.push_back(std::make_unique<testing::RawClient>(server.port()));
  std::atomic<int> failures{0};
  Clock::duration api{}, cli{};
  std::size_t limiter_room = 20;  // the action limiter allows 20 per caller in 5 minutes
  for (auto _ : state) {
    auto run = [&](auto&& one) {
      std::vector<std::thread> threads;
      const auto start = Clock::now();
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
          for (std::size_t k = c; k < images.size(); k += clients) one(c, k);
        });
      for (auto& t : threads) t.join();
      return Clock::now() - start;
    };
    if (limiter_room < images.size()) {
      state.SkipWithError("the action limiter's allowance is used up");
      break;
    }
    limiter_room -= images.size();
    api += run([&](int c, std::size_t k) {
      auto r = conns[c]->request(requests[k]);
      if (r.status != 200 || r.body.find("\"source\":\"tesseract\"") == std::string::npos)
        ++failures;
    });
    audit::flush_deferred();
    cli += run([&](int c, std::size_t k) {
      tesseract_cli(images[k], dir.path() / ("out-" + std::to_string(c)));
    });
  }
  if (failures) state.SkipWithError("an extraction failed");
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(images.size());
  state.counters["api_per_s"] = n / seconds(api);
  state.counters["cli_per_s"] = n / seconds(cli);
  state.counters["api_to_cli"] = seconds(cli) / seconds(api);
}
// Two iterations each: the limiter allows 20 extractions per caller in 5 minutes.
BENCHMARK(BM_ExtractTesseract)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 40-line receipt parsed and matched against 1000 relations, as the extraction does.
void BM_ParseAndMatch(benchmark::State& state) {
  std::string text = "Bakkerij Het Zonnetje\nKerkstraat 12, Utrecht\nDatum 12-03-2024 10:31\n";
  for (int i = 0; i < 32; ++i) text += "Artikel nummer " + std::to_string(i) + "   2,50\n";
  text += "Subtotaal 80,00\nBTW 9% 7,20\nBTW 21% 0,00\nTotaal 87,20\nPin 87,20\n";
  std::vector<ocr::RelationName> relations;
  for (int i = 0; i < 1000; ++i)
    relations.push_back({"R" + std::to_string(i), "Leverancier " + std::to_string(i) + " BV"});
  relations[700].name = "Bakkerij Het Zonnetje";
  for (auto _ : state) {
    auto parsed = ocr::parser::parse_receipt(text);
    auto by_name = ocr::match_relation_by_name(*parsed.supplier_guess, relations);
    auto in_text = ocr::match_relation_in_text(parsed.raw_text, relations);
    if (!by_name || by_name->relation_id != "R700") state.SkipWithError("no match");
    benchmark::DoNotOptimize(in_text);
  }
}
BENCHMARK(BM_ParseAndMatch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_JaroWinkler(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ocr::jaro_winkler("bakkerijhetzonnetje", "bakkerijzonnetjebv"));
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JaroWinkler)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
