// The print layer on long jobs: a vendor-list-like page (a heading, a rule of block graphics and
// seven two-column address blocks, about 120 items) written N times to the built-in PDF driver
// and to a text file. Reports pages per second and the peak resident memory of the job (the
// high-water mark is reset before each run), for 200 and 2,000 pages: with streaming backends
// the peak does not grow with the page count.
//
//   printer_bench [--benchmark_filter=Pdf]      (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>

#include "printer/printer.h"
#include "printer/qt/printer_qt.h"

namespace {

// Resident memory high-water mark of this process, in KiB.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      long v = 0;
      in >> v;
      return v;
    }
    in.ignore(1 << 16, '\n');
  }
  return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writePage(printer::Printer& p, int page) {
  using printer::Align;
  p.setFont("10.Arial Bold");
  p.atSay(0, 0, "Report:  VENDORPO");
  p.atSay(0, 18, "03/09/16");
  p.atSay(0, 30, "14:05:00");
  p.atSay(1, 40, "FREIGHT CARRIER INC", Align::kCenter);
  p.atSay(2, 40, "ACTIVE VENDOR LIST", Align::kCenter);
  p.atSay(2, 71, "PAGE");
  p.atSay(2, 76, std::to_string(page));
  p.atSay(3, 0, std::string(125, static_cast<char>(220)));
  p.setFont("9.Arial");
  for (int pair = 0; pair < 7; ++pair) {
    const int r = 4 + pair * 8;
    for (int half = 0; half < 2; ++half) {
      const int c = half * 41;
      p.atSay(r, c + 5, std::to_string(10000 + page * 14 + pair * 2 + half), Align::kRight);
      p.atSay(r, c + 7, "ACME TRUCK PARTS AND SERVICE");
      p.atSay(r + 1, c, "1234 INDUSTRIAL PARKWAY");
      p.atSay(r + 2, c, "P.O. BOX 5678");
      p.atSay(r + 3, c, "SPRINGFIELD");
      p.atSay(r + 3, c + 25, "IL");
      p.atSay(r + 3, c + 38, "62701-1234", Align::kRight);
      p.atSay(r + 4, c, "ACCOUNT# 55-1200");
      p.atSay(r + 5, c, "JOHN SMITH");
      p.atSay(r + 5, c + 25, "(217)555-0100");
      p.atSay(r + 6, c, "ACCOUNT");
      p.atSay(r + 6, c + 14, "201000", Align::kRight);
      p.atSay(r + 6, c + 20, "FAX");
      p.atSay(r + 6, c + 25, "(217)555-0101");
    }
    for (int row = r; row < r + 7; ++row) p.atSay(row, 39, ":");
    p.atSay(r + 7, 0, std::string(80, '-'));
  }
}

void runJob(benchmark::State& state, bool text) {
  const int pages = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path();
  const auto file = dir / (text ? "printer_bench.txt" : "printer_bench.pdf");
  long peak = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = peakKiB();
    printer::JobSettings s;
    s.printerName = text ? "TextFile" : "Win2PDF";
    s.plainText = text;
    s.toFile = true;
    s.outFile = file.string();
    s.font = "9.Arial";
    s.title = "Print Job: bench";
    s.progressMessage.clear();
    printer::PrinterRef p = printer::dcPrinterOn(s);
    if (!p->lActive()) {
      state.SkipWithError("the job did not start");
      break;
    }
    for (int i = 1; i <= pages; ++i) {
      writePage(*p, i);
      if (i < pages && !p->eject().isOk()) state.SkipWithError("a page failed");
    }
    if (!p->destroy().isOk()) state.SkipWithError("the job did not finish");
    printer::dcPrinterObject(nullptr, true);
    peak = peakKiB() - before;
  }
  std::error_code ec;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["peak_growth_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB()) / 1024.0;
  state.counters["file_MiB"] =
      static_cast<double>(std::filesystem::file_size(file, ec)) / (1 << 20);
  std::filesystem::remove(file, ec);
}

void BM_PdfJob(benchmark::State& state) { runJob(state, false); }
void BM_TextJob(benchmark::State& state) { runJob(state, true); }

BENCHMARK(BM_PdfJob)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextJob)->Arg(200)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  printer::qt::usePrinterQt();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
