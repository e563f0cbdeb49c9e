// vendorlist-batch: the Vendor list without windows, for scheduled jobs. See batch_options.h for
// the command line and the README for its use.
//
// The run is the report's own: the print options record is set as the output chooser would
// leave it ("Send to File" with the text or PDF format, the spreadsheet export, or "Send by
// Email"), then the report's print job runs through PrintOn and PrintOff, the same code as in
// the program. The dialogs and messages of the print session are answered by the runner (the
// scripted dialog backend): every message shown is written to standard error instead.
//
// The data directory: DIR serves as \vadnorel on drive C: (a private temporary drive whose
// vadnorel entry is a link to DIR); the output file's directory is drive O:.
//
// Exit status: 0 done; 2 a mistake on the command line; 3 the data directory, the vendor table,
// its index or a tag is missing or unreadable; 4 the output could not be written (or the job
// stopped); 5 the e-mail did not go out; 1 anything else.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>

#include "batch_options.h"
#include "batch_services.h"
#include "dbe/area/work_area.h"
#include "files/file_system.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "mail/mail_routines.h"
#include "print/print_options.h"
#include "print/print_routines.h"
#include "printer/print_services.h"
#include "printer/qt/printer_qt.h"
#include "reports/vendorpo/vendor_table.h"
#include "reports/vendorpo/vendorpo.h"
#include "runtime/clock.h"
#include "runtime/dates.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "tables/open_table.h"
#include "tables/tag_order.h"

namespace {

namespace fs = std::filesystem;
using batch::BatchOptions;
using batch::Format;
using rt::Value;

constexpr int kExitOk = 0;
constexpr int kExitOther = 1;
constexpr int kExitUsage = 2;
constexpr int kExitData = 3;
constexpr int kExitOutput = 4;
constexpr int kExitMail = 5;

constexpr char kOutputDrive = 'O';

void say(const std::string& text) { std::fprintf(stderr, "vendorlist-batch: %s\n", text.c_str()); }

// A failure that ends the run with its exit status.
struct Failure {
  int status;
  std::string message;
};

// The temporary drive C: whose vadnorel is a link to the data directory; removed at the end
// (the link only, never what it points to).
class DataDrive {
 public:
  explicit DataDrive(const fs::path& dataDir) {
    std::string pattern = (fs::temp_directory_path() / "vendorlist-batch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw Failure{kExitOther, "cannot make a temporary directory in " +
                                    fs::temp_directory_path().string()};
    }
    root_ = pattern;
    std::error_code ec;
    fs::create_directory_symlink(dataDir, root_ / "vadnorel", ec);
    if (ec) throw Failure{kExitOther, "cannot link the data directory: " + ec.message()};
  }
  ~DataDrive() {
    std::error_code ec;
    fs::remove_all(root_, ec);  // does not follow the link
  }
  DataDrive(const DataDrive&) = delete;
  DataDrive& operator=(const DataDrive&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void check(const files::Status& s, const std::string& what) {
  if (!s.isOk()) throw Failure{kExitOther, what + ": " + s.toString()};
}

// The session as the program's start-up leaves it, as far as the report and the print session
// read it.
void startSession() {
  auto set = [](const char* name, const Value& v) { rt::sessionDeclare(name, v); };
  set("subdef", Value("\\vadnorel"));
  set("newpath", Value("\\vadnorel"));
  set("vdrive", Value("C:"));
  set("qcomp", Value("B"));
  set("qcompname", Value("TEST"));
  set("kovuser", Value("MOXT"));
  set("ccemail", Value(""));
  set("bcemail", Value(""));
  set("abuttons", Value(false));
  set("oMainDialog", Value(false));
  dbe::engineSettings().hideDeleted = true;
  rt::setEpoch(1920);
  rt::setDateFormat("mm/dd/yyyy");
  (void)dbe::dbeLoad("CDXDBE", true);
  (void)dbe::dbeLoad("FOXDBE", true);
  (void)dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
}

// The messages the print session (or the table layer) showed, as lines for standard error.
void echoMessages(const gui::ScriptedBackend& script, size_t from) {
  const std::vector<gui::ShownMessage> shown = script.messages();
  for (size_t i = from; i < shown.size(); ++i) {
    std::string text;
    for (const std::string& line : shown[i].lines) text += (text.empty() ? "" : " ") + line;
    say((shown[i].title.empty() ? std::string() : shown[i].title + ": ") + text);
  }
}

bool shownLineBeginsWith(const gui::ScriptedBackend& script, const std::string& start) {
  for (const gui::ShownMessage& m : script.messages()) {
    for (const std::string& line : m.lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
  }
  return false;
}

// Opens the vendor table with its index and tag before anything is written, so that a missing
// table or tag ends the run with the output file untouched.
void checkVendorTable(bool numberOrder, const fs::path& dataDir) {
  const std::string where = " (C:\\vadnorel is " + dataDir.string() + ")";
  try {
    dbe::WorkArea& area = tables::openTable(vendorpo::kVendorTable);
    tables::addIndex(vendorpo::kVendorIndex);
    const std::string tag(numberOrder ? vendorpo::kNumberTag : vendorpo::kNameTag);
    bool found = false;
    for (const std::string& t : area.tagNames()) {
      if (rt::textEqualsExact(print::upper(t), tag)) found = true;
    }
    (void)dbe::workspace::closeAll();
    if (!found) {
      throw Failure{kExitData, "the index " + std::string(vendorpo::kVendorIndex) +
                                   " has no tag " + tag + where};
    }
  } catch (const rt::ErrorException& e) {
    (void)dbe::workspace::closeAll();
    throw Failure{kExitData, e.error().toString() + where};
  }
}

// The print options record as the output chooser leaves it for this run.
void setPrintOptions(const BatchOptions& o, const std::string& outName) {
  print::PrintOptions& rec = print::saPrintOptions();
  Value copies(1);
  print::prepareLayout(copies);
  print::prepareChoices(Value(std::string(25, ' ')), copies);
  if (!o.email.empty()) {
    rec.set(print::kSlotMode, Value(print::kModeEmail));
    rec.set(print::kSlotRecipients, Value(print::padRight(o.email, print::kRecipientsWidth)));
    rec.set(print::kSlotMemo, Value(o.memo));
  } else {
    rec.set(print::kSlotMode,
            Value(o.format == Format::kSpreadsheet ? print::kModeSpreadsheet : print::kModeFile));
    rec.set(print::kSlotFileName, Value(outName));
  }
  rec.set(print::kSlotTextFormat, Value(o.format == Format::kText));
  rec.set(print::kSlotFont, Value(print::allTrim(rec.text(print::kSlotFont))));
  rec.set(print::kSlotTitle, Value("vendorpo"));
}

int run(const BatchOptions& o) {
  // ---- where the data and the output are ----
  std::error_code ec;
  const fs::path dataDir = fs::absolute(o.dataDir, ec);
  if (ec || !fs::is_directory(dataDir)) {
    throw Failure{kExitData, "the data directory " + o.dataDir + " does not exist"};
  }
  fs::path outPath;
  if (o.email.empty()) {
    outPath = fs::absolute(o.out, ec);
    if (ec || outPath.filename().empty() || !fs::is_directory(outPath.parent_path())) {
      throw Failure{kExitOutput, "cannot write " + o.out + ": its directory does not exist"};
    }
    if (::access(outPath.parent_path().c_str(), W_OK) != 0) {
      throw Failure{kExitOutput, "cannot write " + o.out + ": its directory is not writable"};
    }
    if (outPath.filename().string().find('\\') != std::string::npos) {
      throw Failure{kExitOutput, "the output file name " + o.out + " holds a backslash"};
    }
  }
  DataDrive drive(fs::canonical(dataDir));
  files::FileSystem& files = files::FileSystem::process();
  files.setMounts(files::MountTable());
  check(files.mapDrive('C', drive.root()), "drive C:");
  if (!outPath.empty()) check(files.mapDrive(kOutputDrive, outPath.parent_path()), "drive O:");
  check(files.setCurrentDrive('C'), "drive C:");
  check(files.setDefaultDirectory("\\vadnorel"), "default directory");
  check(files.setSearchPath("\\vadnorel"), "search path");

  // The mail engine is a library of its own that maps drives from the environment when it is
  // loaded: it gets the same drives, so that it finds the attachment.
  std::string drives = "C=" + drive.root().string();
  if (!outPath.empty()) drives += std::string(";") + kOutputDrive + "=" + outPath.parent_path().string();
  ::setenv("VENDORLIST_DRIVES", drives.c_str(), 1);
  ::unsetenv("VENDORLIST_UNC");

  if (o.now) rt::setFixedClock(*o.now);
  startSession();

  // ---- the dialogs are the runner's ----
  auto script = std::make_shared<gui::ScriptedBackend>();
  (void)gui::setBackend(script);
  print::registerRoutines();
  mail::registerMailRoutines();
  vendorpo::registerRoutines();
  // Errors raised to the handler come back as exceptions to this runner.
  rt::ScopedErrorHandler errors([](const rt::Error&) {});

  checkVendorTable(o.numberOrder, dataDir);

  // PDF pages are drawn by Qt (offscreen: no window is ever shown); text and spreadsheets need
  // no toolkit at all.
  std::unique_ptr<QApplication> app;
  std::shared_ptr<printer::PrintServices> drawing;
  if (o.format == Format::kPdf) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime directory; the run's temporary drive is one (mode 0700).
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      ::setenv("XDG_RUNTIME_DIR", drive.root().c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "vendorlist-batch";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    printer::qt::usePrinterQt();
    drawing = printer::printServices();
  }
  (void)printer::setPrintServices(std::make_shared<batch::BatchServices>(drawing));

  const std::string outName =
      outPath.empty() ? std::string() : std::string(1, kOutputDrive) + ":\\" + outPath.filename().string();
  setPrintOptions(o, outName);

  rt::PrivateFrame frame;
  frame.declare("VDCMPY", rt::var("qcomp"));
  frame.declare("COMPHOLD", Value("TEST"));
  frame.declare("activeonly", Value(!o.all));
  frame.declare("CORRECT", Value(o.numberOrder ? "B" : "A"));

  vendorpo::PrintJobHooks hooks;
  if (!o.quiet) {
    hooks.progress = [](long listed, int pages) {
      std::fprintf(stderr, "vendorlist-batch: %ld vendors, %d pages\n", listed, pages);
    };
  }
  vendorpo::PrintJobOutcome outcome;
  try {
    outcome = vendorpo::runPrintJob(hooks);
  } catch (const rt::ErrorException& e) {
    echoMessages(*script, 0);
    (void)dbe::workspace::closeAll();
    throw Failure{kExitData, e.error().toString()};
  } catch (const rt::Break&) {
    echoMessages(*script, 0);
    (void)dbe::workspace::closeAll();
    throw Failure{kExitData, "the report was stopped"};
  }
  (void)dbe::workspace::closeAll();
  echoMessages(*script, 0);

  if (!outcome.sessionOpened) {
    throw Failure{kExitOutput, "the print session could not start (see above)"};
  }
  if (outcome.stopped || shownLineBeginsWith(*script, "Print Job Terminated")) {
    throw Failure{kExitOutput, "the print job stopped after " + std::to_string(outcome.listed) +
                                   " vendors"};
  }
  if (!o.email.empty()) {
    if (!shownLineBeginsWith(*script, "Report has been sent via email to: ")) {
      throw Failure{kExitMail, "the e-mail did not go out"};
    }
  } else {
    // The spreadsheet writer gives a name ending in ".xls" its workbook extension.
    fs::path produced = outPath;
    if (o.format == Format::kSpreadsheet && !fs::exists(produced)) produced += "x";
    if (!fs::exists(produced)) {
      throw Failure{kExitOutput, "the output " + outPath.string() + " was not written"};
    }
    if (!o.quiet) say(produced.string() + ": " + std::to_string(outcome.listed) + " vendors, " +
                      std::to_string(outcome.pages) + " pages");
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<BatchOptions> options = batch::parseArguments(args, &error);
  if (!options) {
    say(error);
    std::fputs(batch::usageText(), stderr);
    return kExitUsage;
  }
  if (options->help) {
    std::fputs(batch::usageText(), stdout);
    return kExitOk;
  }
  // The mail engine's libcurl is made ready once, before anything else runs.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    say("the network library could not be initialised");
    return kExitOther;
  }
  int status = kExitOther;
  try {
    status = run(*options);
  } catch (const Failure& f) {
    say(f.message);
    status = f.status;
  } catch (const std::exception& e) {
    say(e.what());
  }
  curl_global_cleanup();
  return status;
}
