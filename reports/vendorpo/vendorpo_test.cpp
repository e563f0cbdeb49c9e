/*
 * Tests the vendor list with a scripted dialog backend and a temporary drive. The fixture
 * registers its own Print_Choice, PrintOn and PrintOff, which count calls and write plain-text
 * jobs to run-numbered files. vendorTable builds APMSTRFL from a vendor list, and job() runs one
 * print job under the privates the dialog would leave. The first group checks listed counts,
 * printed order, page counts, fixtures and the error paths. The dialog group drives VENDORPO
 * through the script and checks what Print_Choice saw in CORRECT and activeonly.
 */
#include "vendorpo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "fixture.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "printer/printer.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "tables/tag_order.h"
#include "tables/test_drive.h"

namespace vendorpo {
namespace {

using rt::Value;

struct TestVendor {
  std::string number;
  std::string name;
  bool inactive = false;
};

// The field order must match the values that vendorTable pushes for each record. VENDINACT is the
// logical field the active filter reads.
const std::vector<dbe::dbf::FieldSpec> kVendorFields = {
    {"NUMBER", 'C', 5, 0},   {"NAME", 'C', 40, 0},     {"ADDRESS", 'C', 40, 0},
    {"BOX", 'C', 40, 0},     {"CITY", 'C', 20, 0},     {"STATE", 'C', 2, 0},
    {"ZIP", 'C', 10, 0},     {"CONTACT", 'C', 20, 0},  {"PHONE", 'C', 13, 0},
    {"FAX", 'C', 13, 0},     {"ACCOUNT", 'C', 15, 0},  {"DEFACCOUNT", 'N', 6, 0},
    {"VENDINACT", 'L', 1, 0},
};

// Stand-ins for the print session: the chooser answers from a list, PrintOn starts a real
// plain-text job into a file of the test's drive, PrintOff ends it.
class VendorpoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = std::make_shared<gui::ScriptedBackend>();
    previousBackend_ = gui::setBackend(script_);
    // The routines are registered first, so the test's Print_Choice, PrintOn and PrintOff
    // registered below are the ones called by name.
    registerRoutines();
    // A fixed clock keeps the heading's date and time the same in the fixtures and between runs.
    rt::setFixedClock({2016, 3, 9, 14, 5, 33});
    // The handler keeps the last error raised, so the missing-table test can check its file name.
    errors_ = std::make_unique<rt::ScopedErrorHandler>([this](const rt::Error& e) {
      lastError_ = e;
    });
    rt::registerRoutine("Print_Choice", [this](rt::Args& args) {
      // Records CORRECT and activeonly as they are at the moment of the call. It answers true for
      // the first confirmations_ calls; with 2, the answers are true, true, false, which gives
      // three calls and two jobs.
      chooser_.push_back({rt::var("CORRECT").text(), rt::var("activeonly").isTrue()});
      EXPECT_EQ(args.size(), 4u);
      EXPECT_EQ(rt::arg(args, 0).text(), "vendorpo");
      EXPECT_EQ(rt::arg(args, 2).text(), std::string(25, ' '));
      return Value(chooser_.size() <= confirmations_);
    });
    rt::registerRoutine("PrintOn", [this](rt::Args& args) {
      ++printOns_;
      // With sessionOpens_ false, PrintOn fails before any printer or file is created.
      if (!sessionOpens_) return Value(false);
      printer::JobSettings s;
      s.plainText = true;
      s.toFile = true;
      s.progressMessage.clear();
      s.font = "9.Arial";
      // The file is named from the PrintOn count, so run 1 writes run1.txt and run 2 writes
      // run2.txt.
      s.outFile = outFile(printOns_).string();
      printer::PrinterRef p = printer::dcPrinterOn(s);
      // Requesting a stop before any vendor makes page.ok() false at the first loop check.
      if (stopAtOnce_) p->requestStop();
      // The printer goes into the argument slot that runPrintJob reads back as the session's
      // printer.
      args.at(1) = Value(rt::ObjectRef(p));
      return Value(p->lActive());
    });
    rt::registerRoutine("PrintOff", [this](rt::Args& args) {
      ++printOffs_;
      if (printer::PrinterRef p = printer::asPrinter(rt::arg(args, 0))) (void)p->destroy();
      printer::dcPrinterObject(nullptr, /*release=*/true);
      return Value();
    });
    // VENDORPO copies this session value into VDCMPY.
    rt::sessionDeclare("qcomp", Value("B"));
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    rt::setClock(nullptr);
    errors_.reset();
    gui::setBackend(previousBackend_);
    for (const std::string& p : script_->problems()) ADD_FAILURE() << "script problem: " << p;
  }

  std::filesystem::path outFile(int run) const {
    return drive_.root() / ("run" + std::to_string(run) + ".txt");
  }
  std::string output(int run = 1) const { return readFile(outFile(run).string()); }

  // APMSTRFL with its two tags (or without the name tag), the vendors in the given order.
  void vendorTable(const std::vector<TestVendor>& list, bool nameTag = true) {
    // Record values depend on the 1-based n. Odd and even rows alternate between the two zip and
    // phone formats. For example, the third vendor gets "3 Depot St", zip "75201", account "AP-3"
    // and DEFACCOUNT 5003.
    std::vector<std::vector<Value>> records;
    int n = 0;
    for (const TestVendor& v : list) {
      ++n;
      records.push_back({Value(v.number), Value(v.name), Value(std::to_string(n) + " Depot St"),
                         Value(""), Value("Dallas"), Value("TX"),
                         Value(n % 2 ? "75201" : "75201-1234"), Value("Pat Kowalski"),
                         Value(n % 2 ? "2145550134" : "(214)555-0134"), Value(""),
                         Value("AP-" + std::to_string(n)), Value(5000 + n), Value(v.inactive)});
    }
    // The number tag is always built. The name tag, keyed on UPPER(NAME), can be left out to test
    // a missing tag.
    std::vector<tables::TestTag> tags = {{"APMSTRFL", "NUMBER"}};
    if (nameTag) tags.push_back({"NAMEORDR", "UPPER(NAME)"});
    drive_.table("APMSTRFL.DBF", kVendorFields, records, tags);
  }

  // Runs one print job with the privates the dialog would leave.
  PrintJobOutcome job(const std::string& correct, bool activeOnly, std::string company = "B",
                      const PrintJobHooks& hooks = {}) {
    // The frame's privates disappear when job() returns.
    rt::PrivateFrame frame;
    frame.declare("CORRECT", Value(correct));
    frame.declare("activeonly", Value(activeOnly));
    frame.declare("VDCMPY", Value(company));
    frame.declare("COMPHOLD", Value("TEST"));
    return runPrintJob(hooks);
  }

  struct ChooserCall {
    std::string correct;
    bool activeOnly;
  };

  tables::TestDrive drive_;
  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previousBackend_;
  std::unique_ptr<rt::ScopedErrorHandler> errors_;
  rt::Error lastError_;
  std::vector<ChooserCall> chooser_;
  size_t confirmations_ = 0;
  bool sessionOpens_ = true;
  bool stopAtOnce_ = false;
  int printOns_ = 0;
  int printOffs_ = 0;
};

// The vendors are stored in neither name nor number order, and the third one is inactive. The
// lowercase first name checks that name order ignores case.
const std::vector<TestVendor> kFour = {
    {"30001", "roadrunner Dispatch"},
    {"10001", "Big Rig Tire & Wheel"},
    {"20001", "Acme Diesel Supply", /*inactive=*/true},
    {"40001", "Zephyr Air Brakes"},
};

// The names in the order the list prints them (every name of the table is 17 or more
// characters long and shows once).
std::vector<std::string> printedOrder(const std::string& text) {
  // Each name is recorded with the offset of its first occurrence, and sorting the pairs orders
  // them by offset.
  std::vector<std::pair<size_t, std::string>> found;
  for (const TestVendor& v : kFour) {
    const size_t at = text.find(v.name);
    if (at != std::string::npos) found.push_back({at, v.name});
  }
  // Side by side on one row: the left one comes first in the text, as in reading order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.second);
  return names;
}

TEST_F(VendorpoTest, NameOrderListsActiveVendorsOnly) {
  vendorTable(kFour);
  // Acme is inactive and filtered out, so 3 are listed, and the lowercase "roadrunner" sorts
  // between B and Z.
  const PrintJobOutcome out = job("A", true);
  EXPECT_TRUE(out.sessionOpened);
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(out.listed, 3);
  EXPECT_EQ(printOffs_, 1);
  EXPECT_EQ(printedOrder(output()), (std::vector<std::string>{
                                        "Big Rig Tire & Wheel", "roadrunner Dispatch",
                                        "Zephyr Air Brakes"}));
  expectFixture("table_name_order_active", output());
  // The table stays open in the thread's work area after the run.
  ASSERT_NE(dbe::workspace::area(), nullptr);
  EXPECT_EQ(dbe::workspace::area()->alias(), "APMSTRFL");
}

TEST_F(VendorpoTest, NumberOrderListsInactiveVendorsToo) {
  vendorTable(kFour);
  // Number order is 10001, 20001, 30001, 40001: Big Rig, Acme, roadrunner, Zephyr, with the
  // inactive vendor included.
  const PrintJobOutcome out = job("B", false);
  EXPECT_EQ(out.listed, 4);
  EXPECT_EQ(printedOrder(output()),
            (std::vector<std::string>{"Big Rig Tire & Wheel", "Acme Diesel Supply",
                                      "roadrunner Dispatch", "Zephyr Air Brakes"}));
  expectFixture("table_number_order_all", output());
}

TEST_F(VendorpoTest, BlankNumberVendorInTheTableIsListed) {
  // A blank vendor number is still listed. No vendor here is inactive, so all three pass the
  // filter and the total line shows 3.
  vendorTable({{"", "Blank Number Freight"}, {"10001", "Big Rig Tire & Wheel"},
               {"20001", "Cactus Truck Wash"}});
  const PrintJobOutcome out = job("B", true);
  EXPECT_EQ(out.listed, 3);
  const std::string text = output();
  for (const char* name : {"Blank Number Freight", "Big Rig Tire & Wheel", "Cactus Truck Wash"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  EXPECT_NE(text.find("\n              3  TOTAL VENDORS\n"), std::string::npos);
}

TEST_F(VendorpoTest, ProgressIsReportedEveryNVendors) {
  vendorTable(kFour);
  std::vector<std::pair<long, int>> calls;
  PrintJobHooks hooks;
  hooks.progressEvery = 2;
  hooks.progress = [&calls](long listed, int pages) { calls.push_back({listed, pages}); };
  (void)job("B", false, "B", hooks);
  // Both calls report page 1, since four vendors fit on the first page.
  EXPECT_EQ(calls, (std::vector<std::pair<long, int>>{{2, 1}, {4, 1}}));
}

TEST_F(VendorpoTest, EmptyTablePrintsTheHeadingAndZero) {
  // With no records, the heading still prints on one page and the count is zero.
  vendorTable({});
  const PrintJobOutcome out = job("A", true);
  EXPECT_EQ(out.listed, 0);
  EXPECT_EQ(out.pages, 1);
  expectFixture("empty", output());
}

TEST_F(VendorpoTest, NoSessionMeansNoTableAndNoPrintOff) {
  vendorTable(kFour);
  sessionOpens_ = false;
  // Without a session, the job opens no table and never calls PrintOff.
  const PrintJobOutcome out = job("A", true);
  EXPECT_FALSE(out.sessionOpened);
  EXPECT_EQ(printOffs_, 0);
  EXPECT_EQ(dbe::workspace::openCount(), 0);
}

TEST_F(VendorpoTest, StoppedJobEndsTheLoopButStillCallsPrintOff) {
  vendorTable(kFour);
  stopAtOnce_ = true;
  // A stop requested at once ends the loop before the first vendor, but the session is still
  // closed.
  const PrintJobOutcome out = job("A", true);
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.listed, 0);
  EXPECT_EQ(printOffs_, 1);
}

TEST_F(VendorpoTest, MissingTagStopsTheReportWithItsMessage) {
  // Without NAMEORDR, name order throws rt::Break after a two-line message and leaves no table
  // open.
  vendorTable(kFour, /*nameTag=*/false);
  EXPECT_THROW(job("A", true), rt::Break);
  ASSERT_EQ(script_->messages().size(), 1u);
  EXPECT_EQ(script_->messages()[0].lines,
            (std::vector<std::string>{"Tag NAMEORDR is missing from APMSTRFL.CDX.",
                                      "Program will be Terminated"}));
  EXPECT_EQ(dbe::workspace::openCount(), 0);
}

TEST_F(VendorpoTest, MissingTableIsAnErrorNamingIt) {
  // With no table on the drive, the raised error's file name names APMSTRFL.
  EXPECT_THROW(job("A", true), rt::ErrorException);
  EXPECT_NE(lastError_.filename.find("APMSTRFL"), std::string::npos) << lastError_.toString();
}

// ---- the dialog and the chooser loop ----

TEST_F(VendorpoTest, DialogShowsItsFourControlsOnTheirGrid) {
  script_->inspect([](const gui::ShownDialog& d) {
    EXPECT_EQ(d.title, "Vendor Master File");
    ASSERT_EQ(d.controls.size(), 4u);
    struct Want {
      const char* kind;
      double row, col, width;
      const char* caption;
    };
    // Both the check box width of 0 and the empty captions of the combo box and check box are
    // expected as shown.
    const Want wants[] = {{"text", 1, 1, 12, "Select Order"},
                          {"combobox", 1, 15, 20, ""},
                          {"text", 3, 1, 12, "Active Only"},
                          {"checkbox", 3, 15, 0, ""}};
    for (size_t i = 0; i < 4; ++i) {
      const gui::ShownControl& c = d.controls[i];
      EXPECT_EQ(c.kind, wants[i].kind) << i;
      EXPECT_EQ(c.row, wants[i].row) << i;
      EXPECT_EQ(c.col, wants[i].col) << i;
      EXPECT_EQ(c.width, wants[i].width) << i;
      EXPECT_EQ(c.caption, wants[i].caption) << i;
    }
    EXPECT_EQ(d.controls[1].height, 3);
    EXPECT_EQ(d.buttonIds, (std::vector<std::string>{std::string(gui::kButtonOkId),
                                                     std::string(gui::kButtonCancelId)}));
  }).confirm();
  VENDORPO(Value("A"));
  ASSERT_EQ(chooser_.size(), 1u);
  EXPECT_EQ(chooser_[0].correct, "A");  // OK untouched: name order, active vendors only
  EXPECT_TRUE(chooser_[0].activeOnly);
}

struct OrderCase {
  std::vector<int> picks;  // 1-based entries picked in turn
  const char* correct;
};

// Shown in the test's name listing.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.correct; }

class DialogOrder : public VendorpoTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DialogOrder, PickedEntrySetsTheOrderCode) {
  // Each pick sets cStyp and runs the drop-down action, so the last pick decides; for example, {2,
  // 1} ends with "A".
  for (int entry : GetParam().picks) script_->pick("cStyp", entry);
  script_->confirm();
  VENDORPO(Value("A"));
  ASSERT_EQ(chooser_.size(), 1u);
  EXPECT_EQ(chooser_[0].correct, GetParam().correct);
}

INSTANTIATE_TEST_SUITE_P(Picks, DialogOrder,
                         ::testing::Values(OrderCase{{2}, "B"}, OrderCase{{2, 1}, "A"},
                                           OrderCase{{1}, "A"}, OrderCase{{2, 2}, "B"}));

TEST_F(VendorpoTest, ClearedCheckBoxListsInactiveVendorsToo) {
  // Clearing the check box before OK must reach the chooser as activeonly false.
  script_->check("activeonly", false).confirm();
  VENDORPO(Value("A"));
  ASSERT_EQ(chooser_.size(), 1u);
  EXPECT_FALSE(chooser_[0].activeOnly);
}

TEST_F(VendorpoTest, CancelReturnsWithoutTheChooser) {
  // Cancelling the dialog skips both the chooser and PrintOn.
  script_->cancel();
  VENDORPO(Value("A"));
  EXPECT_TRUE(chooser_.empty());
  EXPECT_EQ(printOns_, 0);
  // The privates went with the run.
  EXPECT_FALSE(rt::varExists("CORRECT"));
}

TEST_F(VendorpoTest, ChooserOpensAgainAfterEveryRunUntilCancelled) {
  vendorTable(kFour);
  // With two confirmations, the chooser opens three times and two identical jobs are printed.
  // Afterwards, every table is closed and work area 1 is selected.
  confirmations_ = 2;
  script_->confirm();
  VENDORPO(Value("A"));
  EXPECT_EQ(chooser_.size(), 3u);
  EXPECT_EQ(printOns_, 2);
  EXPECT_EQ(printOffs_, 2);
  EXPECT_EQ(output(1), output(2));
  EXPECT_EQ(dbe::workspace::openCount(), 0);  // VENDORPO closed the thread's tables
  EXPECT_EQ(dbe::workspace::selected(), 1);
}

}  // namespace
}  // namespace vendorpo
