// The print layer: print jobs on a grid of text cells, and their backends.
//
// Usage, as a report does it:
//
//   printer::JobSettings s;
//   s.printerName = "Win2PDF";                 // the built-in PDF driver
//   s.rows = 60; s.columns = 84; s.font = "9.Arial";
//   s.toFile = true; s.outFile = "C:\\vadnorel\\vendorpo.PDF";
//   s.title = "Print Job: vendorpo";
//   std::shared_ptr<printer::Printer> p = printer::dcPrinterOn(s);   // never null
//   if (p->lActive()) {
//     p->setFont("10.Arial Bold");
//     p->atSay(0, 0, "Report:  VENDORPO");
//     p->atSay(2, 40, "VENDOR LIST", printer::Align::kCenter);
//     while (... && printer::dcPrinterOk(p)) { ...; p->eject(); ... }
//     (void)p->destroy();                        // ends the job: the file or printer gets it
//   }
//   printer::dcPrinterObject(nullptr, /*release=*/true);
//
// A job collects text items (row, column, text, font, alignment) page by page. Row 0 is the top
// row and column 0 the left one; the grid of rows x columns covers the page's printable area, so
// a cell is (printable width / columns) wide and (printable height / rows) high. A left item
// starts at the left edge of its column, a right-aligned item ends at the right edge of its
// column, a centred item is centred on the middle of its column. Items are drawn in the font
// that was current when they were placed (the job's font until setFont changes it).
//
// Where the pages go is chosen once, when the job starts (JobSettings):
//   preview             the pages are kept and shown in the preview window when the job ends
//   plainText / "TextFile"   a text file: each page's rows from row 0 to its last row holding
//                       text, trailing blanks removed, LF line ends, a line holding one form
//                       feed between pages
//   excel               the cells are collected (aExcelSheet) for dcArray2Excel
//   "Win2PDF", "Bullzip PDF Printer"   the built-in PDF driver writes outFile (fonts embedded)
//   a printer's name    that printer; defaultPrinter: the system's default printer
//   toFile, no printer  a PDF file
//   none of these       the standard printer dialog lets the user choose (cancel: not active);
//                       so does plain text without an output file
// Every backend but the preview and the spreadsheet streams: a page is written out when it is
// ejected, so memory does not grow with the number of pages.
//
// Texts are bytes in the code page of the tables (gui/text_codec.h); the drawing backends convert
// them. An item made only of the block and line graphics of the DOS code page (codes 176 to 223,
// such as the rule of code 220 under a report heading) is drawn as those graphics, because the
// suite's reports draw their rules that way; any other text is taken in the table code page, so a
// name with a letter of code 220 keeps its letter. The text file keeps the bytes unchanged.
//
// Errors: a job that cannot start (an output file on an unmapped drive, a printer that does not
// exist, a PDF that cannot be created) comes back not active, with lastError() saying why, and the
// layer shows the reason in an alert. A page that cannot be written (a full disk) stops the job:
// lterminated() becomes true, dcPrinterOk() false, and the alert names the file. Nothing throws.
//
// Threads: a job belongs to the thread that started it; every member of Printer is called from
// that thread, except requestStop() and lterminated(), which any thread may call (the progress
// window's Stop button does). Widgets (progress window, printer dialog, preview, PDF viewer) live
// on the GUI thread; a report thread's request is queued to it and the report thread waits on a
// future for the answer. The current printer object of dcPrinterObject() is kept per thread:
// each report thread has its own job, and one thread's release never drops another's job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/io/status.h"
#include "runtime/value.h"

namespace printer {

// The name under which the built-in PDF driver is listed among the installed printers.
inline constexpr std::string_view kBuiltInPdfDriver = "Win2PDF";
// The other PDF driver the program looks for; a job naming it is written by the built-in driver
// too, and its printer object then carries a driver control object (oBullZip).
inline constexpr std::string_view kBullzipPdfDriver = "Bullzip PDF Printer";
// The printer name that selects plain text output.
inline constexpr std::string_view kTextFilePrinter = "TextFile";
inline constexpr std::string_view kDefaultProgressMessage = "Please Wait.............";
// Key code (runtime/keys.h numbering) of Alt+O, the preview's OK shortcut.
inline constexpr int kKeyAltO = 280;

enum class Align { kLeft, kRight, kCenter };

// Everything a job is started with.
struct JobSettings {
  std::string printerName;  // empty: none named
  int rows = 60;            // grid; values below 1 are taken as 1
  int columns = 84;
  int copies = 1;       // printers and the printer dialog; files get one copy
  bool toFile = false;  // write to outFile
  // Windows path ("C:\vadnorel\vendorpo.PDF", "\\srv\s\x.pdf"), resolved through the
  // process's file system (files/file_system.h); a path beginning with "/" is a host path.
  // A named file is written even when toFile is false.
  std::string outFile;
  std::string font = "11.Courier New";  // the job's font ("9.Arial", "10.Arial Bold")
  bool preview = false;                 // the preview window
  bool plainText = false;               // plain text output (to outFile)
  bool defaultPrinter = false;          // the system's default printer
  int orientation = 1;                  // 1 portrait, 2 landscape
  double margin = 0;                    // extra inset of the printable area, in millimetres
  double scale = 1.6;                   // accepted and kept; the grid alone sizes the text
  std::string title;  // job title ("Print Job: vendorpo"): spooler, viewer, preview
  std::string progressMessage = std::string(kDefaultProgressMessage);  // empty: no progress window
  rt::Value buttons;          // the preview toolbar's button list (abuttons), kept as given
  bool acrobat = false;       // lAcrobat: a PDF that the caller opens in the viewer at the end
  bool excel = false;         // lExcel: collect the cells for the spreadsheet export
  bool combineSheets = true;  // lCombineSheets: all pages in one sheet
};

struct TextItem {
  int row = 0;
  int column = 0;
  std::string text;  // bytes in the table code page
  Align align = Align::kLeft;
  std::uint32_t font = 0;  // index into Page::fonts
};

// One page as the backends see it. Fonts are kept per page so that a page is complete in itself.
struct Page {
  std::vector<std::string> fonts;  // font names ("9.Arial"); item.font indexes this
  std::vector<TextItem> items;     // in the order they were placed
  bool empty() const { return items.empty(); }
};

// The preview window of a preview job (oDlg). Any member may be called from the job's thread.
class PreviewWindow : public rt::Object {
 public:
  std::string className() const override { return "DC_PrintPreview"; }
  virtual bool isVisible() const = 0;
  // 2 maximises the window, 1 restores it, 3 minimises it (the frame states of the windows).
  virtual void setFrameState(int state) = 0;
};

// The preview's OK button (oOkButton).
class PreviewButton : public rt::Object {
 public:
  std::string className() const override { return "DC_PushButton"; }
  virtual int nShortCut() const = 0;  // key code, 0: none
  virtual void setShortCut(int keyCode) = 0;
};

// The control object of the Bullzip PDF driver (oBullZip): where it writes.
class BullzipControl : public rt::Object {
 public:
  explicit BullzipControl(std::string outFile) : outFile_(std::move(outFile)) {}
  std::string className() const override { return "BullZipPDF"; }
  const std::string& outFile() const { return outFile_; }

 private:
  std::string outFile_;
};

class PageSink;
class PreviewSession;
class ProgressHandle;

// A print job: the printer object that dcPrinterOn returns.
class Printer : public rt::Object, public std::enable_shared_from_this<Printer> {
 public:
  std::string className() const override { return "DC_Printer"; }
  // Finishes the job if destroy() was not called (its status is lost; a preview is not shown).
  ~Printer() override;

  // ---- properties ----
  bool lActive() const { return active_; }                 // the job started and is not ended
  bool lterminated() const { return terminated_.load(); }  // the user (or an error) stopped it
  bool lExcel() const { return settings_.excel; }
  bool lDone() const { return done_; }
  void setLDone(bool v) { done_ = v; }
  bool lPreview() const { return settings_.preview; }
  // The pages of a preview job, the page being written included once it holds an item.
  int aBufferCount() const;
  const std::vector<Page>& aBuffer() const { return buffer_; }
  int nLastPage() const { return lastPage_; }
  void setNLastPage(int v) { lastPage_ = v; }
  int nCurrPage() const { return currPage_; }  // the page the preview opens at (1-based)
  void setNCurrPage(int v) { currPage_ = v; }
  const std::shared_ptr<PreviewWindow>& oDlg() const { return dlg_; }  // null unless preview
  const std::shared_ptr<PreviewButton>& oOkButton() const { return okButton_; }
  bool lStopEject() const { return stopEject_; }
  void setLStopEject(bool v) { stopEject_ = v; }
  bool lAcrobat() const { return settings_.acrobat; }
  const std::string& cOutFile() const { return settings_.outFile; }  // Windows path, as given
  const std::string& cTitle() const { return settings_.title; }
  // The collected cells of a spreadsheet job: an array of sheets (one per page), each an array
  // of rows (grid rows 0 to the last holding text), each an array of the row's texts in column
  // order, without surrounding blanks. The form dcArray2Excel takes.
  const rt::Value& aExcelSheet() const { return excelSheets_; }
  bool lCombineSheets() const { return settings_.combineSheets; }
  const rt::ObjectRef& oBullZip() const { return bullzip_; }  // null unless through Bullzip
  const JobSettings& settings() const { return settings_; }
  int pagesWritten() const { return pagesWritten_; }  // pages handed to the backend so far
  const dbe::Status& lastError() const { return error_; }

  // The same properties by name, without regard to case ("lActive", "NCURRPAGE"), for callers
  // that hold the printer as a Value. get of an unknown name gives nil; set of an unknown or
  // read-only name, or of a value of another type, does nothing and returns false. Settable:
  // lDone, lStopEject, lCombineSheets (logical), nLastPage, nCurrPage (number), and oBullZip
  // to nil (the driver's control object is let go).
  rt::Value get(std::string_view name) const;
  bool set(std::string_view name, const rt::Value& value);

  // ---- methods ----
  // Places `text` at (row, column) of the current page in the current font. Rows and columns
  // outside the grid are kept (the text file writes them; drawn output clips them to the page).
  // Ignored unless the job is active and not terminated.
  void atSay(int row, int column, std::string_view text, Align align = Align::kLeft);
  // Makes a font current for the following items ("10.Arial Bold", "7.Arial").
  void setFont(std::string_view font);
  const std::string& currentFont() const { return font_; }
  // Ends the current page and, unless lStopEject is true, starts a new one. A failed write
  // stops the job (see Errors above) and is returned.
  [[nodiscard]] dbe::Status eject();
  // Ends the job: the last page (when it holds an item) goes out, the file is closed or the
  // spool job sent; a preview job shows the preview window and returns when the user closes it
  // (Cancel there stops the job: lterminated). Safe to call twice (the second call does
  // nothing and returns the first one's status).
  [[nodiscard]] dbe::Status destroy();
  // Stops the job, as the progress window's Stop button does. Any thread.
  void requestStop() { terminated_.store(true); }

  // Internal: made by dcPrinterOn.
  Printer(JobSettings settings, std::uint64_t id);

 private:
  friend std::shared_ptr<Printer> dcPrinterOn(const JobSettings& settings);
  dbe::Status flushPage();
  void fail(dbe::Status status);
  void collectExcel(const Page& page);
  std::uint32_t fontIndex();

  JobSettings settings_;
  std::uint64_t id_;
  bool active_ = false;
  std::atomic<bool> terminated_{false};
  bool done_ = false;
  bool destroyed_ = false;
  bool stopEject_ = false;
  int lastPage_ = 0;
  int currPage_ = 1;
  int pagesWritten_ = 0;
  std::string font_;
  Page page_;
  std::vector<Page> buffer_;  // preview pages
  rt::Value excelSheets_;
  rt::ObjectRef bullzip_;
  std::shared_ptr<PreviewWindow> dlg_;
  std::shared_ptr<PreviewButton> okButton_;
  std::unique_ptr<PageSink> sink_;
  std::unique_ptr<PreviewSession> preview_;
  std::unique_ptr<ProgressHandle> progress_;  // the progress window while the job runs
  dbe::Status error_;
};

using PrinterRef = std::shared_ptr<Printer>;

// The printer object a Value holds, or null.
PrinterRef asPrinter(const rt::Value& v);

// Starts a job (never null: check lActive()). It becomes the calling thread's current printer
// object.
PrinterRef dcPrinterOn(const JobSettings& settings);

// True while `p` (null: the calling thread's current printer object) may go on: active, not
// stopped and not yet ended. False when there is no printer object.
bool dcPrinterOk(const PrinterRef& p = nullptr);

// The calling thread's current printer object. With `p`, answers `p`. With release, forgets the
// thread's current object (the job itself is not ended) and answers null.
PrinterRef dcPrinterObject(const PrinterRef& p = nullptr, bool release = false);

// The installed printers: the system's queues followed by the built-in PDF driver (unless the
// system lists a printer of that name), read afresh at every call.
std::vector<std::string> installedPrinters();
// Replaces where the system's part of the list comes from (tests: a fixed list); returns the
// previous source. Null restores the platform's. The built-in driver is still added.
using PrinterListSource = std::function<std::vector<std::string>()>;
PrinterListSource setPrinterListSource(PrinterListSource source);
// The system's default printer's name, empty when there is none.
std::string defaultPrinterName();

// The PDF-preview options (DC_PRINTPREVIEWACROBATOPT): a process-wide array; element 1 (index 0)
// equal to 1 asks for the viewer call on a thread of its own. Starts as {0}. The array is
// shared: a caller may change its elements in place (at start-up: nothing guards them).
rt::Value dcPrintPreviewAcrobatOpt();

// Opens the PDF `file` (Windows path) in the PDF viewer window titled `title`. With `okCancel`
// the window has OK and Cancel buttons and the answer is whether OK was pressed; without, it has
// a Close button and the answer is true once the user closes it. The viewer reads the whole file
// when it opens, so the file may be deleted while it is shown. False when the file cannot be
// read or is no PDF (after an alert saying so).
bool dcPrintPreviewAcrobat(std::string_view file, std::string_view title, bool okCancel);

// Writes `sheets` (aExcelSheet's form: sheets of rows of cells; numbers stay numbers, texts
// become text cells, logicals TRUE/FALSE, dates dates; nil and other values empty cells) to the
// spreadsheet `fileName` (Windows path). The writer makes .xlsx workbooks, so a name ending in
// ".xls" becomes ".xlsx" (through the reference) before it is written; a name without that
// ending is kept. `combine` puts every sheet's rows one after the other in one sheet. The fixed
// flags of the library call (header row, auto width, ...) are accepted: autoFit sizes the
// columns to their texts. Fails with the reason (and the file) when the file cannot be written.
[[nodiscard]] dbe::Status dcArray2Excel(std::string& fileName, const rt::Value& sheets,
                                        bool combine, bool autoFit = true);

// Opens `file` (Windows path, or a URL) with the program the system associates with it. False
// when there is nothing to open it with or the file does not exist.
bool dcSpawnUrl(std::string_view file);

// Text of any value (DC_XTOC): texts as they are, numbers without needless decimals, logicals
// ".T."/".F.", dates MM/DD/YY, nil "NIL", arrays "{...}" of their elements' texts.
std::string dcXtoC(const rt::Value& v);

// Copies a picture of the program's main window (the screen when there is none) to the
// clipboard (DC_SCRN2CLIPBOARD).
bool dcScrn2Clipboard();
// Prints the clipboard's picture, fitted to the page (DC_PRINTCLIPBOARD): on the default printer
// when `defaultPrinter` is true and one exists, else through the printer dialog.
bool dcPrintClipboard(bool defaultPrinter);

// Registers the calls the system makes by name: DC_PRINTEROK, DC_PRINTEROBJECT,
// DC_PRINTPREVIEWACROBAT, DC_PRINTPREVIEWACROBATOPT, DC_ARRAY2EXCEL, DC_SPAWNURL, DC_XTOC,
// DC_SCRN2CLIPBOARD, DC_PRINTCLIPBOARD, with the arguments of the functions above (Values;
// DC_ARRAY2EXCEL's first argument by reference). Idempotent.
void registerRoutines();

}  // namespace printer
