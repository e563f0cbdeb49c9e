// Real printers: a private print server (cupsd on loopback, with its own configuration, spool
// and a capture backend that keeps each job's file) receives the jobs of the default printer,
// of a printer named in the job, and of the one chosen in the printer dialog. Each job arrives as
// Qt's own PDF (a raw queue: no filter in between), read back with poppler's tools.
//
// Needs cupsd and root (a backend of mode 0700 runs as root, so it may write anywhere); skipped
// otherwise.
#include <gtest/gtest.h>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "gui/scripted_backend.h"
#include "printer/printer.h"
#include "printer/printer_test_util.h"
#include "printer/qt/print_server_test_util.h"
#include "printer/qt/printer_qt.h"

namespace printer {

using test::quoted;
using test::PrintServer;
using test::runCommand;

PrintServer* gServer = nullptr;  // set by main()

class CupsPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gServer->skipReason.empty()) GTEST_SKIP() << gServer->skipReason;
    script_ = std::make_shared<gui::ScriptedBackend>();
    previous_ = gui::setBackend(script_);
    before_ = gServer->jobs().size();
  }
  void TearDown() override {
    if (worker_.joinable()) worker_.join();
    if (previous_) gui::setBackend(previous_);
  }

  // Runs a two-page job with `settings` on a report thread; `duringJob` runs on this thread
  // while it waits (to answer the printer dialog).
  bool runJob(JobSettings settings, const std::function<void()>& duringJob = {}) {
    std::atomic<bool> done{false}, active{false};
    worker_ = std::thread([&] {
      settings.title = "Print Job: vendorpo";
      settings.font = "9.Arial";
      settings.progressMessage.clear();
      PrinterRef p = dcPrinterOn(settings);
      active = p->lActive();
      if (active) {
        p->setFont("10.Arial Bold");
        p->atSay(0, 0, "Report:  VENDORPO");
        p->atSay(2, 40, "VENDOR LIST", Align::kCenter);
        (void)p->eject();
        p->atSay(0, 0, "SECONDPAGE");
        EXPECT_TRUE(p->destroy().isOk()) << p->lastError().toString();
      }
      dcPrinterObject(nullptr, true);
      done = true;
    });
    if (duringJob) duringJob();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    worker_.join();
    return active;
  }

  // Waits for the next captured job and checks that it is Qt's PDF of the two pages, `copies`
  // times (as copies the server makes, or as pages Qt repeated).
  void expectCapturedJob(int copies = 1) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return gServer->jobs().size() > before_; }, 20000))
        << test::readFile(gServer->dir / "log/error_log");
    const auto job = gServer->jobs().back();
    const std::string info = runCommand("pdfinfo " + quoted(job));
    EXPECT_NE(info.find("Producer:        Qt"), std::string::npos) << info;
    const std::string copiesAsked =
        test::readFile(std::filesystem::path(job).replace_extension(".copies"));
    const bool serverCopies = copiesAsked == std::to_string(copies) + "\n";
    const int pages = serverCopies ? 2 : 2 * copies;
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages)), std::string::npos)
        << info << "copies asked of the server: " << copiesAsked;
    const std::string text = runCommand("pdftotext -layout " + quoted(job) + " -");
    // -layout squeezes or widens blanks, depending on the paper
    EXPECT_NE(text.find("Report:"), std::string::npos) << text;
    EXPECT_NE(text.find("VENDORPO"), std::string::npos) << text;
    EXPECT_NE(text.find("VENDOR LIST"), std::string::npos) << text;
    EXPECT_NE(text.find("SECONDPAGE"), std::string::npos) << text;
  }

  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previous_;
  std::thread worker_;
  std::size_t before_ = 0;
};

namespace {

QPrintDialog* printerDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("printerDialog") && w->isVisible()) {
      return qobject_cast<QPrintDialog*>(w);
    }
  }
  return nullptr;
}

TEST_F(CupsPrinterTest, TheServersQueueIsListedWithTheBuiltInDriver) {
  const auto names = installedPrinters();
  EXPECT_NE(std::find(names.begin(), names.end(), "CAPTURE"), names.end());
  EXPECT_EQ(names.back(), "Win2PDF");
  EXPECT_EQ(defaultPrinterName(), "CAPTURE");
}

TEST_F(CupsPrinterTest, TheDefaultPrinterReceivesTheJob) {
  JobSettings s;
  s.defaultPrinter = true;
  ASSERT_TRUE(runJob(s));
  expectCapturedJob();
}

TEST_F(CupsPrinterTest, TheJobAsksForItsCopies) {
  JobSettings s;
  s.defaultPrinter = true;
  s.copies = 3;
  ASSERT_TRUE(runJob(s));
  expectCapturedJob(3);
}

TEST_F(CupsPrinterTest, ThePreviewsPrintButtonPrintsItsPages) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    JobSettings s;
    s.preview = true;
    s.title = "Print Job: vendorpo";
    s.progressMessage.clear();
    PrinterRef p = dcPrinterOn(s);
    p->atSay(0, 0, "Report:  VENDORPO");
    p->atSay(2, 40, "VENDOR LIST", Align::kCenter);
    (void)p->eject();
    p->atSay(0, 0, "SECONDPAGE");
    (void)p->destroy();
    done = true;
  });
  QWidget* preview = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->objectName() == QLatin1String("printPreview") && w->isVisible()) preview = w;
        }
        return preview != nullptr;
      },
      10000));
  QTest::mouseClick(preview->findChild<QToolButton*>("print"), Qt::LeftButton);
  QPrintDialog* d = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (d = preview->findChild<QPrintDialog*>("printerDialog")) != nullptr; }, 10000));
  d->accept();
  expectCapturedJob();
  QTest::mouseClick(preview->findChild<QPushButton*>("ok"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  t.join();
}

TEST_F(CupsPrinterTest, APrinterNamedInTheJobReceivesIt) {
  JobSettings s;
  s.printerName = "capture";  // names compare without regard to case
  ASSERT_TRUE(runJob(s));
  expectCapturedJob();
}

TEST_F(CupsPrinterTest, ThePrinterChosenInTheDialogReceivesTheJob) {
  ASSERT_TRUE(runJob(JobSettings{}, [] {
    QPrintDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (d = printerDialog()) != nullptr; }, 10000));
    d->accept();
  }));
  expectCapturedJob();
}

TEST_F(CupsPrinterTest, CancellingThePrinterDialogPrintsNothing) {
  EXPECT_FALSE(runJob(JobSettings{}, [] {
    QPrintDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (d = printerDialog()) != nullptr; }, 10000));
    d->reject();
  }));
  QTest::qWait(1500);
  EXPECT_EQ(gServer->jobs().size(), before_);
  EXPECT_TRUE(script_->messages().empty());  // a cancel is no error
}

TEST_F(CupsPrinterTest, TheClipboardsPictureIsPrintedOnTheDefaultPrinter) {
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(Qt::darkBlue);
  QGuiApplication::clipboard()->setImage(picture);
  std::atomic<bool> printed{false}, done{false};
  std::thread t([&] {
    printed = dcPrintClipboard(/*defaultPrinter=*/true);
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
  t.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gServer->jobs().size() > before_; }, 20000));
  EXPECT_TRUE(printed);
  const std::string images = runCommand("pdfimages -list " + quoted(gServer->jobs().back()));
  EXPECT_NE(images.find("400   300"), std::string::npos) << images;
}

TEST_F(CupsPrinterTest, AScreenPictureGoesToTheClipboard) {
  QGuiApplication::clipboard()->clear();
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::atomic<bool> done{false}, copied{false};
  std::thread t([&] {
    copied = dcScrn2Clipboard();
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  t.join();
  EXPECT_TRUE(copied);
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

}  // namespace
}  // namespace printer

int main(int argc, char** argv) {
  return printer::test::runTestsWithPrintServer(argc, argv, &printer::gServer);
}
