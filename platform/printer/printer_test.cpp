/*
 * Tests for the print layer, run against the fake system services of the PrinterTest fixture
 * (services_), whose log records the pages handed to a backend, the finished jobs, the preview
 * runs, the progress window and the files opened. Each job is started with dcPrinterOn, fed with
 * setFont, atSay and eject, and ended with destroy; only then are its file, log entries and alerts
 * checked. The routing cases call chooseRoute directly without starting a job, and the spreadsheet
 * tests read the written workbooks back through python3 with openpyxl.
 */
#include "printer/printer.h"

#include <gtest/gtest.h>
#include <thread>

#include "files/file_system.h"
#include "printer/job_route.h"
#include "printer/printer_test_util.h"
#include "runtime/routines.h"

namespace printer {
namespace {

using test::PrinterTest;

// Pads `s` with blanks to `to` characters; `to` must be at least s.size(), since the unsigned
// difference would otherwise wrap and ask for a huge string.
std::string pad(const std::string& s, std::size_t to) {
  return s + std::string(to - s.size(), ' ');
}

// ---- where a job goes ----

struct RouteCase {
  const char* name;
  const char* printer;
  bool preview, plainText, defaultPrinter, excel;
  const char* file;
  JobRoute route;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, PicksTheBackendFromTheSettings) {
  const RouteCase& c = GetParam();
  JobSettings s;
  s.printerName = c.printer;
  s.preview = c.preview;
  s.plainText = c.plainText;
  s.defaultPrinter = c.defaultPrinter;
  s.excel = c.excel;
  s.outFile = c.file;
  // A non-empty file string also sets toFile, so "  " in textWithoutFileAsks still counts as
  // asking for a file.
  s.toFile = *c.file != '\0';
  EXPECT_EQ(chooseRoute(s), c.route);
}

// Name matching ignores case ("bullzip pdf printer" still routes to the PDF writer), and a blank
// output file counts as none: plain text without a usable file falls back to the printer dialog.
// The excel flag wins over an output file, and a file with no printer named becomes a PDF.
constexpr RouteCase kRouteCases[] = {
    {"previewWindow", "", true, false, false, false, "", JobRoute::kPreview},
    {"pdfPreviewDriver", "Win2PDF", false, false, false, false, "C:\\a.PDF", JobRoute::kPdf},
    {"bullzipDriver", "bullzip pdf printer", false, false, false, false, "C:\\a.PDF",
     JobRoute::kPdf},
    {"printerDialog", "", false, false, false, false, "", JobRoute::kChoose},
    {"defaultPrinter", "", false, false, true, false, "", JobRoute::kDefault},
    {"textToFile", "", false, true, false, false, "out.txt", JobRoute::kText},
    {"textFilePrinter", "TextFile", false, true, false, false, "A-B.TXT", JobRoute::kText},
    {"textWithoutFileAsks", "", false, true, false, false, "  ", JobRoute::kChoose},
    {"spreadsheet", "", false, false, false, true, "C:\\x.xls", JobRoute::kExcel},
    {"namedPrinter", "Accounting", false, false, false, false, "", JobRoute::kNamed},
    {"fileWithoutPrinterIsPdf", "", false, false, false, false, "x.pdf", JobRoute::kPdf},
};
INSTANTIATE_TEST_SUITE_P(Cases, Routing, ::testing::ValuesIn(kRouteCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---- the installed printers ----

TEST_F(PrinterTest, TheBuiltInPdfDriverFollowsTheSystemPrinters) {
  // The fixture's system list holds "HP LaserJet" and "Accounting"; the built-in driver is
  // appended after them.
  EXPECT_EQ(installedPrinters(),
            (std::vector<std::string>{"HP LaserJet", "Accounting", "Win2PDF"}));
  // The check for the built-in driver ignores case, so a system entry "win2pdf" keeps it from
  // being added a second time.
  services_->printers = {"win2pdf"};  // already there: not twice
  EXPECT_EQ(installedPrinters(), (std::vector<std::string>{"win2pdf"}));
  EXPECT_EQ(defaultPrinterName(), "HP LaserJet");
}

TEST_F(PrinterTest, TheListIsReadAfreshAtEveryCallAndCanBeReplaced) {
  int calls = 0;
  setPrinterListSource([&] {
    ++calls;
    return std::vector<std::string>{"Bullzip PDF Printer"};
  });
  EXPECT_EQ(installedPrinters(), (std::vector<std::string>{"Bullzip PDF Printer", "Win2PDF"}));
  (void)installedPrinters();
  // Two calls, two reads: the list is never cached.
  EXPECT_EQ(calls, 2);
  setPrinterListSource(nullptr);
  // Null restores the fixture's two system printers, plus the built-in driver, giving three.
  EXPECT_EQ(installedPrinters().size(), 3u);
}

// ---- plain text ----

TEST_F(PrinterTest, TwoPagesOfTextInTheFileFormat) {
  const auto file = dir_ / "out.txt";
  PrinterRef p = dcPrinterOn(fileJob(file, /*text=*/true));
  ASSERT_TRUE(p->lActive());
  p->atSay(0, 0, "Report:  TEST");
  p->atSay(0, 40, "CENTER", Align::kCenter);
  p->atSay(0, 79, "RIGHT", Align::kRight);
  p->atSay(2, 5, "12", Align::kRight);
  p->atSay(2, 40, "ODD", Align::kCenter);
  p->atSay(3, 0, "trailing   ");
  ASSERT_TRUE(p->eject().isOk());
  p->setFont("10.Arial Bold");
  p->atSay(1, 0, "second page");
  p->atSay(1, 10, "X", Align::kRight);
  p->atSay(0, 2, "ABC", Align::kCenter);
  ASSERT_TRUE(p->destroy().isOk());

  // Traced from the items: a centred item starts at column minus half its length ("CENTER" at 40:
  // 40-3=37; "ODD": 40-1=39; "ABC" at 2: 1), and a right item ends on its column ("RIGHT" at 79
  // starts at 75; "12" at 5 starts at 4). Row 1 holds nothing and gives an empty line, and row 3
  // loses its trailing blanks. On page two, "X" right at column 10 starts at 10 and overwrites the
  // last letter of "second page", so a later item wins where two overlap.
  const std::string expected = pad(pad("Report:  TEST", 37) + "CENTER", 75) + "RIGHT\n" + "\n" +
                               pad("    12", 39) + "ODD\n" + "trailing\n" + "\f\n" + " ABC\n" +
                               "second pagX\n";
  EXPECT_EQ(test::readFile(file), expected);
  EXPECT_EQ(p->pagesWritten(), 2);
  EXPECT_FALSE(p->lActive());
  EXPECT_TRUE(alerts().empty());
}

TEST_F(PrinterTest, TextBytesAreWrittenUnchangedAndAFinalEmptyPageIsDropped) {
  const auto file = dir_ / "rule.txt";
  PrinterRef p = dcPrinterOn(fileJob(file, true));
  p->atSay(0, 0, std::string(5, static_cast<char>(220)));
  ASSERT_TRUE(p->eject().isOk());
  ASSERT_TRUE(p->destroy().isOk());  // nothing placed after the eject: no second page
  // The bytes are written as they are, with no conversion from the table code page.
  EXPECT_EQ(test::readFile(file), std::string(5, static_cast<char>(220)) + "\n");
}

TEST_F(PrinterTest, AnOlderFileIsReplacedOnlyWhenTheJobEnds) {
  const auto file = dir_ / "keep.txt";
  { std::ofstream(file) << "old"; }
  PrinterRef p = dcPrinterOn(fileJob(file, true));
  p->atSay(0, 0, "new");
  ASSERT_TRUE(p->eject().isOk());
  // After an eject the older file still holds its old text; the new text arrives only with
  // destroy.
  EXPECT_EQ(test::readFile(file), "old");
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(test::readFile(file), "new\n");
  // Only the target may remain in the directory once the job ends, so nothing else the job wrote
  // is left behind.
  std::size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.root()))
    leftovers += e.path() != file;
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(PrinterTest, WindowsPathsResolveThroughTheFileSystem) {
  files::FileSystem& fs = files::FileSystem::process();
  const files::MountTable saved = fs.mounts();
  ASSERT_TRUE(fs.mapDrive('Q', dir_.root()).isOk());
  // The directory is made in capitals while the path names it in lower case, so the drive-mapped
  // path is resolved without regard to case.
  std::filesystem::create_directory(dir_ / "VADNOREL");
  PrinterRef p = dcPrinterOn(fileJob("Q:\\vadnorel\\out.txt", true));
  p->atSay(0, 0, "x");
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(test::readFile(dir_ / "VADNOREL" / "out.txt"), "x\n");
  EXPECT_EQ(p->cOutFile(), "Q:\\vadnorel\\out.txt");
  fs.setMounts(saved);
}

// ---- failures ----

struct StartFailure {
  const char* name;
  const char* printer;
  const char* file;
  const char* inAlert;
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class JobStartFailure : public PrinterTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(JobStartFailure, ComesBackInactiveWithTheReasonShown) {
  const StartFailure& c = GetParam();
  JobSettings s;
  s.printerName = c.printer;
  std::string file = c.file;
  // A "DIR/" prefix stands for the fixture's temporary directory, so the missing-directory case
  // points below a directory that exists.
  if (file.rfind("DIR/", 0) == 0) file = (dir_.root() / file.substr(4)).string();
  s.outFile = file;
  s.plainText = std::string(c.printer) == "TextFile";
  PrinterRef p = dcPrinterOn(s);
  EXPECT_FALSE(p->lActive());
  EXPECT_FALSE(dcPrinterOk(p));
  EXPECT_FALSE(p->lastError().isOk());
  const auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(c.inAlert), std::string::npos) << shown[0];
  // An inactive job ignores items, its eject reports success, and its destroy returns the start
  // error.
  p->atSay(0, 0, "ignored");
  EXPECT_TRUE(p->eject().isOk());
  EXPECT_FALSE(p->destroy().isOk());
}

const StartFailure kStartFailures[] = {
    {"unmappedDrive", "TextFile", "Y:\\nowhere\\out.txt", "Y:"},
    {"missingDirectory", "TextFile", "DIR/missing/out.txt", "missing"},
    {"pdfDriverWithoutFile", "Win2PDF", "", "output file"},
    {"unknownPrinter", "Marketing Laser", "", "Marketing Laser"},
};
INSTANTIATE_TEST_SUITE_P(Cases, JobStartFailure, ::testing::ValuesIn(kStartFailures),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(PrinterTest, CancellingThePrinterDialogGivesAnInactiveJobWithoutAlert) {
  services_->cancelPrinterDialog = true;
  // Default settings name no printer and no file, so the dialog is asked for; a cancel there is
  // neither an error nor an alert.
  PrinterRef p = dcPrinterOn(JobSettings{});
  EXPECT_FALSE(p->lActive());
  EXPECT_TRUE(p->lastError().isOk());
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(services_->targets, std::vector<DrawTarget>{DrawTarget::kChoosePrinter});
}

TEST_F(PrinterTest, AFailedPageWriteStopsTheJobAndSaysSoOnce) {
  // The fake backend fails its second page write, with kFull as the tests below expect.
  services_->failAtPage = 2;
  JobSettings s;
  s.defaultPrinter = true;
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  p->atSay(0, 0, "one");
  EXPECT_TRUE(p->eject().isOk());
  p->atSay(0, 0, "two");
  EXPECT_EQ(p->eject().code(), dbe::Status::Code::kFull);
  EXPECT_TRUE(p->lterminated());
  EXPECT_FALSE(dcPrinterOk(p));
  // Once the job is stopped, further items are dropped and every eject fails.
  p->atSay(0, 0, "three");  // ignored
  EXPECT_FALSE(p->eject().isOk());
  // destroy returns the first failure, and finishes still counts one, because the page already
  // written goes out. Only one alert is shown for the whole sequence.
  EXPECT_EQ(p->destroy().code(), dbe::Status::Code::kFull);
  EXPECT_EQ(services_->log->pagesWritten.size(), 1u);
  EXPECT_EQ(services_->log->finishes, 1);  // what was written still goes out
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(alerts()[0].find("the disk is full"), std::string::npos);
}

// ---- streaming, stopping, the current printer object ----

TEST_F(PrinterTest, PagesGoToTheBackendWhenEjectedAndAreNotKept) {
  JobSettings s;
  s.printerName = "Accounting";
  // Copies are passed to the named printer here; the checks below look only at pages, fonts and
  // the progress window.
  s.copies = 3;
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  EXPECT_EQ(services_->targets, std::vector<DrawTarget>{DrawTarget::kNamedPrinter});
  for (int i = 0; i < 5; ++i) {
    p->setFont(i % 2 ? "10.Arial Bold" : "9.Arial");
    p->atSay(i, 0, "line");
    ASSERT_TRUE(p->eject().isOk());
    EXPECT_EQ(services_->log->pagesWritten.size(), static_cast<std::size_t>(i + 1));
    // A streaming backend keeps no pages: aBufferCount stays 0 after each eject.
    EXPECT_EQ(p->aBufferCount(), 0);
  }
  // Page 1 (i=1, odd) lists only "10.Arial Bold", the one font its item used; the page's font list
  // is its own.
  EXPECT_EQ(services_->log->pagesWritten[1].fonts, std::vector<std::string>{"10.Arial Bold"});
  EXPECT_EQ(services_->log->progressOpen, 1);
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(services_->log->progressOpen, 0);  // the progress window closes with the job
  EXPECT_TRUE(p->destroy().isOk());            // a second call does nothing
  EXPECT_EQ(services_->log->finishes, 1);
}

TEST_F(PrinterTest, TheProgressWindowsStopEndsTheJob) {
  JobSettings s;
  s.defaultPrinter = true;
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(dcPrinterOk(p));
  // The stop comes from another thread, as it does from the progress window's Stop button, and
  // ends the job without setting an error.
  std::thread([&] { services_->log->stop(); }).join();
  EXPECT_TRUE(p->lterminated());
  EXPECT_FALSE(dcPrinterOk(p));
  EXPECT_FALSE(dcPrinterOk());  // the current object is the same job
  EXPECT_TRUE(p->lastError().isOk());
}

TEST_F(PrinterTest, TheCurrentPrinterObjectBelongsToItsThread) {
  EXPECT_EQ(dcPrinterObject(), nullptr);
  EXPECT_FALSE(dcPrinterOk());
  JobSettings s;
  s.defaultPrinter = true;
  PrinterRef mine = dcPrinterOn(s);
  PrinterRef theirs;
  std::thread([&] {
    EXPECT_EQ(dcPrinterObject(), nullptr);
    theirs = dcPrinterOn(s);
    EXPECT_EQ(dcPrinterObject(), theirs);
    // Releasing on the helper thread clears only that thread's current object; the main thread
    // still sees `mine` afterwards.
    dcPrinterObject(nullptr, /*release=*/true);
  }).join();
  EXPECT_EQ(dcPrinterObject(), mine);
  // Passing a printer returns that printer, whichever thread started it.
  EXPECT_EQ(dcPrinterObject(theirs), theirs);
  EXPECT_EQ(dcPrinterObject(nullptr, true), nullptr);
  EXPECT_EQ(dcPrinterObject(), nullptr);
  EXPECT_TRUE(mine->lActive());  // releasing does not end the job
  (void)mine->destroy();
  (void)theirs->destroy();
}

// ---- the preview ----

TEST_F(PrinterTest, APreviewKeepsItsPagesAndOpensWhereTheCallerSays) {
  JobSettings s;
  s.preview = true;
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  EXPECT_TRUE(p->lPreview());
  ASSERT_NE(p->oDlg(), nullptr);
  ASSERT_NE(p->oOkButton(), nullptr);
  EXPECT_EQ(p->oOkButton()->nShortCut(), kKeyAltO);
  EXPECT_EQ(p->aBufferCount(), 0);
  p->atSay(0, 0, "one");
  // The page being written counts once it holds an item; an empty current page does not.
  EXPECT_EQ(p->aBufferCount(), 1);  // the page being written counts once it holds an item
  ASSERT_TRUE(p->eject().isOk());
  p->atSay(0, 0, "two");
  EXPECT_EQ(p->aBufferCount(), 2);
  // What the job's closing does: last page, current page, final eject, end.
  p->setNLastPage(p->aBufferCount());
  p->setNCurrPage(2);
  // With lStopEject set, an eject starts no new page, so a second eject adds nothing and the
  // buffer stays at two.
  p->setLStopEject(true);
  ASSERT_TRUE(p->eject().isOk());
  ASSERT_TRUE(p->eject().isOk());  // no empty page after the final eject
  EXPECT_EQ(p->aBuffer().size(), 2u);
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(services_->log->previewRuns, 1);
  // The preview opens at the page given by nCurrPage.
  EXPECT_EQ(services_->log->previewShownAt, 2);
  EXPECT_FALSE(p->lterminated());
}

TEST_F(PrinterTest, CancelInThePreviewMarksTheJobStoppedAndAnEmptyPreviewIsNotShown) {
  services_->previewOutcome = PreviewSession::Outcome::kCancelled;
  JobSettings s;
  s.preview = true;
  PrinterRef empty = dcPrinterOn(s);
  // A preview job without pages finishes successfully and never shows the window.
  ASSERT_TRUE(empty->destroy().isOk());
  EXPECT_EQ(services_->log->previewRuns, 0);
  PrinterRef p = dcPrinterOn(s);
  p->atSay(0, 0, "x");
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(services_->log->previewRuns, 1);
  // Cancel in the preview still returns success from destroy, but marks the job terminated.
  EXPECT_TRUE(p->lterminated());
}

TEST_F(PrinterTest, PropertiesByName) {
  JobSettings s = fileJob(dir_ / "b.pdf", false);
  s.printerName = "Bullzip PDF Printer";
  s.acrobat = true;
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  // Names are matched without regard to case: "LACTIVE", "ldone".
  EXPECT_TRUE(p->get("LACTIVE").isTrue());
  EXPECT_TRUE(p->get("lAcrobat").isTrue());
  EXPECT_EQ(p->get("cTitle").text(), "Print Job: test");
  EXPECT_EQ(p->get("cOutFile").text(), (dir_ / "b.pdf").string());
  // The driver control object exists only because the Bullzip driver's name was used; the file
  // itself is written by the built-in driver.
  ASSERT_TRUE(p->get("oBullZip").isObject());  // printed through the Bullzip driver's name
  EXPECT_TRUE(p->get("oDlg").isNil());
  EXPECT_TRUE(p->set("nCurrPage", rt::Value(4)));
  EXPECT_EQ(p->nCurrPage(), 4);
  EXPECT_TRUE(p->set("ldone", rt::Value(true)));
  EXPECT_TRUE(p->lDone());
  EXPECT_FALSE(p->set("lActive", rt::Value(false)));  // read-only
  EXPECT_FALSE(p->set("nCurrPage", rt::Value("x")));  // wrong type
  EXPECT_TRUE(p->get("noSuchProperty").isNil());
  (void)p->destroy();
  // Setting oBullZip to nil is allowed even after destroy and drops the control object.
  EXPECT_TRUE(p->set("oBullZip", rt::Value()));
  EXPECT_EQ(p->oBullZip(), nullptr);
}

// ---- the spreadsheet ----

std::string readWorkbook(const std::filesystem::path& file) {
  // openpyxl (python3-openpyxl): every sheet's name and rows, cells as repr.
  const std::string script =
      "import openpyxl,sys\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "for ws in wb.worksheets:\n"
      "  print('['+ws.title+']')\n"
      "  for row in ws.iter_rows(values_only=True):\n"
      "    print('|'.join('' if v is None else repr(v) for v in row))\n";
  // The helper script is written next to the workbook it reads. It prints each sheet as "[title]"
  // followed by one line per row, with cells as Python repr joined by '|' and empty cells as
  // nothing. stderr is merged into the output so that a failing python3 or openpyxl shows in the
  // failure message.
  const auto py = file.parent_path() / "read.py";
  { std::ofstream(py) << script; }
  int status = 0;
  std::string out = test::runCommand(
      "/usr/bin/python3 " + test::quoted(py) + " " + test::quoted(file) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

TEST_F(PrinterTest, ASpreadsheetJobCollectsItsCellsPageByPage) {
  JobSettings s;
  s.excel = true;
  s.outFile = (dir_ / "v.xls").string();
  PrinterRef p = dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  EXPECT_TRUE(p->lExcel());
  // The heading is placed before the text that lies left of it, yet the collected row is in column
  // order, so column and not placement decides the order.
  p->atSay(0, 40, "VENDOR LIST", Align::kCenter);
  p->atSay(0, 0, "Report:  VENDORPO");
  // Surrounding blanks are removed ("   12" becomes "12") while inner ones stay ("Report:
  // VENDORPO"), and an empty grid row becomes an empty array.
  p->atSay(2, 5, "   12", Align::kRight);
  ASSERT_TRUE(p->eject().isOk());
  p->atSay(0, 0, "page two");
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_TRUE(services_->targets.empty());  // nothing drawn
  EXPECT_EQ(
      rt::Value(p->aExcelSheet()).debugString(),
      rt::Value::array({rt::Value::array({rt::Value::array({"Report:  VENDORPO", "VENDOR LIST"}),
                                          rt::Value::array(), rt::Value::array({"12"})}),
                        rt::Value::array({rt::Value::array({"page two"})})})
          .debugString());

  std::string name = p->cOutFile();
  ASSERT_TRUE(dcArray2Excel(name, p->aExcelSheet(), /*combine=*/false).isOk());
  // The ".xls" name is changed to ".xlsx" in the caller's string itself.
  EXPECT_EQ(name, (dir_ / "v.xlsx").string());
  // openpyxl pads every row to the sheet's widest row (two cells here), hence the lone '|' and
  // "'12'|".
  EXPECT_EQ(readWorkbook(dir_ / "v.xlsx"),
            "[Sheet1]\n'Report:  VENDORPO'|'VENDOR LIST'\n|\n'12'|\n[Sheet2]\n'page two'\n");
  ASSERT_TRUE(dcArray2Excel(name, p->aExcelSheet(), /*combine=*/true).isOk());
  // Combined, page two's rows follow page one's in a single sheet.
  EXPECT_EQ(readWorkbook(dir_ / "v.xlsx"),
            "[Sheet1]\n'Report:  VENDORPO'|'VENDOR LIST'\n|\n'12'|\n'page two'|\n");
}

TEST_F(PrinterTest, SpreadsheetCellsKeepTheirTypes) {
  // The ending here is ".XLSX", not ".xls", so the name is left unchanged.
  std::string name = (dir_ / "typed.XLSX").string();  // not ".xls": the name stays
  const rt::Value rows = rt::Value::array({rt::Value::array(
      {rt::Value(12.5), rt::Value(true), rt::Value(rt::Date::fromYmd(2016, 3, 9)), rt::Value(),
       rt::Value("M\xDC"
                 "LLER")})});
  ASSERT_TRUE(dcArray2Excel(name, rows, false).isOk());
  EXPECT_EQ(name, (dir_ / "typed.XLSX").string());
  // A number stays a number, a logical becomes a boolean, and a date becomes a date cell read back
  // as datetime. Nil becomes an empty cell, and the text's table-code-page byte is converted to
  // Unicode.
  EXPECT_EQ(readWorkbook(dir_ / "typed.XLSX"),
            "[Sheet1]\n12.5|True|datetime.datetime(2016, 3, 9, 0, 0)||'MÜLLER'\n");
}

TEST_F(PrinterTest, SpreadsheetErrorsNameTheFile) {
  std::string name = (dir_ / "missing" / "x.xls").string();
  const dbe::Status st = dcArray2Excel(name, rt::Value::array(), false);
  EXPECT_FALSE(st.isOk());
  EXPECT_NE(st.toString().find("missing"), std::string::npos);
  std::string ok = (dir_ / "y.xls").string();
  EXPECT_EQ(dcArray2Excel(ok, rt::Value("not an array"), false).code(),
            dbe::Status::Code::kInvalidArgument);
  // An argument that is not an array fails with kInvalidArgument before any file is created.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "y.xlsx"));
}

TEST_F(PrinterTest, TheExportByNameChangesTheCallersFileName) {
  registerRoutines();
  // The arguments are the file (by reference), the sheets, nil, and the library's fixed flags.
  rt::Args args{rt::Value((dir_ / "n.xls").string()),
                rt::Value::array({rt::Value::array({rt::Value("a")})}),
                rt::Value(),
                true,
                false,
                false,
                true,
                false};
  EXPECT_TRUE(rt::call("DC_ARRAY2EXCEL", args).isTrue());
  EXPECT_EQ(args[0].text(), (dir_ / "n.xlsx").string());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "n.xlsx"));
}

// ---- the other calls ----

TEST_F(PrinterTest, OpeningFilesAndThePdfViewerGoToTheServices) {
  const auto pdf = dir_ / "a.pdf";
  { std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n"; }
  EXPECT_TRUE(dcPrintPreviewAcrobat(pdf.string(), "Print Job: a", true));
  EXPECT_EQ(services_->log->pdfShown, std::vector<std::string>{"Print Job: a"});
  const auto notPdf = dir_ / "b.pdf";
  { std::ofstream(notPdf) << "hello"; }
  EXPECT_FALSE(dcPrintPreviewAcrobat(notPdf.string(), "t", true));
  EXPECT_FALSE(dcPrintPreviewAcrobat((dir_ / "none.pdf").string(), "t", false));
  // One alert each for the file that is not a PDF and for the missing file.
  EXPECT_EQ(alerts().size(), 2u);
  EXPECT_TRUE(dcSpawnUrl(pdf.string()));
  EXPECT_FALSE(dcSpawnUrl((dir_ / "none.xlsx").string()));
  // A missing file is never handed to the system, so only the existing PDF appears in the log.
  EXPECT_EQ(services_->log->opened, std::vector<std::string>{pdf.string()});
  EXPECT_EQ(dcPrintPreviewAcrobatOpt().arr().at(0).number(), 0);
}

TEST(XtoC, GivesTheTextOfAnyValue) {
  EXPECT_EQ(dcXtoC(rt::Value("abc ")), "abc ");
  EXPECT_EQ(dcXtoC(rt::Value(42)), "42");
  EXPECT_EQ(dcXtoC(rt::Value(-1.25)), "-1.25");
  EXPECT_EQ(dcXtoC(rt::Value(true)), ".T.");
  EXPECT_EQ(dcXtoC(rt::Value(rt::Date::fromYmd(2016, 3, 9))), "03/09/16");
  // An empty date gives blanks in place of the digits, with the slashes kept.
  EXPECT_EQ(dcXtoC(rt::Value(rt::Date{})), "  /  /  ");
  EXPECT_EQ(dcXtoC(rt::Value()), "NIL");
  EXPECT_EQ(dcXtoC(rt::Value::array({rt::Value(1), rt::Value("x")})), "{1, x}");
}

}  // namespace
}  // namespace printer
