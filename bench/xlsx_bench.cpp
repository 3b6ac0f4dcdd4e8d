// Reading a trial-balance-sized workbook (about 50 000 rows, 2 MiB) with our xlsx reader,
// against python3-openpyxl reading the same file in read-only mode; and the refusal of a zip
// bomb. Peak memory is measured in a child process (ru_maxrss of that process alone).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "imports/saldibalans.h"
#include "xlsx/workbook.h"

// The environment that posix_spawn hands to the Python process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps runs at the same time apart. A forked child gets the path
// already computed and so uses its parent's directory.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("korvanta-xlsx-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Each call overwrites the same script file. The temporary stream is closed at the end of its
// statement, so the script is complete on disk before the interpreter starts.
void python(const std::string& script, const std::string& arg) {
  fs::path file = work_dir() / "script.py";
  std::ofstream(file) << script;
  std::string cmd = "/usr/bin/python3 '" + file.string() + "' '" + arg + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("python failed");
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Made once: a title row, a heading row and 50 000 data rows. Row i = 2 holds "10002 Rekening 2",
// 2.5, -2, the text "2,50" and 5.0, so both real numbers and text with a decimal comma are read.
const fs::path& big_workbook() {
  static const fs::path path = [] {
    fs::path p = work_dir() / "big.xlsx";
    python(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Brugstaat")
ws.append(["Saldibalans boekjaar 2024"])
ws.append(["Rekening", "Saldi interne administratie", "Correctie beginbalans", "VJP's", "Jaarrekening"])
for i in range(50000):
    ws.append(["%d Rekening %d" % (10000 + i, i), i * 1.25, -i, "%d,50" % i, i * 2.5])
wb.save(sys.argv[1])
)PY",
           p.string());
    return p;
  }();
  return path;
}

// A valid small workbook whose sheet is padded with 2^28 spaces (256 MiB) before its closing tag;
// deflate shrinks such a run to a tiny part. The script reads all entries before it opens the same
// path for writing, which empties the file.
const std::string& bomb() {
  static const std::string bytes = [] {
    fs::path p = work_dir() / "bomb.xlsx";
    python(R"PY(
import sys, zipfile, openpyxl
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(sys.argv[1])
with zipfile.ZipFile(sys.argv[1]) as z:
    items = [(n, z.read(n)) for n in z.namelist()]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for n, d in items:
        if n == "xl/worksheets/sheet1.xml":
            d = d.replace(b"</worksheet>", b" " * (1 << 28) + b"</worksheet>")
        z.writestr(n, d)
)PY",
           p.string());
    return read_bytes(p);
  }();
  return bytes;
}

// Peak resident memory (KiB) of a child that runs `work`.
long child_peak_kib(void (*work)()) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, so it doesn't run the parent's exit handlers or flush its
    // copied output buffers a second time.
    work();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // Linux gives ru_maxrss in KiB.
  return usage.ru_maxrss;
}

// Runs a script in a fresh interpreter and returns its peak. The time runs from before the spawn
// to the end of the process, start-up included. If the spawn fails the result is -1 and seconds
// keeps its old value.
long python_peak_kib(const std::string& script_path, const std::string& arg, double& seconds) {
  std::string py = "/usr/bin/python3";
  char* argv[] = {py.data(), const_cast<char*>(script_path.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, py.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return usage.ru_maxrss;
}

// Runs in the forked child, where there is no benchmark state to report to, so a wrong result ends
// the process.
void read_big() {
  auto parsed = korvanta::imports::read_workbook(read_bytes(big_workbook()));
  if (!parsed || parsed->rows.size() != 50000) std::abort();
}

void BM_ReadWorkbook(benchmark::State& state) {
  // Read before the loop, so disk time isn't measured. It also creates the workbook before the
  // fork below; otherwise the child would have to make it.
  const std::string bytes = read_bytes(big_workbook());
  for (auto _ : state) {
    auto parsed = korvanta::imports::read_workbook(bytes);
    if (!parsed || parsed->rows.size() != 50000) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024;
  state.counters["peak_KiB"] = static_cast<double>(child_peak_kib(read_big));
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same file through openpyxl in read-only mode, every cell's value touched. Each iteration
// is one interpreter run; its start-up time is measured separately and subtracted.
void BM_OpenpyxlReadOnly(benchmark::State& state) {
  const fs::path script = work_dir() / "read.py";
  std::ofstream(script) << R"PY(
import sys, openpyxl
if sys.argv[1] != "-":
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
    n = 0
    for row in wb.worksheets[0].iter_rows(values_only=True):
        n += sum(1 for v in row if v is not None)
)PY";
  double startup = 0;
  double seconds = 0;
  long peak = 0;
  for (auto _ : state) {
    // With "-" the script only imports openpyxl, so start-up covers the interpreter and that
    // import.
    python_peak_kib(script.string(), "-", startup);
    peak = python_peak_kib(script.string(), big_workbook().string(), seconds);
    // A run of 12.4 s with a start-up of 0.4 s counts as 12.0 s. UseManualTime below makes the
    // benchmark take this value instead of its own clock.
    state.SetIterationTime(seconds - startup);
  }
  state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_OpenpyxlReadOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Here a failed read is the expected result, and the time is what it takes to refuse the file.
void BM_RefuseZipBomb(benchmark::State& state) {
  const std::string& bytes = bomb();
  for (auto _ : state) {
    auto parsed = korvanta::imports::read_workbook(bytes);
    if (parsed) state.SkipWithError("the bomb was read");
  }
  state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(BM_RefuseZipBomb)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
