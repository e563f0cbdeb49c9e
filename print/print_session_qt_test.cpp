// The print session end to end on the real print layer (Qt, offscreen): a report thread's
// PrintOn, two pages through the printer object and PrintOff, into a text file and into a PDF
// that pdftotext and pdfinfo read back.
#include <array>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "gui/backend.h"
#include "gui/qt/qt_backend.h"
#include "gui/thread_group.h"
#include "print/print_session.h"
#include "print/print_test_util.h"
#include "printer/qt/printer_qt.h"
#include "runtime/keys.h"

namespace print {
namespace {

using rt::Value;

constexpr int kWait = 20000;  // ms: a wait that ends much sooner unless something is broken

std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (f == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  (void)::pclose(f);
  return out;
}

class PrintSessionQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = gui::setBackend(nullptr);
    gui::qt::useQtBackend();
    printer::qt::usePrinterQt();
    registerRoutines();
    saPrintOptions().TEST_reset();
    (void)TEST_setPrinterNames([] { return std::vector<std::string>{"Win2PDF"}; });
    rt::sessionDeclare("subdef", Value("\\vadnorel"));
    rt::sessionDeclare("vdrive", Value("C:"));
    rt::sessionDeclare("abuttons", Value::array());
    rt::setFixedClock(kFixedNow);
  }
  void TearDown() override {
    // A test that failed halfway may leave a window its report thread still waits for.
    if (threads_.running() > 0) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) w->close();
      }
    }
    threads_.joinAll();
    rt::setClock(nullptr);
    (void)TEST_setPrinterNames(nullptr);
    gui::setBackend(previous_);
  }

  // The record as a confirmed chooser leaves it for "Send to File".
  static void sendToFile(const std::string& name, bool text) { chooserLeft(kModeFile, text, name); }

  // PrintOn, two pages and PrintOff on a report thread; the future says whether the job
  // started, once PrintOff has returned.
  std::future<bool> startReport() {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> started = done->get_future();
    threads_.start([done] {
      // The PDF preview's two pauses end on keys typed ahead.
      rt::keyboardPush(13);
      rt::keyboardPush(13);
      Value oPrinter;
      if (!PrintOn(Value("vendorpo"), oPrinter)) {
        done->set_value(false);
        return;
      }
      printer::PrinterRef p = printer::asPrinter(oPrinter);
      p->atSay(0, 0, "VENDOR LIST");
      p->atSay(2, 10, "ABC Freight");
      p->atSay(2, 40, "12.50", printer::Align::kRight);
      (void)p->eject();
      p->atSay(1, 5, "PAGE TWO");
      PrintOff(oPrinter);
      done->set_value(true);
    });
    return started;
  }
  static bool finished(std::future<bool>& f) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWait));
    return f.get();
  }
  bool printOnReportThread() {
    auto f = startReport();
    return finished(f);
  }

  // A shown widget of the print layer by its name, once it is there.
  static QWidget* shown(const char* name) {
    QWidget* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == name && w->isVisible()) found = w;
          }
          return found != nullptr;
        },
        kWait);
    return found;
  }
  static bool messageShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "Message" && w->isVisible()) return true;
    }
    return false;
  }

  static std::string stamp() { return "201603091405"; }

  PrintDrive drive_;
  gui::ThreadGroup threads_;

 private:
  std::shared_ptr<gui::Backend> previous_;
};

TEST_F(PrintSessionQtTest, SendToATextFileWritesTheGridAndKeepsTheFile) {
  sendToFile("report.txt", /*text=*/true);
  ASSERT_TRUE(printOnReportThread());
  EXPECT_EQ(saPrintOptions().text(kSlotOutputFile), "C:\\vadnorel\\report.txt");
  EXPECT_EQ(drive_.read("report.txt"),
            "VENDOR LIST\n"
            "\n"
            "          ABC Freight               12.50\n"
            "\f\n"
            "\n"
            "     PAGE TWO\n");
}

TEST_F(PrintSessionQtTest, SendToAPdfFileWritesTwoSearchablePagesAndKeepsTheFile) {
  sendToFile("report.pdf", /*text=*/false);
  ASSERT_TRUE(printOnReportThread());
  ASSERT_TRUE(drive_.exists("report.pdf"));
  EXPECT_EQ(drive_.read("report.pdf").substr(0, 5), "%PDF-");
  const std::string file = "'" + (drive_.dir() / "report.pdf").string() + "'";
  const std::string pages = run("pdfinfo " + file + " 2>/dev/null | sed -n 's/^Pages: *//p'");
  EXPECT_EQ(pages, "2\n");
  const std::string text = run("pdftotext -layout " + file + " - 2>/dev/null");
  EXPECT_NE(text.find("VENDOR LIST"), std::string::npos) << text;
  EXPECT_NE(text.find("ABC Freight"), std::string::npos) << text;
  EXPECT_NE(text.find("12.50"), std::string::npos) << text;
  EXPECT_NE(text.find("PAGE TWO"), std::string::npos) << text;
  EXPECT_NE(text.find('\f'), std::string::npos);  // two pages
}

TEST_F(PrintSessionQtTest, ThePreviewShowsThePagesAndEndsWithoutAMessage) {
  sendToFile("", /*text=*/true);
  saPrintOptions().set(kSlotMode, Value(kModePreview));
  auto f = startReport();
  QWidget* preview = shown("printPreview");
  ASSERT_NE(preview, nullptr);
  auto* ok = preview->findChild<QPushButton*>("ok");
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(finished(f));
  EXPECT_FALSE(messageShown());
  EXPECT_EQ(saPrintOptions().text(kSlotOutputFile), "");
}

TEST_F(PrintSessionQtTest, ThePdfPreviewShowsThePdfInTheViewerThenDeletesIt) {
  sendToFile("", /*text=*/false);
  saPrintOptions().set(kSlotMode, Value(kModePdfPreview));
  auto f = startReport();
  QWidget* viewer = shown("pdfViewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->window()->windowTitle(), "Print Job: vendorpo");
  EXPECT_TRUE(drive_.exists("vendorpo_" + stamp() + ".PDF"));
  EXPECT_EQ(viewer->findChild<QPushButton*>("cancel"), nullptr);  // no OK/Cancel choice here
  auto* close = viewer->findChild<QPushButton*>("close");
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_TRUE(finished(f));
  EXPECT_FALSE(messageShown());
  EXPECT_FALSE(drive_.exists("vendorpo_" + stamp() + ".PDF"));
}

}  // namespace
}  // namespace print
