// "Selected Printer" and "Default Printer" on a real print server: the report's PrintOn, two
// pages and PrintOff on a report thread reach a queue of a private cupsd (a capture backend
// keeps each job) as Qt's PDF with the report's text, and the user is told "Print Job
// Completed". A cancelled printer dialog starts no job and shows no message.
//
// Needs cupsd and root (see printer/qt/print_server_test_util.h); skipped otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPrintDialog>
#include <QTest>

#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "print/print_options.h"
#include "print/print_routines.h"
#include "print/print_session.h"
#include "print/print_test_util.h"
#include "printer/printer.h"
#include "printer/printer_test_util.h"
#include "printer/qt/print_server_test_util.h"
#include "printer/qt/printer_qt.h"
#include "runtime/clock.h"
#include "runtime/variables.h"

namespace print {
namespace {

using printer::test::PrintServer;
using printer::test::quoted;
using printer::test::runCommand;
using rt::Value;

constexpr int kWait = 20000;  // ms: a wait that ends much sooner unless something is broken

// main() passes its address to runTestsWithPrintServer; a non-empty skipReason skips every case.
PrintServer* gServer = nullptr;  // set by main()

// What the test does with the printer dialog: leaves it alone, accepts it or rejects it.
enum class Dialog { kNone, kAccept, kReject };

struct PrinterCase {
  const char* name;
  int mode;
  Dialog dialog;
  // Whether PrintOn is expected to open a job, so the pages and the completion message should
  // reach the server and the user.
  bool printed;
};

// Lets gtest show a case by its name in failure output.
void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }

// Finds Qt's visible print dialog by its object name; the Selected Printer cases wait for it to
// appear.
QPrintDialog* printerDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("printerDialog") && w->isVisible()) {
      return qobject_cast<QPrintDialog*>(w);
    }
  }
  return nullptr;
}

class PrintOnCupsTest : public ::testing::TestWithParam<PrinterCase> {
 protected:
  void SetUp() override {
    if (!gServer->skipReason.empty()) GTEST_SKIP() << gServer->skipReason;
    script_ = std::make_shared<gui::ScriptedBackend>();
    previous_ = gui::setBackend(script_);
    registerRoutines();
    saPrintOptions().TEST_reset();
    rt::sessionDeclare("subdef", Value("\\vadnorel"));
    rt::sessionDeclare("vdrive", Value("C:"));
    rt::sessionDeclare("abuttons", Value::array());
    rt::setFixedClock(kFixedNow);
    // The job count is taken last, so only jobs from this case count as new.
    before_ = gServer->jobs().size();
  }
  void TearDown() override {
    // The worker may still run if an assertion returned early, so it is joined before the clock
    // and the backend are restored.
    if (worker_.joinable()) worker_.join();
    rt::setClock(nullptr);
    if (previous_) gui::setBackend(previous_);
  }

  PrintDrive drive_;
  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previous_;
  std::thread worker_;
  std::size_t before_ = 0;
};

TEST_P(PrintOnCupsTest, TheReportReachesThePrinterAndTheUserIsTold) {
  const PrinterCase& c = GetParam();
  // Sets the record as the chooser would leave it, in this case's mode with the text format off.
  chooserLeft(c.mode, /*text=*/false);  // no file: printers ignore the format
  std::atomic<bool> done{false}, started{false};
  // The report runs on a worker, as on a report thread, so this thread stays free to answer the
  // printer dialog.
  worker_ = std::thread([&] {
    Value oPrinter;
    if (PrintOn(Value("vendorpo"), oPrinter)) {
      started = true;
      printer::PrinterRef p = printer::asPrinter(oPrinter);
      p->setFont("10.Arial Bold");
      p->atSay(0, 0, "Report:  VENDORPO");
      p->atSay(2, 40, "ACTIVE VENDOR LIST", printer::Align::kCenter);
      p->setFont("9.Arial");
      p->atSay(4, 7, "Acme Diesel Supply");
      (void)p->eject();
      p->atSay(5, 17, "TOTAL VENDORS");
      PrintOff(oPrinter);
    }
    done = true;
  });
  // A rejected dialog makes PrintOn return false, so nothing is drawn and no job is sent.
  if (c.dialog != Dialog::kNone) {
    QPrintDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (d = printerDialog()) != nullptr; }, kWait));
    if (c.dialog == Dialog::kAccept) {
      d->accept();
    } else {
      d->reject();
    }
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWait));
  worker_.join();
  EXPECT_EQ(started.load(), c.printed);
  EXPECT_EQ(saPrintOptions().text(kSlotOutputFile), "");  // no file is involved

  std::vector<std::string> shown;
  for (const gui::ShownMessage& m : script_->messages()) {
    for (const std::string& line : m.lines) shown.push_back(m.kind + ": " + line);
  }
  // After a pause long enough for a stray job to arrive, the queue count must be unchanged and no
  // message shown.
  if (!c.printed) {
    QTest::qWait(1500);
    EXPECT_EQ(gServer->jobs().size(), before_);
    EXPECT_TRUE(shown.empty());
    return;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"msgbox: Print Job Completed"}));
  // The server may store the job after PrintOff returns, so the job is awaited, and the server's
  // error log is printed on failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gServer->jobs().size() > before_; }, kWait))
      << printer::test::readFile(gServer->dir / "log/error_log");
  const auto job = gServer->jobs().back();
  // The stored job must be a Qt PDF with both pages, and its text must contain each line the
  // report wrote.
  const std::string info = runCommand("pdfinfo " + quoted(job));
  EXPECT_NE(info.find("Producer:        Qt"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  const std::string text = runCommand("pdftotext -layout " + quoted(job) + " -");
  for (const char* want : {"VENDORPO", "ACTIVE VENDOR LIST", "Acme Diesel Supply", "TOTAL VENDORS"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PrintOnCupsTest,
    ::testing::Values(PrinterCase{"default_printer", kModeDefaultPrinter, Dialog::kNone, true},
                      PrinterCase{"selected_printer", kModeSelectedPrinter, Dialog::kAccept, true},
                      PrinterCase{"selected_printer_dialog_cancelled", kModeSelectedPrinter,
                                  Dialog::kReject, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace print

int main(int argc, char** argv) {
  return printer::test::runTestsWithPrintServer(argc, argv, &print::gServer);
}
