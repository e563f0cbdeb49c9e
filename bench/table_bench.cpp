// Benchmarks of the table engine on a vendor-like table (1,000,000 records by default; set
// VENDORLIST_BENCH_RECORDS to change it, VENDORLIST_BENCH_APPENDS for the number of shared
// appends, 100,000 by default). Files live in a temporary directory, in the page cache.
// Run: build/bench/table_bench --benchmark_repetitions=1
// VENDORLIST_BENCH_PREAD=1 reads exclusive tables by pread instead of through a mapping.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "dbe/area/table_area.h"
#include "dbe/area/work_area.h"
#include "dbe/io/posix_file.h"

namespace {

namespace fs = std::filesystem;

// strtoul reads a decimal number and gives 0 for text that does not start with digits, so a
// variable that is set but unreadable yields 0 rather than the default.
std::uint32_t fromEnvironment(const char* name, std::uint32_t otherwise) {
  const char* e = std::getenv(name);
  return e ? static_cast<std::uint32_t>(std::strtoul(e, nullptr, 10)) : otherwise;
}

std::uint32_t recordCount() { return fromEnvironment("VENDORLIST_BENCH_RECORDS", 1000000u); }

// The process's own resident memory now, in MB: resident pages less those backed by files
// (from /proc/self/statm), so that pages of a mapped table, which belong to the page cache,
// do not count.
double residentMb() {
  // The three fields read from statm are total, resident and file-backed pages; if any one is
  // missing, 0 is returned.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0, fileBacked = 0;
  const int n = std::fscanf(f, "%lu %lu %lu", &size, &resident, &fileBacked);
  std::fclose(f);
  if (n != 3) return 0;
  // For example, 50,000 resident pages less 20,000 file-backed pages, with 4096-byte pages, gives
  // 30,000 × 4096 / 1,048,576 = 117.19 MB.
  return static_cast<double>(resident - fileBacked) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// CPU time this process spent in user mode and in the kernel so far, in microseconds.
struct CpuTimes {
  double user = 0;
  double system = 0;
};
CpuTimes cpuTimes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds become microseconds: 2 s and 500 µs give 2,000,500.
  const auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return {us(u.ru_utime), us(u.ru_stime)};
}

// Created once, on the first fixture() call, so the file-system choice and the drivers are in
// place before any table is opened; its destructor removes the temporary directory when the
// process exits.
struct Fixture {
  fs::path dir;
  fs::path table;
  std::unique_ptr<dbe::FileSystem> preadOnly;
  Fixture() {
    if (const char* e = std::getenv("VENDORLIST_BENCH_PREAD"); e && *e == '1') {
      // The file system has to be installed before any table is opened, because areas opened
      // earlier keep the one they started with.
      preadOnly = dbe::newPosixFileSystem(dbe::PosixFileOptions{.mapExclusiveReads = false});
      dbe::workspace::setFileSystem(preadOnly.get());
    }
    dbe::dbeLoad("FOXDBE", true);
    dbe::dbeLoad("CDXDBE", true);
    dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
    std::string tmpl = (fs::temp_directory_path() / "tablebench-XXXXXX").string();
    // Without a directory the benchmarks cannot run, so the process stops.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    table = dir / "APMSTRFL";
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string vendorName(std::uint32_t i) {
  static const char* kWords[] = {"Acme", "Bolt", "Cargo", "Delta", "Eagle", "Freight", "Gulf",
                                 "Harbor", "Interstate", "Junction", "Keystone", "Liberty"};
  // Two words drawn from twelve give 144 combinations; the number that follows keeps most names
  // distinct.
  std::string s = kWords[i % 12];
  s += ' ';
  s += kWords[(i / 12) % 12];
  s += " Trucking ";
  // The product wraps modulo 2^32 before the remainder is taken: for i = 1 the result is
  // 2654435761 mod 1000003 = 427799, so the name is "Bolt Acme Trucking 427799".
  s += std::to_string(i * 2654435761u % 1000003u);
  return s;
}

void check(const dbe::Status& s) {
  if (!s.isOk()) {
    std::fprintf(stderr, "benchmark failed: %s\n", s.toString().c_str());
    std::abort();
  }
}

dbe::TableArea* openArea(bool shared) {
  dbe::OpenOptions o;
  o.shared = shared;
  // Each open uses area 1, and check() stops the run if the open fails.
  check(dbe::workspace::use(fixture().table, o, 1));
  return dynamic_cast<dbe::TableArea*>(dbe::workspace::area());
}

void BM_AppendWithoutIndex(benchmark::State& state) {
  const std::uint32_t n = recordCount();
  for (auto _ : state) {
    check(dbe::workspace::closeAll());
    // The table is created again on every iteration, so each run starts from zero records;
    // DEFACCOUNT and VENDINACT are left blank.
    check(dbe::workspace::createTable(fixture().table,
                                      {{"NUMBER", 'C', 5, 0},
                                       {"NAME", 'C', 40, 0},
                                       {"CITY", 'C', 20, 0},
                                       {"DEFACCOUNT", 'N', 6, 0},
                                       {"VENDINACT", 'L', 0, 0}},
                                      true));
    dbe::TableArea* a = openArea(false);
    for (std::uint32_t i = 0; i < n; ++i) {
      check(a->appendBlank());
      // The value i mod 100000 has at most five digits, which fits the 5-character NUMBER field.
      check(a->fieldPut(1, rt::Value(std::to_string(i % 100000))));
      check(a->fieldPut(2, rt::Value(vendorName(i))));
      check(a->fieldPut(3, rt::Value("Springfield")));
    }
    check(dbe::workspace::closeAll());
  }
  state.counters["records"] = n;
}
BENCHMARK(BM_AppendWithoutIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildTag(benchmark::State& state) {
  for (auto _ : state) {
    // This needs the table that BM_AppendWithoutIndex leaves behind, since it is registered and
    // run before this benchmark.
    dbe::TableArea* a = openArea(false);
    check(a->createTag("NAMEORDR", "UPPER(NAME)", "", false, false));
    check(dbe::workspace::closeAll());
  }
}
BENCHMARK(BM_BuildTag)->Unit(benchmark::kMillisecond)->Iterations(1);

void traverse(benchmark::State& state, bool shared) {
  dbe::TableArea* a = openArea(shared);
  check(a->setOrder("NAMEORDR"));
  const double before = residentMb();
  double peak = before;
  for (auto _ : state) {
    std::size_t bytes = 0;
    std::uint32_t step = 0;
    check(a->goTop());
    while (!a->eof()) {
      for (int f : {1, 2, 3}) {
        auto v = a->fieldGet(f);
        if (!v.isOk()) check(v.status());
        bytes += v->text().size();
      }
      check(a->skip(1));
      // Memory is sampled every 65,536 records, because reading /proc on every step would dominate
      // the walk.
      if (++step % 65536 == 0) peak = std::max(peak, residentMb());
    }
    benchmark::DoNotOptimize(bytes);
  }
  // What the walk added to the process's own memory.
  state.counters["rss_before_mb"] = before;
  state.counters["rss_growth_mb"] = std::max(peak, residentMb()) - before;
  check(dbe::workspace::closeAll());
}
void BM_TraverseTagOrderExclusive(benchmark::State& s) { traverse(s, false); }
void BM_TraverseTagOrderShared(benchmark::State& s) { traverse(s, true); }
BENCHMARK(BM_TraverseTagOrderExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TraverseTagOrderShared)->Unit(benchmark::kMillisecond)->Iterations(1);

void seeks(benchmark::State& state, bool shared) {
  dbe::TableArea* a = openArea(shared);
  check(a->setOrder("NAMEORDR"));
  // The fixed seed gives the same 10,000 keys on every run.
  std::mt19937 rng(42);
  const std::uint32_t n = recordCount();
  std::vector<std::string> keys;
  for (int i = 0; i < 10000; ++i) {
    std::string k = vendorName(static_cast<std::uint32_t>(rng() % n));
    // Keys are upper-cased to match the UPPER(NAME) key of the tag.
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    keys.push_back(k);
  }
  const CpuTimes before = cpuTimes();
  for (auto _ : state) {
    int found = 0;
    for (const auto& k : keys) {
      check(a->seek(rt::Value(k)));
      found += a->found() ? 1 : 0;
    }
    // Every key is the name of an existing record, so all 10,000 seeks must succeed; a miss means
    // the index is wrong, and the run stops.
    if (found != 10000) std::abort();
  }
  const CpuTimes after = cpuTimes();
  state.counters["user_us_per_seek"] = (after.user - before.user) / 10000;
  state.counters["sys_us_per_seek"] = (after.system - before.system) / 10000;
  check(dbe::workspace::closeAll());
}
void BM_10000SeeksExclusive(benchmark::State& s) { seeks(s, false); }
void BM_10000SeeksShared(benchmark::State& s) { seeks(s, true); }
BENCHMARK(BM_10000SeeksExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_10000SeeksShared)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SharedAppendsTwoTags(benchmark::State& state) {
  {
    dbe::TableArea* a = openArea(false);
    // A second tag on NUMBER is added first, so each shared append below updates two tags.
    check(a->createTag("APMSTRFL", "NUMBER", "", false, false));
    check(dbe::workspace::closeAll());
  }
  dbe::TableArea* a = openArea(true);
  const auto kAppends = static_cast<int>(fromEnvironment("VENDORLIST_BENCH_APPENDS", 100000u));
  const CpuTimes before = cpuTimes();
  for (auto _ : state) {
    for (int i = 0; i < kAppends; ++i) {
      check(a->appendBlank());  // locks the new record
      check(a->fieldPut(1, rt::Value(std::to_string(i % 100000))));
      check(a->fieldPut(2, rt::Value(vendorName(static_cast<std::uint32_t>(i) + 7u))));
      // Releases the lock the append took, so lock and unlock are both paid on every record.
      check(a->unlock());
    }
  }
  // Where the time of one append goes: the kernel's part is the floor that system calls set.
  const CpuTimes after = cpuTimes();
  // With one iteration, the CPU time is divided over exactly kAppends appends.
  state.counters["user_us_per_append"] = (after.user - before.user) / kAppends;
  state.counters["sys_us_per_append"] = (after.system - before.system) / kAppends;
  // kIsRate divides the count by the elapsed time of the run.
  state.counters["records_per_s"] =
      benchmark::Counter(kAppends, benchmark::Counter::kIsRate);
  check(dbe::workspace::closeAll());
}
BENCHMARK(BM_SharedAppendsTwoTags)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
