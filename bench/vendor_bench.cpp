// The Vendor list of 100,000 vendors (VENDORLIST_BENCH_VENDORS changes the count) produced by
// vendorlist-batch, to text and to PDF: the wall time of each run and the runner's peak memory
// (maximum resident set size) as the counter peak_MB. The table is made once, in a temporary
// directory, with both tags. Run: build/bench/vendor_bench --benchmark_repetitions=1
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbe/area/work_area.h"

// The spawned runner gets this process's environment as it stands, passed as the last argument of
// posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An unset variable gives 100000; a value strtol reads as 0 or less leaves the table empty, since
// the fill loop below never runs.
long vendorCount() {
  const char* e = std::getenv("VENDORLIST_BENCH_VENDORS");
  return e ? std::strtol(e, nullptr, 10) : 100000;
}

// Builds the benchmark's data: a vendor table with its two tags in a fresh temporary directory,
// which the destructor removes again.
struct VendorDrive {
  fs::path dir;
  VendorDrive() {
    (void)dbe::dbeLoad("FOXDBE", true);
    (void)dbe::dbeLoad("CDXDBE", true);
    (void)dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
    // mkdtemp replaces the trailing XXXXXX in place, so it gets the string's writable buffer;
    // failing to make the directory aborts the process.
    std::string tmpl = (fs::temp_directory_path() / "vendorbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    const fs::path table = dir / "APMSTRFL.DBF";
    const std::vector<dbe::dbf::FieldSpec> fields = {
        {"NUMBER", 'C', 5, 0},  {"NAME", 'C', 40, 0},    {"ADDRESS", 'C', 40, 0},
        {"BOX", 'C', 40, 0},    {"CITY", 'C', 20, 0},    {"STATE", 'C', 2, 0},
        {"ZIP", 'C', 10, 0},    {"CONTACT", 'C', 20, 0}, {"PHONE", 'C', 13, 0},
        {"FAX", 'C', 13, 0},    {"ACCOUNT", 'C', 15, 0}, {"DEFACCOUNT", 'N', 6, 0},
        {"VENDINACT", 'L', 1, 0}};
    // Every build step goes through this check: a failed status is printed to stderr and ends the
    // process, so no benchmark runs against a partial table.
    auto ok = [](const dbe::Status& s) {
      if (!s.isOk()) {
        std::fprintf(stderr, "vendor_bench: %s\n", s.toString().c_str());
        std::abort();
      }
    };
    ok(dbe::workspace::createTable(table, fields, /*structuralIndex=*/true));
    dbe::OpenOptions o;
    o.shared = false;
    // Opened exclusively in work area 1, which the next line fetches.
    ok(dbe::workspace::use(table, o, 1));
    dbe::WorkArea* a = dbe::workspace::area(1);
    const long n = vendorCount();
    // Field numbers are 1-based positions in the list above; BOX (4) and FAX (10) are never
    // written and stay as appendBlank left them.
    for (long i = 0; i < n; ++i) {
      ok(a->appendBlank());
      // k puts the names in a different order from the records: with n = 100000, record 1 gets
      // Supplier 7919 and record 2 gets Supplier 15838.
      const long k = (i * 7919) % n;  // names and numbers in different orders
      // Numbers run from 10000 to 99999 and fit the 5-character field; with 100000 vendors, record
      // 90000 repeats number 10000, so the NUMBER tag sees duplicates.
      ok(a->fieldPut(1, rt::Value(std::to_string(10000 + i % 90000))));
      ok(a->fieldPut(2, rt::Value("Supplier " + std::to_string(k) + " Truck Parts")));
      ok(a->fieldPut(3, rt::Value(std::to_string(100 + i % 9000) + " Industrial Blvd")));
      ok(a->fieldPut(5, rt::Value("Amarillo")));
      ok(a->fieldPut(6, rt::Value("TX")));
      // Odd records get the short ZIP and PHONE forms and even records the longer formatted ones.
      ok(a->fieldPut(7, rt::Value(i % 2 ? "79101" : "79101-2345")));
      ok(a->fieldPut(8, rt::Value("Pat Kowalski")));
      ok(a->fieldPut(9, rt::Value(i % 2 ? "8065550100" : "(806)555-0100")));
      ok(a->fieldPut(11, rt::Value("AP-" + std::to_string(i))));
      // DEFACCOUNT runs from 5000 to 5899; VENDINACT on the next line is true for records 0, 10,
      // 20 and so on.
      ok(a->fieldPut(12, rt::Value(5000 + static_cast<int>(i % 900))));
      ok(a->fieldPut(13, rt::Value(i % 10 == 0)));
    }
    // The tags are built after all records are in, one on the upper-cased name and one on the
    // number.
    ok(a->createTag("NAMEORDR", "UPPER(NAME)", "", false, false));
    ok(a->createTag("APMSTRFL", "NUMBER", "", false, false));
    // Everything is closed before any run, so the child runner opens the table and its index
    // itself.
    ok(dbe::workspace::closeAll());
  }
  ~VendorDrive() { fs::remove_all(dir); }
};

// Function-local static: the table is built on the first call only, and the destructor's cleanup
// runs at process exit.
VendorDrive& drive() {
  static VendorDrive d;
  return d;
}

// Runs the batch runner once; the seconds it took, the processor seconds it used (on a shared
// machine the two differ) and its peak memory in MB.
bool runBatch(const std::string& format, double* seconds, double* cpuSeconds, double* peakMb) {
  const fs::path out = drive().dir / ("list." + format);
  std::vector<std::string> args = {VENDORLIST_BATCH, "--data",  drive().dir.string(),
                                   "--all",          "--format", format,
                                   "--out",          out.string(), "--quiet",
                                   "--now",          "2016-03-09 14:05:33"};
  // argv points into the strings of args, which must stay alive and unchanged until posix_spawn
  // returns; the trailing null ends the list.
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // argv[0] is both the file spawned, used as given, and the program's name; a failed spawn
  // returns false with no numbers written.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and fills usage with its resource use only, which is where peak
  // memory and processor time come from.
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
  *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // A run counts as good only on a normal exit with status 0; the numbers above are filled in even
  // when it is not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void vendorList(benchmark::State& state, const std::string& format) {
  (void)drive();
  double peak = 0, cpu = 0;
  // Each iteration is one full run of the runner, and its measured wall time replaces the
  // framework's own timing (UseManualTime below).
  for (auto _ : state) {
    double seconds = 0, cpuSeconds = 0, mb = 0;
    // On failure the benchmark is marked with the error and left at once, so none of the counters
    // are set.
    if (!runBatch(format, &seconds, &cpuSeconds, &mb)) {
      state.SkipWithError("vendorlist-batch failed");
      return;
    }
    state.SetIterationTime(seconds);
    // peak keeps the largest value over the runs, while cpu keeps their sum.
    peak = std::max(peak, mb);
    cpu += cpuSeconds;
  }
  state.counters["peak_MB"] = peak;
  // kAvgIterations divides the sum by the iteration count: three text runs using 2.0, 2.2 and 2.4
  // seconds report 2.2.
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["vendors"] = static_cast<double>(vendorCount());
}

void BM_VendorListText(benchmark::State& state) { vendorList(state, "txt"); }
void BM_VendorListPdf(benchmark::State& state) { vendorList(state, "pdf"); }

// Text is run three times and PDF once, both reported in milliseconds of the runner's wall time.
BENCHMARK(BM_VendorListText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VendorListPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
