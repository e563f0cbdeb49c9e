// Upemail on the scripted backend, run from inside a calling dialog as the output chooser runs
// it; the written EMAILINI table is read back with python3-dbf as well as with our engine.
#include "upemail.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>

#include "email_settings.h"
#include "gui/dialog_run.h"
#include "mail_test_util.h"
#include "runtime/variables.h"

namespace mail {
namespace {

using test::EmailRecord;

// The records of a table as python3-dbf reads them: one line per record, the fields trimmed
// and separated by "|"; or why it could not be read.
std::string readWithPythonDbf(const std::filesystem::path& table) {
  // The table path reaches the script as sys.argv[1], in single quotes, and stderr is merged into
  // stdout (2>&1), so an import error or an unreadable table comes back as the returned text and
  // shows in the failing expectation's message.
  const std::string command =
      "/usr/bin/python3 -c \"import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open()\n"
      "for r in t: print('|'.join(str(v).strip() for v in r))\n"
      "t.close()\" '" +
      table.string() + "' 2>&1";
  std::string out;
  // The command runs through the shell; output is read in 512-byte pieces until end of file, and a
  // line longer than the buffer simply arrives in several pieces, appended in order.
  FILE* p = ::popen(command.c_str(), "r");
  // A text rather than a test failure, so the caller decides what to expect and prints it.
  if (p == nullptr) return "(cannot run python3)";
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), p) != nullptr) out += buf.data();
  ::pclose(p);
  return out;
}

// True only when the interpreter starts and the dbf module imports; the python cross-check is
// skipped, not failed, where either is missing.
bool pythonDbfAvailable() {
  return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
}

class UpemailTest : public test::MailTest {
 protected:
  void SetUp() override {
    test::MailTest::SetUp();
    // Upemail takes its dialog colours from QQFOUR, so each test declares it before any dialog is
    // shown.
    rt::sessionDeclare("QQFOUR", rt::Value("{1,15}"));
  }

  // Runs the chooser stand-in: a dialog whose button "Email Settings" runs Upemail with the
  // chooser's control list. `cWatch` shows in the chooser only when it is refreshed: the button
  // changes it before the editor runs. The editor's answers follow the press in the script.
  void runFromChooser() {
    // Work area 5 is selected when the chooser calls the editor.
    dbe::workspace::select(5);
    // The chooser's private variables live in this frame; Upemail clears noemail and setemail in
    // it, and both start true so a test can tell which one the editor cleared.
    rt::PrivateFrame frame;
    frame.declare("noemail", rt::Value(true));
    frame.declare("setemail", rt::Value(true));
    // The button sets cWatch to "after" before calling Upemail, so the chooser shows "after" only
    // if Upemail refreshes the list it was given.
    frame.declare("cWatch", rt::Value("before"));
    gui::GetList chooser;
    chooser.addGet({1, 1}, gui::getAnchorCB("cWatch"), 10).withId("cWatch");
    // Captures the very GetList that readGui runs, so Upemail refreshes the live chooser.
    chooser.addPushButton({2, 1}, {12, 1}, "Email Settings", gui::action([&chooser] {
                            rt::varSet("cWatch", rt::Value("after"));
                            Upemail(chooser);
                          }));
    gui::ReadGuiOptions o;
    o.title = "Printer Options";
    o.buttons = gui::kButtonsOkCancel;
    (void)gui::readGui(chooser, o);
    // Read after the chooser closes but while the frame still declares the variables.
    noemail_ = rt::var("noemail").logical();
    setemail_ = rt::var("setemail").logical();
  }

  // Records as our engine reads them: {server, sender, user, password, rec}.
  std::vector<std::array<std::string, 5>> records() {
    std::vector<std::array<std::string, 5>> out;
    // The selection is restored at the end, so reading back cannot disturb the selected-area
    // checks of the tests.
    const int selected = dbe::workspace::selected();
    EXPECT_TRUE(dbe::workspace::use(drive().dir() / "EMAILINI.DBF", {}, 9).isOk());
    dbe::WorkArea* a = dbe::workspace::area(9);
    EXPECT_TRUE(a->goTop().isOk());
    while (!a->eof()) {
      std::array<std::string, 5> r;
      // Field numbers of server, sender, user, password and rec, in that order.
      const int fields[] = {1, 2, 3, 4, 8};
      // Character fields come back blank-padded to their width; rtrim makes "mail.carrier.test" in
      // a 50-wide field compare as its 17 characters.
      for (size_t i = 0; i < 5; ++i) r[i] = rtrim(a->fieldGet(fields[i])->text());
      out.push_back(r);
      EXPECT_TRUE(a->skip(1).isOk());
    }
    EXPECT_TRUE(dbe::workspace::closeArea(9).isOk());
    dbe::workspace::select(selected);
    return out;
  }

  // The script runs its steps in order, so this must be queued after the editor's steps: the
  // dialog shown after Upemail returns must be the chooser with cWatch "after", and cancelling it
  // ends runFromChooser.
  static void expectChooserRefreshed(gui::ScriptedBackend& s) {
    s.inspect([](const gui::ShownDialog& d) {
       EXPECT_EQ(d.title, "Printer Options");
       EXPECT_EQ(d.control("cWatch")->state.text, "after") << "the chooser was not refreshed";
     }).cancel();
  }

  bool noemail_ = true;
  bool setemail_ = true;
};

TEST_F(UpemailTest, EmptyTableOpensBlankFieldsAndOkAppendsTheOnlyRecord) {
  emailini(std::nullopt);
  script()
      .press("Email Settings")
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.title, "");
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        struct Row {
          const char* label;
          const char* id;
          int width;
        };
        const Row rows[] = {{"Email Server ", "eServer", 50},
                            {"Email Address", "eSender", 50},
                            {"User Name ", "eUser", 20},
                            {"Password ", "ePass", 20}};
        // One label and one edit per field; labels sit at the even indexes 0, 2, 4 and 6.
        ASSERT_EQ(d.controls.size(), 8u);
        for (size_t i = 0; i < 4; ++i) {
          SCOPED_TRACE(rows[i].id);
          EXPECT_EQ(d.controls[2 * i].caption, rows[i].label);
          EXPECT_EQ(d.controls[2 * i].row, static_cast<double>(i + 1));
          EXPECT_EQ(d.controls[2 * i].col, 1);
          EXPECT_EQ(d.controls[2 * i].width, 15);
          const gui::ShownControl* f = d.control(rows[i].id);
          ASSERT_NE(f, nullptr);
          // Blank because the table has no record to show.
          EXPECT_EQ(f->state.text, "");
          EXPECT_EQ(f->state.maxLength, rows[i].width);
          EXPECT_FALSE(f->password);
          EXPECT_EQ(f->toolTip, "");
        }
      })
      .set("eServer", "mail.carrier.test")
      .set("eSender", "ap@carrier.test")
      .set("eUser", "apuser")
      .set("ePass", "s3cret")
      .confirm();
  expectChooserRefreshed(script());
  runFromChooser();

  using Rec = std::array<std::string, 5>;
  EXPECT_EQ(records(), (std::vector<Rec>{{"mail.carrier.test", "ap@carrier.test", "apuser",
                                          "s3cret", std::string(kSupportAddress)}}));
  EXPECT_FALSE(noemail_);
  EXPECT_FALSE(setemail_);
  EXPECT_EQ(dbe::workspace::selected(), 5);
  // Zero means no area carries the alias: the editor closed its EMAILINI area.
  EXPECT_EQ(dbe::workspace::areaOfAlias("emailini"), 0);
  if (pythonDbfAvailable()) {
    const std::string py = readWithPythonDbf(drive().dir() / "EMAILINI.DBF");
    // The line must start with the four typed fields; the fields after the password are only
    // checked for the support address.
    EXPECT_EQ(py.find("mail.carrier.test|ap@carrier.test|apuser|s3cret|"), 0u) << py;
    EXPECT_NE(py.find(std::string(kSupportAddress)), std::string::npos) << py;
  }
}

TEST_F(UpemailTest, OkOverwritesTheFirstRecordAndAlwaysWritesTheSupportAddress) {
  EmailRecord r;
  // rec starts as another address, so the save is seen to replace it with kSupportAddress.
  r.rec = "someone@else.test";
  emailini(r);
  script()
      .press("Email Settings")
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.control("eServer")->state.text, "mail.carrier.test");
        EXPECT_EQ(d.control("ePass")->state.text, "s3cret");
      })
      .set("eServer", "smtp.other.test")
      .confirm();
  expectChooserRefreshed(script());
  runFromChooser();
  using Rec = std::array<std::string, 5>;
  EXPECT_EQ(records(), (std::vector<Rec>{{"smtp.other.test", "ap@carrier.test", "apuser", "s3cret",
                                          std::string(kSupportAddress)}}));
  EXPECT_FALSE(noemail_);
  EXPECT_FALSE(setemail_);
}

TEST_F(UpemailTest, CancelWritesNothingKeepsNoemailAndClearsSetemail) {
  emailini(EmailRecord{});
  // The typed server is discarded; rec stays empty because nothing is written.
  script().press("Email Settings").set("eServer", "typed.but.cancelled").cancel();
  expectChooserRefreshed(script());
  runFromChooser();
  using Rec = std::array<std::string, 5>;
  EXPECT_EQ(records(),
            (std::vector<Rec>{{"mail.carrier.test", "ap@carrier.test", "apuser", "s3cret", ""}}));
  EXPECT_TRUE(noemail_);
  EXPECT_FALSE(setemail_);
  EXPECT_EQ(dbe::workspace::selected(), 5);
  EXPECT_EQ(dbe::workspace::areaOfAlias("emailini"), 0);
}

TEST_F(UpemailTest, GivingUpOnALockedRecordWritesNothingAndCountsAsCancel) {
  emailini(EmailRecord{});
  // Another work area holds the record, as another workstation would.
  dbe::OpenOptions holder;
  holder.alias = "HOLDER";
  ASSERT_TRUE(dbe::workspace::use(drive().dir() / "EMAILINI.DBF", holder, 20).isOk());
  dbe::workspace::select(20);
  bool got = false;
  ASSERT_TRUE(dbe::workspace::area(20)->lockRecord(&got).isOk());
  ASSERT_TRUE(got);

  // After OK the lock wait shows a message; answer(2) picks its second choice, which this test
  // expects to give up waiting.
  script().press("Email Settings").set("eServer", "never.saved").confirm().answer(2);
  expectChooserRefreshed(script());
  runFromChooser();
  // The holder is closed only after the chooser returns, so the lock is held through the whole
  // editor run.
  ASSERT_TRUE(dbe::workspace::closeArea(20).isOk());

  const std::vector<gui::ShownMessage> shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Error Warning");
  ASSERT_FALSE(shown[0].lines.empty());
  EXPECT_EQ(shown[0].lines[0].rfind("Unable to lock record #1 of EMAILINI.", 0), 0u)
      << shown[0].lines[0];
  // The waiting place named is the editor's.
  ASSERT_GE(shown[0].lines.size(), 3u);
  EXPECT_EQ(shown[0].lines[2].rfind("Procedure UPEMAIL -- line ", 0), 0u) << shown[0].lines[2];
  using Rec = std::array<std::string, 5>;
  EXPECT_EQ(records(),
            (std::vector<Rec>{{"mail.carrier.test", "ap@carrier.test", "apuser", "s3cret", ""}}));
  // The same flags as after Cancel: noemail kept, setemail cleared.
  EXPECT_TRUE(noemail_);
  EXPECT_FALSE(setemail_);
}

}  // namespace
}  // namespace mail
