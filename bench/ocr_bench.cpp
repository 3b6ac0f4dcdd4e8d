// Receipt OCR: receipts per second through POST /api/v1/ocr/extract with the tesseract engine
// (ten rendered receipt images, keep-alive, 1 and 2 clients) against the tesseract command line
// on the same images in the same run; the parse of a 40-line receipt with the relation match
// against 1000 relations; Jaro-Winkler calls per second; the refusal of hostile receipts (a text
// naming a file of the machine, PDFs whose text layer would take gigabytes or minutes: content
// that inflates, run-length content, annotation appearances, files the object reader cannot
// load, a page that runs long) against a plain refusal of an upload of the same size, and
// against the read of a normal PDF receipt (its text read by the PDF text reader program); and
// other users' GET /auth/me, against the same calls with nothing else going on, on a server of
// 16 request workers: while 80 slow PDFs from four users are refused, while 16 mailbox process
// calls meet an OCR service that never answers, and while one accountant floods the OCR share
// (another accountant's receipts answered 200 meanwhile).

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "http/server.h"
#include "audit/audit_log.h"
#include "ocr/engine.h"
#include "ocr/extract.h"
#include "ocr/matching.h"
#include "ocr/parser.h"
#include "testing/paths.h"
#include "testing/pdf_file.h"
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

using testing::deflated;
using testing::pdf_of;
using testing::pdf_stream;
using testing::repeated;

// `pages` pages showing one deflated content stream, with the form Fm0 as a resource.
std::string pages_pdf(int pages, const std::string& content, const std::string& form = " ") {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(6 + i) + " 0 R ";
  std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) +
          "/Resources<</Font<</F1 4 0 R>>/XObject<</Fm0 5 0 R>>>>/MediaBox[0 0 600 800]>>"};
  objects.push_back(pdf_stream("/Filter/FlateDecode", deflated(content, 9)));
  objects.push_back("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  objects.push_back(pdf_stream("/Type/XObject/Subtype/Form/BBox[0 0 600 800]/Filter/FlateDecode",
                               deflated(form, 9)));
  for (int i = 0; i < pages; ++i) objects.push_back("<</Type/Page/Parent 2 0 R/Contents 3 0 R>>");
  return pdf_of(objects);
}

// One page with its content stream as given, and objects after it (from object 6).
std::string one_page_pdf(const std::string& page_extra, const std::string& content_dict,
                         const std::string& content, const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects{
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</Font<</F1 4 0 R>>>>"
      "/Contents 5 0 R" + page_extra + ">>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", pdf_stream(content_dict, content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf_of(objects);
}

// Run-length content of `bytes` encoded bytes: text operators as literal runs, each followed by
// four runs of 128 blanks (14.6 times as many bytes decoded as encoded).
std::string run_length_content(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    const std::string text = "(Totaal " + std::to_string(i % 1000) + ",10 Brood 10,00) ' ";
    out += static_cast<char>(text.size() - 1) + text;
    for (int r = 0; r < 4; ++r) out += "\x81 ";
  }
  const std::string head = "BT /F1 8 Tf 10 790 Td 9 TL ";
  return static_cast<char>(head.size() - 1) + head + out + "\x80";
}

// One page of 40 000 words spread over it: little content, seconds of the extractor's work.
std::string spread_words_pdf() {
  std::string words = "BT /F1 6 Tf ";
  for (int i = 0; i < 40'000; ++i)
    words += "1 0 0 1 " + std::to_string(i * 37 % 600) + " " + std::to_string(i * 53 % 800) +
             " Tm (W" + std::to_string(i) + ") Tj ";
  return one_page_pdf("", "/Filter/FlateDecode", deflated(words + "ET", 9));
}

// The upload of each form, refused; a plain refusal of the same number of bytes (the first
// byte changed, so no format matches) in the same run; and, apart, a normal PDF receipt read.
struct RefusalForm {
  const char* name;
  std::string bytes;
  bool refused = true;
};

const std::vector<RefusalForm>& refusal_forms() {
  static const std::vector<RefusalForm> forms = [] {
    std::string paths;
    for (int i = 0; i < 20'000; ++i)
      paths += std::to_string(i % 600) + " " + std::to_string(i % 800) + " m " +
               std::to_string(i * 7 % 600) + " " + std::to_string(i * 3 % 800) + " l S\n";
    const std::string line = "(Totaal 12,10 Brood 10,00 BTW 2,10) ' ";
    return std::vector<RefusalForm>{
        {"path_text", "/etc/hostname\n"},
        // About 1 MiB that inflates to 1 GiB of text operators.
        {"inflate_1GiB", pages_pdf(1, "BT /F1 8 Tf 10 10 Td 9 TL " + repeated(line, 1u << 30) +
                                          " ET")},
        {"pages_of_20000_paths", pages_pdf(2000, paths)},
        {"form_painted_1M_times",
         pages_pdf(1, repeated("/Fm0 Do ", 8u << 20),
                   "BT /F1 8 Tf 10 10 Td " + repeated(line, 1024) + " ET")},
        // 1.86 MB stored in deflate as it is, 27 MB of content once run-length decoded.
        {"run_length_1_86MB",
         one_page_pdf("", "/Filter[/FlateDecode/RunLengthDecode]",
                      deflated(run_length_content(1'860'000), 0))},
        {"annotation_appearance_64MiB",
         one_page_pdf("/Annots[6 0 R]", "", " ",
                      {"<</Type/Annot/Subtype/Stamp/Rect[0 0 600 800]/AP<</N 7 0 R>>>>",
                       pdf_stream("/Type/XObject/Subtype/Form/BBox[0 0 600 800]"
                                  "/Resources<</Font<</F1 4 0 R>>>>/Filter/FlateDecode",
                                  deflated("BT /F1 8 Tf 10 10 Td 9 TL " +
                                               repeated(line, 64u << 20) + " ET",
                                           9))})},
        {"no_catalogue_inflate_64MiB",
         [&] {
           std::string pdf =
               pages_pdf(1, "BT /F1 8 Tf 10 10 Td 9 TL " + repeated(line, 64u << 20) + " ET");
           pdf.replace(pdf.find("/Root 1 0 R"), 11, "");
           return pdf;
         }()},
        // Bounded by the budget's 5 seconds, not by the counter: the extractor's work on
        // words spread over a page grows with their square.
        {"one_page_of_40000_spread_words", spread_words_pdf()},
        // Run-length data that decodes to stored deflate data of 9 MiB of blanks.
        {"run_length_then_deflate",
         [] {
           const std::string stored =
               deflated("BT (x) Tj ET" + std::string(9u << 20, ' '), 0);
           const std::string blanks(128, ' ');
           std::string rle;
           for (std::size_t i = 0; i < stored.size();) {
             if (stored.compare(i, 128, blanks) == 0) {
               rle += "\x81 ";
               i += 128;
             } else {
               rle += '\0';
               rle += stored[i++];
             }
           }
           return one_page_pdf("", "/Filter[/RunLengthDecode/FlateDecode]", rle + "\x80");
         }()},
        {"normal_receipt", receipt_pdf(12), false},
    };
  }();
  return forms;
}

void BM_OcrRefusal(benchmark::State& state) {
  const auto& form = refusal_forms()[static_cast<std::size_t>(state.range(0))];
  // The server runs inside this binary: its PDF text reader is the one the build made.
  ocr::engine::pdf_reader_program() = testing::binary_dir() / ocr::engine::kPdfReaderName;
  testing::TestServer server;
  server.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
              "('default', 'ocr_enabled', 'true'), ('default', 'ocr_engine', 'tesseract'), "
              "('default', 'pelvo_service_url', 'http://127.0.0.1:1')");
  std::string plain = form.bytes;
  plain[0] = 'X';
  Clock::duration hostile{}, baseline{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto r = ocr::extract(server.pool(), "default", {"bon.pdf", form.bytes});
    hostile += Clock::now() - start;
    if (r.has_value() == form.refused) state.SkipWithError("answered otherwise than expected");
    start = Clock::now();
    auto p = ocr::extract(server.pool(), "default", {"bon.pdf", plain});
    baseline += Clock::now() - start;
    if (p) state.SkipWithError("the plain refusal passed");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["upload_kib"] = static_cast<double>(form.bytes.size()) / 1024.0;
  state.counters["form_ms"] = seconds(hostile) * 1000.0 / n;
  state.counters["plain_refusal_ms"] = seconds(baseline) * 1000.0 / n;
  state.SetLabel(form.name);
}
BENCHMARK(BM_OcrRefusal)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime();

// Other users' requests while OCR work is held: an administrator's GET /auth/me, one call after
// another on a kept connection, first for three seconds alone, then while the load runs. The
// p99 of both phases, in one run, on a server of the product's 16 request workers.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct MeTimes {
  std::vector<double> alone, loaded;
  bool failed = false;
};

class MeCalls {
 public:
  MeCalls(std::uint16_t port, const testing::Caller& admin)
      : client_(port),
        request_("GET /api/v1/auth/me HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                 admin.session_id + "\r\n\r\n") {
    client_.set_receive_timeout(std::chrono::seconds(60));
  }
  void alone(MeTimes& t) {
    for (const auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until;)
      call(t, t.alone);
  }
  void loaded(MeTimes& t, const std::function<bool()>& going) {
    while (going() && !t.failed) call(t, t.loaded);
  }

 private:
  void call(MeTimes& t, std::vector<double>& into) {
    const auto start = Clock::now();
    try {
      if (client_.request(request_).status != 200) t.failed = true;
    } catch (const std::exception&) {
      t.failed = true;
    }
    into.push_back(seconds(Clock::now() - start) * 1000.0);
  }
  testing::RawClient client_;
  std::string request_;
};

void report(benchmark::State& state, const MeTimes& t, const std::string& load) {
  state.counters["me_p99_ms_alone"] = percentile(t.alone, 0.99);
  state.counters["me_p99_ms_with_" + load] = percentile(t.loaded, 0.99);
  state.counters["me_p50_ms_with_" + load] = percentile(t.loaded, 0.50);
  state.counters["p99_ratio"] = percentile(t.loaded, 0.99) / percentile(t.alone, 0.99);
  state.counters["me_calls_with_" + load] = static_cast<double>(t.loaded.size());
}

// One upload of `bytes` to /ocr/extract as `who`, on a new connection.
testing::RawResponse upload(std::uint16_t port, const testing::Caller& who, const std::string& name,
                            const std::string& bytes) {
  const std::string body = "--b\r\ncontent-disposition: form-data; name=\"file\"; filename=\"" +
                           name + "\"\r\n\r\n" + bytes + "\r\n--b--\r\n";
  testing::RawClient c(port);
  c.set_receive_timeout(std::chrono::seconds(120));
  return c.request("POST /api/v1/ocr/extract HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                   who.session_id + "\r\ncontent-type: multipart/form-data; boundary=b\r\n"
                   "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// While four accountants send 20 slow PDFs each at once (all 80 within their limit; each one read
// is refused at the budget's deadline, the rest past the share of the workers at once).
void BM_OthersWhileSlowPdfsAreRefused(benchmark::State& state) {
  ocr::engine::pdf_reader_program() = testing::binary_dir() / ocr::engine::kPdfReaderName;
  testing::TestServer setup;
  setup.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
             "('default', 'ocr_enabled', 'true'), ('default', 'ocr_engine', 'tesseract'), "
             "('default', 'pelvo_service_url', 'http://127.0.0.1:1')");
  const auto admin = setup.login(setup.add_user("chief", "default", "Admin"));
  std::vector<testing::Caller> keepers;
  for (int i = 0; i < 4; ++i)
    keepers.push_back(setup.login(setup.add_user("keeper" + std::to_string(i), "default", "Boekhouder")));
  auto server = testing::start_api_server(setup.state(), app::build_api_router(setup.state()), 16);
  const std::uint16_t port = server->port();
  const std::string pdf = spread_words_pdf();
  MeTimes times;
  std::atomic<int> busy{0}, too_large{0}, other{0};
  for (auto _ : state) {
    MeCalls me(port, admin);
    me.alone(times);
    std::atomic<int> left{80};
    std::vector<std::thread> senders;
    for (int i = 0; i < 80; ++i)
      senders.emplace_back([&, i] {
        try {
          const auto r = upload(port, keepers[static_cast<std::size_t>(i % 4)], "bon.pdf", pdf);
          if (r.status == 503) ++busy;
          else if (r.body.find("error.ocr.pdf_too_large") != std::string::npos) ++too_large;
          else ++other;
        } catch (const std::exception&) {
          ++other;
        }
        --left;
      });
    me.loaded(times, [&] { return left > 0; });
    for (auto& t : senders) t.join();
  }
  testing::stop_api_server(*server);
  if (times.failed || other > 0) state.SkipWithError("an answer other than expected");
  report(state, times, "pdfs");
  state.counters["pdfs_busy_503"] = busy.load();
  state.counters["pdfs_too_large_400"] = too_large.load();
}
// One iteration: the limiter allows each accountant 20 extractions in 5 minutes.
BENCHMARK(BM_OthersWhileSlowPdfsAreRefused)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// While four accountants ask 16 pending mails to be processed at once (four each) against an OCR
// service that takes the connection and never answers: the share's four calls wait on it, the
// other twelve are answered 503 at once; then the service goes and the waiting calls end.
void BM_OthersWhileProcessCallsHang(benchmark::State& state) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(silent, 64) != 0)
    throw std::runtime_error("no silent service");
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  testing::TestServer setup;
  setup.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
             "('default', 'ocr_enabled', 'true'), ('default', 'pelvo_service_url', ?1)",
             {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
  const auto admin = setup.login(setup.add_user("chief", "default", "Admin"));
  std::vector<testing::Caller> keepers;
  for (int i = 0; i < 4; ++i)
    keepers.push_back(setup.login(setup.add_user("keeper" + std::to_string(i), "default", "Boekhouder")));
  std::vector<std::int64_t> messages;
  for (int i = 0; i < 16; ++i) {
    setup.exec("INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at, status, "
               "attachment_count) VALUES ('default', ?1, 'INBOX', '2025-07-01T10:00:00Z', "
               "'pending', 1)", {i + 1});
    messages.push_back(testing::count(setup.pool(), "SELECT MAX(id) FROM mailbox_messages"));
    setup.exec("INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) "
               "VALUES (?1, 'bon.pdf', 'application/pdf', ?2)", {messages.back(), receipt_pdf(12)});
  }
  auto server = testing::start_api_server(setup.state(), app::build_api_router(setup.state()), 16);
  const std::uint16_t port = server->port();
  MeTimes times;
  std::atomic<int> busy{0}, waited{0}, other{0};
  for (auto _ : state) {
    MeCalls me(port, admin);
    me.alone(times);
    std::vector<std::thread> calls;
    for (int i = 0; i < 16; ++i)
      calls.emplace_back([&, i] {
        try {
          testing::RawClient c(port);
          c.set_receive_timeout(std::chrono::seconds(150));
          const auto r = c.request(
              "POST /api/v1/mailbox/messages/" + std::to_string(messages[static_cast<std::size_t>(i)]) +
              "/process HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
              keepers[static_cast<std::size_t>(i % 4)].session_id + "\r\ncontent-length: 0\r\n\r\n");
          // The others wait until the service goes without an answer.
          (r.status == 503 ? busy : r.status == 200 ? other : waited)++;
        } catch (const std::exception&) {
          ++other;
        }
      });
    // Ten seconds of the calls waiting on the service.
    const auto until = Clock::now() + std::chrono::seconds(10);
    me.loaded(times, [&] { return Clock::now() < until; });
    ::shutdown(silent, SHUT_RDWR);
    ::close(silent);  // the waiting calls' connections are reset
    for (auto& t : calls) t.join();
  }
  testing::stop_api_server(*server);
  if (times.failed || other > 0) state.SkipWithError("an answer other than expected");
  report(state, times, "hanging_calls");
  state.counters["process_busy_503"] = busy.load();
  state.counters["process_waited"] = waited.load();
}
BENCHMARK(BM_OthersWhileProcessCallsHang)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// While one accountant floods the share from four threads with receipts that a slow stand-in
// program holds five seconds each (a refused one sent again after 100 ms), another accountant's
// receipt, read at once, every half second: all answered 200 while the flood holds its part.
void BM_OthersWhileOneCallerFloods(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path program = dir.path() / "slow-tesseract";
  std::ofstream(program) << "#!/bin/sh\n"
                            "case \"$1\" in --version) echo 'tesseract 9' >&2; exit 0;; esac\n"
                            "case \"$1\" in *.jpg) sleep 5;; esac\n"
                            "echo 'Totaal 12,10' > \"$2.txt\"\n";
  fs::permissions(program, fs::perms::owner_all);
  testing::TestServer setup;
  setup.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
             "('default', 'ocr_enabled', 'true'), ('default', 'ocr_engine', 'tesseract'), "
             "('default', 'ocr_binary_path', ?1)", {program.string()});
  const auto admin = setup.login(setup.add_user("chief", "default", "Admin"));
  const auto flooder = setup.login(setup.add_user("flood", "default", "Boekhouder"));
  const auto other_user = setup.login(setup.add_user("other", "default", "Boekhouder"));
  auto server = testing::start_api_server(setup.state(), app::build_api_router(setup.state()), 16);
  const std::uint16_t port = server->port();
  using namespace std::string_literals;
  const std::string jpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
  const std::string png =
      "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE"s;
  MeTimes times;
  std::atomic<int> flood_read{0}, flood_busy{0}, theirs_200{0}, theirs_other{0};
  for (auto _ : state) {
    MeCalls me(port, admin);
    me.alone(times);
    std::atomic<bool> going{true};
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
      flood.emplace_back([&] {
        while (going) {
          try {
            const auto r = upload(port, flooder, "bon.jpg", jpeg);
            if (r.status == 200) ++flood_read;
            else if (r.status == 503) ++flood_busy;
            if (r.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          } catch (const std::exception&) {
          }
        }
      });
    std::thread theirs([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood holds its part first
      for (int i = 0; i < 16 && going; ++i) {
        try {
          (upload(port, other_user, "bon.png", png).status == 200 ? theirs_200 : theirs_other)++;
        } catch (const std::exception&) {
          ++theirs_other;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    const auto until = Clock::now() + std::chrono::seconds(10);
    me.loaded(times, [&] { return Clock::now() < until; });
    theirs.join();
    going = false;
    for (auto& t : flood) t.join();
  }
  testing::stop_api_server(*server);
  if (times.failed) state.SkipWithError("an /auth/me call failed");
  report(state, times, "flood");
  state.counters["flood_read_200"] = flood_read.load();
  state.counters["flood_busy_503"] = flood_busy.load();
  state.counters["others_receipts_200"] = theirs_200.load();
  state.counters["others_receipts_not_200"] = theirs_other.load();
  state.counters["others_all_200"] = theirs_other == 0 && theirs_200 > 0 ? 1 : 0;
}
// One iteration: the limiter allows the flooder 20 read receipts in 5 minutes.
BENCHMARK(BM_OthersWhileOneCallerFloods)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
