// The Vendor list through the whole program on the scripted backend: the menu's "Test Program",
// the report dialog confirmed, "Send to File" with the text format in the output chooser, the
// chooser cancelled the second time. The file holds the report of the demo drive, and the
// report thread ends with its tables closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "dbe/area/work_area.h"
#include "fixture.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "print/print_options.h"
#include "print/print_routines.h"
#include "runtime/clock.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "shell/app_shell.h"
#include "tables/test_drive.h"
#include "vendorpo.h"

namespace vendorpo {
namespace {

namespace fs = std::filesystem;

TEST(VendorListEndToEnd, MenuDialogSendToFileTextThenChooserCancelled) {
  tables::TestDrive drive;
  for (const auto& e : fs::directory_iterator(DEMO_DRIVE)) {
    fs::copy_file(e.path(), drive.dir() / e.path().filename());
  }
  auto script = std::make_shared<gui::ScriptedBackend>();
  const auto previous = gui::setBackend(script);
  rt::sessionClearForTest();
  print::saPrintOptions().TEST_reset();
  rt::setFixedClock({2016, 3, 9, 14, 5, 33});
  shell::registerShellRoutines();
  print::registerRoutines();
  registerRoutines();

  // The report as the menu starts it, watched from its own thread.
  std::mutex mu;
  int tablesOpenAtEnd = -1;
  bool ranOnOtherThread = false;
  const std::thread::id mainThread = std::this_thread::get_id();
  rt::registerRoutine("VENDORPO", [&](rt::Args& args) {
    VENDORPO(rt::arg(args, 0));
    std::lock_guard lock(mu);
    tablesOpenAtEnd = dbe::workspace::openCount();
    ranOnOtherThread = std::this_thread::get_id() != mainThread;
    return rt::Value();
  });

  script->menu("Test Program")
      .inspect([](const gui::ShownDialog& d) { EXPECT_EQ(d.title, "Vendor Master File"); })
      .confirm()
      .choose("Send to File")
      .choose("Text (.TXT)")
      .set("cOutputFile", "vendors.txt")
      .confirm()
      .inspect([](const gui::ShownDialog& d) { EXPECT_EQ(d.title, "Printer Options"); })
      .cancel()
      .closeWindow();
  rt::call("AppSys");
  rt::call("Main");

  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(ranOnOtherThread);
    EXPECT_EQ(tablesOpenAtEnd, 0);
  }
  EXPECT_EQ(script->answersLeft(), 0u);
  for (const std::string& p : script->problems()) ADD_FAILURE() << "script problem: " << p;
  EXPECT_TRUE(script->messages().empty());  // "Send to File" ends without a message
  expectFixture("demo_name_active", readFile((drive.dir() / "vendors.txt").string()));

  rt::setClock(nullptr);
  rt::sessionSet("oMainDialog", rt::Value(false));
  rt::sessionSet("oAppWindow", rt::Value(false));
  gui::setBackend(previous);
}

}  // namespace
}  // namespace vendorpo
