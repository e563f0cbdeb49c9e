// vendorlist-batch run as a program on copies of the demo drive: the text against expected
// files, the PDF read back with pdftotext, the spreadsheet with openpyxl, e-mail through a real
// SMTP server on loopback, and the failures with their exit status and message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "../../platform/see32/test_smtp_server.h"
#include "../../reports/vendorpo/fixture.h"

namespace {

namespace fs = std::filesystem;

// Wraps s in single quotes for the shell and turns each quote inside it into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s', so a path or argument with blanks or quotes
// reaches the program as one word.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The outcome of one shell command. The status stays -1 when the pipe could not be opened or the
// command did not end with a normal exit, for example when a signal killed it.
struct Ran {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs the command through the shell with standard error merged into the same pipe. It reads the
// pipe to its end in 4096-byte chunks and only then calls pclose, which waits for the child and
// gives its status.
Ran runCommand(const std::string& command) {
  Ran r;
  FILE* f = ::popen((command + " 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) r.output.append(buf.data(), n);
  const int rc = ::pclose(f);
  // Only a normal exit gives a status, namely the low eight bits of the program's exit code, so
  // the tests below compare against 0 and 2 to 5 directly.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

class BatchRun : public ::testing::Test {
 protected:
  // Each test works on its own copy of the DEMO_DRIVE tree in a fresh temporary directory, so
  // tests that delete or rebuild tables cannot affect one another.
  void SetUp() override {
    data_ = tmp_ / "data";
    fs::create_directories(data_);
    fs::copy(DEMO_DRIVE, data_, fs::copy_options::recursive);
  }

  // Quotes the program path and each argument one by one, so the program receives exactly the
  // words the vector lists.
  Ran batch(const std::vector<std::string>& args) {
    std::string cmd = quoted(VENDORLIST_BATCH);
    for (const std::string& a : args) cmd += " " + quoted(a);
    return runCommand(cmd);
  }
  // Every run to a file names the data copy, the format, an output file inside the temporary
  // directory and a fixed --now time, so the report headings can match the expected fixtures
  // whenever the test runs. Extra options follow these.
  Ran toFile(const std::string& format, const std::string& file,
             std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--data", data_.string(), "--format", format, "--out",
                                     (tmp_ / file).string(), "--now", "2016-03-09 14:05:33"};
    args.insert(args.end(), extra.begin(), extra.end());
    return batch(args);
  }
  // Reads back an output file named relative to the temporary directory.
  std::string out(const std::string& file) { return vendorpo::readFile((tmp_ / file).string()); }

  see32::test::TempDir tmp_;
  fs::path data_;
};

// With no --order or --all the list is in name order and holds active vendors only. The program's
// own summary must report 59 vendors on 5 pages.
TEST_F(BatchRun, DemoDriveInNameOrderActiveOnly) {
  const Ran r = toFile("txt", "list.txt");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("59 vendors, 5 pages"), std::string::npos) << r.output;
  vendorpo::expectFixture("demo_name_active", out("list.txt"));
}

// --all brings the inactive vendors in, and --order number sorts by vendor number. The result is
// checked against a fixture of its own.
TEST_F(BatchRun, DemoDriveInNumberOrderWithInactiveVendors) {
  const Ran r = toFile("txt", "list.txt", {"--order", "number", "--all"});
  ASSERT_EQ(r.status, 0) << r.output;
  vendorpo::expectFixture("demo_number_all", out("list.txt"));
}

// Lines without their blanks: what pdftotext -layout and the text file must agree on.
std::vector<std::string> squeezedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string s;
    for (char c : line) {
      // Spaces and form feeds are removed, so the two sides compare only their visible characters,
      // whatever column padding or page marks each one uses.
      if (c != ' ' && c != '\f') s += c;
    }
    // Lines that end up empty are skipped, so blank lines and page gaps on either side do not
    // count.
    if (s.empty()) continue;
    // The rule under the heading is drawn as a graphic: its bytes are no text to compare.
    if (static_cast<unsigned char>(line[0]) == 220 || line.rfind("\xE2\x96\x84", 0) == 0) {
      continue;
    }
    lines.push_back(s);
  }
  return lines;
}

// The text and PDF runs use the same data and the same --now time, so after squeezing, the lines
// pdftotext extracts must equal the text file's lines one for one. pdfinfo must then report the
// same 5 pages the text run announced.
TEST_F(BatchRun, PdfHoldsTheSameLinesAsTheText) {
  ASSERT_EQ(toFile("txt", "list.txt").status, 0);
  const Ran r = toFile("pdf", "list.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const Ran text = runCommand("pdftotext -layout " + quoted((tmp_ / "list.pdf").string()) + " -");
  ASSERT_EQ(text.status, 0) << text.output;
  const std::vector<std::string> want = squeezedLines(out("list.txt"));
  const std::vector<std::string> got = squeezedLines(text.output);
  EXPECT_EQ(got, want);
  const Ran info = runCommand("pdfinfo " + quoted((tmp_ / "list.pdf").string()));
  const size_t at = info.output.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info.output;
  // stoi reads the number after the 6 characters of "Pages:" and skips the blanks that pad it.
  EXPECT_EQ(std::stoi(info.output.substr(at + 6)), 5) << info.output;
}

TEST_F(BatchRun, SpreadsheetHoldsTheVendors) {
  const Ran r = toFile("xlsx", "list.xlsx");
  ASSERT_EQ(r.status, 0) << r.output;
  // The workbook is read by an inline Python script that prints the sheet count and then every
  // non-empty cell of every sheet, one per line, so each check is a substring search. quoted()
  // keeps the script's newlines and quotes intact through the shell.
  const Ran read = runCommand(
      "/usr/bin/python3 -c " +
      quoted("import openpyxl,sys\n"
             "wb = openpyxl.load_workbook(sys.argv[1])\n"
             "cells = [str(c) for ws in wb for row in ws.iter_rows(values_only=True) for c in row"
             " if c is not None]\n"
             "print(len(wb.sheetnames))\n"
             "print('\\n'.join(cells))\n") +
      " " + quoted((tmp_ / "list.xlsx").string()));
  ASSERT_EQ(read.status, 0) << read.output;
  EXPECT_NE(read.output.find("Acme Diesel Supply"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find("ACTIVE VENDOR LIST"), std::string::npos);
  EXPECT_NE(read.output.find("TOTAL VENDORS"), std::string::npos);
}

// One failure scenario: a data file to delete first (an empty name deletes nothing), the
// arguments, the exit status the program must give and a text its output must contain.
struct FailureCase {
  const char* name;
  const char* remove;  // a file of the data directory to remove first
  std::vector<std::string> args;
  int status;
  const char* message;
};

// Shown in the test's name listing.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BatchFailure : public BatchRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BatchFailure, ExitsWithAMessageAndWritesNothing) {
  const FailureCase& c = GetParam();
  if (*c.remove != 0) fs::remove(data_ / c.remove);
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "DATA") a = data_.string();
    if (a.rfind("OUT", 0) == 0) a = (tmp_ / a.substr(3)).string();
  }
  const Ran r = batch(args);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(tmp_ / "list.txt"));
}

// Exit statuses in these cases: 2 for a usage error, 3 for a missing data directory, table or
// index, and 4 for an output path that cannot be written. The last case passes the temporary
// directory itself as --out.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFailure,
    ::testing::Values(
        FailureCase{"usage", "", {"--data", "DATA", "--out", "OUTlist.txt"}, 2,
                    "--format txt|pdf|xlsx is required"},
        FailureCase{"noDataDirectory", "", {"--data", "OUTnone", "--format", "txt", "--out",
                    "OUTlist.txt"}, 3, "the data directory"},
        FailureCase{"missingTable", "APMSTRFL.DBF", {"--data", "DATA", "--format", "txt",
                    "--out", "OUTlist.txt"}, 3, "APMSTRFL"},
        FailureCase{"missingIndex", "APMSTRFL.CDX", {"--data", "DATA", "--format", "txt",
                    "--out", "OUTlist.txt"}, 3, "APMSTRFL.CDX"},
        FailureCase{"outputDirectoryMissing", "", {"--data", "DATA", "--format", "txt", "--out",
                    "OUTnone/list.txt"}, 4, "its directory does not exist"},
        FailureCase{"outputIsADirectory", "", {"--data", "DATA", "--format", "txt", "--out",
                    "OUT"}, 4, "cannot write"}),
    [](const auto& param) { return std::string(param.param.name); });

// Rebuilds the vendor table with the dbftool found next to the program, imports two vendors and
// indexes them with the tag APMSTRFL alone. Name order needs NAMEORDR, so that run must fail with
// status 3, while number order must still work.
TEST_F(BatchRun, MissingTagStopsBeforeTheOutputIsTouched) {
  // A vendor table whose index holds the number tag only.
  const std::string dbftool = (fs::path(VENDORLIST_BATCH).parent_path() / "dbftool").string();
  fs::remove(data_ / "APMSTRFL.DBF");
  fs::remove(data_ / "APMSTRFL.CDX");
  const std::string table = quoted((data_ / "APMSTRFL").string());
  ASSERT_EQ(runCommand(quoted(dbftool) + " create " + table +
                       " --fields 'NUMBER C 5, NAME C 40, ADDRESS C 40, BOX C 40, CITY C 20,"
                       " STATE C 2, ZIP C 10, CONTACT C 20, PHONE C 13, FAX C 13, ACCOUNT C 15,"
                       " DEFACCOUNT N 6 0, VENDINACT L'").status,
            0);
  // Only NUMBER and NAME are filled. The numbers run opposite to the names, so the two orders
  // differ.
  std::ofstream(tmp_ / "v.csv") << "NUMBER,NAME\n20001,Acme Diesel Supply\n10001,Big Rig Tire\n";
  ASSERT_EQ(runCommand(quoted(dbftool) + " import " + table + " " +
                       quoted((tmp_ / "v.csv").string())).status,
            0);
  ASSERT_EQ(runCommand(quoted(dbftool) + " index " + table + " --tag APMSTRFL --on NUMBER").status,
            0);
  // old.txt is given content before the failing run, so a run that emptied or rewrote it would
  // show in the last check.
  std::ofstream(tmp_ / "old.txt") << "the previous list\n";
  const Ran r = toFile("txt", "old.txt");
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("no tag NAMEORDR"), std::string::npos) << r.output;
  EXPECT_EQ(out("old.txt"), "the previous list\n");
  // Number order needs only the tag that is there.
  const Ran n = toFile("txt", "number.txt", {"--order", "number"});
  EXPECT_EQ(n.status, 0) << n.output;
  // The total right-aligns the count in five columns: "    2" for the two imported vendors.
  EXPECT_NE(out("number.txt").find("    2  TOTAL VENDORS"), std::string::npos);
}

// ---- e-mail ----

void pointMailAt(const fs::path& data, int port) {
  const std::string dbftool = (fs::path(VENDORLIST_BATCH).parent_path() / "dbftool").string();
  fs::remove(data / "EMAILINI.DBF");
  fs::remove(data / "EMAILINI.CDX");
  const std::string table = quoted((data / "EMAILINI").string());
  ASSERT_EQ(runCommand(quoted(dbftool) + " create " + table +
                       " --fields 'EMAILSERV C 50, EMAILSEND C 50, EMAILUSER C 20, EMAILPASS C"
                       " 20, EMAILPORT N 5 0, EMAILSEC L, EMAILREPLY C 50, EMAILREC C 50'")
                .status,
            0);
  const fs::path csv = data / "mail.csv";
  std::ofstream(csv) << "EMAILSERV,EMAILSEND,EMAILPORT,EMAILSEC\n127.0.0.1,reports@carrier.example,"
                     << port << ",F\n";
  ASSERT_EQ(runCommand(quoted(dbftool) + " import " + table + " " + quoted(csv.string())).status,
            0);
  fs::remove(csv);
}

TEST_F(BatchRun, EmailDeliversTheListAndLeavesNoFile) {
  // The test is skipped when the local SMTP test server cannot run. Otherwise the server stores
  // its messages under tmp_/smtp, and its port goes into the mail settings.
  if (auto why = see32::test::serverUnavailable()) GTEST_SKIP() << *why;
  see32::test::TestSmtpServer server(tmp_ / "smtp");
  fs::create_directories(tmp_ / "smtp");
  ASSERT_EQ(server.start({}), "");
  pointMailAt(data_, server.port());
  // --email takes the place of --out, so the list can only arrive as an attachment of the first
  // message received, with the memo text in the message.
  const Ran r = batch({"--data", data_.string(), "--format", "txt", "--email",
                       "dispatch@carrier.example", "--memo", "Monthly list", "--now",
                       "2016-03-09 14:05:33"});
  ASSERT_EQ(r.status, 0) << r.output << server.output();
  EXPECT_NE(r.output.find("Report has been sent via email to: dispatch@carrier.example"),
            std::string::npos)
      << r.output;
  const auto m = server.message(1);
  ASSERT_TRUE(m) << server.output();
  bool listAttached = false;
  for (const std::string& part : m->parts) {
    if (part.find("59  TOTAL VENDORS") != std::string::npos) listAttached = true;
  }
  EXPECT_TRUE(listAttached) << m->raw.substr(0, 2000);
  EXPECT_NE(m->raw.find("Monthly list"), std::string::npos);
  // The attachment was a temporary file of the data directory.
  for (const auto& e : fs::directory_iterator(data_)) {
    EXPECT_EQ(e.path().filename().string().rfind("vendorpo_", 0), std::string::npos)
        << e.path();
  }
}

TEST_F(BatchRun, FailedEmailGivesItsStatus) {
  // closedPort gives a port with nothing listening, so the connection fails. The program must then
  // exit with status 5 and say "Email Failed", and no server is needed.
  pointMailAt(data_, see32::test::closedPort());
  const Ran r = batch({"--data", data_.string(), "--format", "txt", "--email",
                       "dispatch@carrier.example", "--now", "2016-03-09 14:05:33"});
  EXPECT_EQ(r.status, 5) << r.output;
  EXPECT_NE(r.output.find("Email Failed"), std::string::npos) << r.output;
}

}  // namespace
