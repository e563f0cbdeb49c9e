// Real printers: a private print server (cupsd on loopback, with its own configuration, spool
// and a capture backend that keeps each job's file) receives the jobs of the default printer,
// of a printer named in the job, and of the one chosen in the printer dialog. Each job arrives as
// Qt's own PDF (a raw queue: no filter in between), read back with poppler's tools.
//
// Needs cupsd and root (a backend of mode 0700 runs as root, so it may write anywhere); skipped
// otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
#include "printer/qt/printer_qt.h"

extern char** environ;

namespace printer {

using test::quoted;
using test::runCommand;

static int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// The private print server, for the whole suite.
struct PrintServer {
  test::TempDir dir;
  pid_t pid = -1;
  std::string address;
  std::string skipReason;

  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }

  void start() {
    if (::geteuid() != 0) {
      skipReason = "the print server's capture backend needs root";
      return;
    }
    if (!std::filesystem::exists("/usr/sbin/cupsd")) {
      skipReason = "cupsd is not installed";
      return;
    }
    const std::string d = dir.root().string();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log", "out", "serverbin/backend"}) {
      std::filesystem::create_directories(dir / sub);
    }
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"}) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::path("/usr/lib/cups") / sub)) {
        std::filesystem::create_directory_symlink(std::filesystem::path("/usr/lib/cups") / sub,
                                                  dir / "serverbin" / sub, ec);
      }
    }
    // The backend keeps each job's document as job-N.pdf in the directory of its device URI.
    write(
        "serverbin/backend/capture",
        "#!/bin/sh\n"
        "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
        "out=\"${DEVICE_URI#capture:}\"\n"
        "if [ -n \"$6\" ]; then cp \"$6\" \"$out/job-$1.tmp\"; else cat > \"$out/job-$1.tmp\"; fi\n"
        "echo \"$4\" > \"$out/job-$1.copies\"\n"
        "mv \"$out/job-$1.tmp\" \"$out/job-$1.pdf\"\n");
    std::filesystem::permissions(dir / "serverbin/backend/capture", std::filesystem::perms(0700));
    const int port = freePort();
    address = "127.0.0.1:" + std::to_string(port);
    write("cupsd.conf", "Listen " + address +
                            "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                            "  </Limit>\n</Policy>\n");
    write("cups-files.conf",
          "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d + "/cache\nStateDir " +
              d + "/state\nTempDir " + d + "/tmp\nServerBin " + d +
              "/serverbin\nDataDir /usr/share/cups\n"
              "AccessLog " +
              d + "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
              "/log/page_log\n"
              "Sandboxing relaxed\n");
    const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      skipReason = "cupsd could not be started";
      pid = -1;
      return;
    }
    ::setenv("CUPS_SERVER", address.c_str(), 1);
    bool running = false;
    for (int i = 0; i < 100 && !running; ++i) {
      running = runCommand("lpstat -r 2>&1").find("scheduler is running") != std::string::npos;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!running) {
      skipReason = "the print server did not come up";
      return;
    }
    int status = 0;
    runCommand("lpadmin -p CAPTURE -E -v capture:" + (dir / "out").string() + " -m raw 2>&1",
               &status);
    runCommand("lpadmin -d CAPTURE 2>&1");
    if (status != 0) skipReason = "the capture queue could not be made";
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }

  // The captured jobs, in the order they arrived.
  std::vector<std::filesystem::path> jobs() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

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

// The server starts before the QApplication: a client takes its print server (CUPS_SERVER)
// when it first asks, and the print layer asks when it is installed.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  printer::test::TempDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    std::filesystem::permissions(runtimeDir.root(), std::filesystem::perms(0700));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtimeDir.root().string()));
  }
  printer::PrintServer server;
  server.start();
  printer::gServer = &server;
  int result;
  {
    QApplication app(argc, argv);
    printer::qt::usePrinterQt();
    result = RUN_ALL_TESTS();
  }
  server.stop();
  printer::gServer = nullptr;
  return result;
}
