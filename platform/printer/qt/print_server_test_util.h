// A private print server for tests: cupsd on loopback with its own configuration, spool and a
// capture backend that keeps each job's file (job-N.pdf) and the copies asked (job-N.copies),
// with one raw queue "CAPTURE" made the default. Start it before the QApplication: a client
// takes its print server (CUPS_SERVER) when it first asks.
//
// Needs cupsd and root (a backend of mode 0700 runs as root, so it may write anywhere);
// otherwise start() leaves the reason in skipReason.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "printer/printer_test_util.h"
#include "printer/qt/printer_qt.h"

extern char** environ;

namespace printer::test {

inline int freePort() {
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
  TempDir dir;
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

// The main of a test program that prints to the private server: the server starts before the
// QApplication (a client takes its print server, CUPS_SERVER, when it first asks, and the print
// layer asks when it is installed); `current` points at it while the tests run.
inline int runTestsWithPrintServer(int argc, char** argv, PrintServer** current) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TempDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    std::filesystem::permissions(runtimeDir.root(), std::filesystem::perms(0700));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtimeDir.root().string()));
  }
  PrintServer server;
  server.start();
  *current = &server;
  int result;
  {
    QApplication app(argc, argv);
    qt::usePrinterQt();
    result = RUN_ALL_TESTS();
  }
  server.stop();
  *current = nullptr;
  return result;
}

}  // namespace printer::test
