// The print session from start to end on the scripted backend and fake print services: what
// the user is told in each output mode, the e-mail step, and which files stay.
#include <gtest/gtest.h>

#include "print/print_session.h"
#include "print/print_test_util.h"
#include "print/printer_close.h"
#include "runtime/error.h"
#include "runtime/keys.h"
#include "runtime/routines.h"

namespace print {
namespace {

using rt::Value;

// The names the session gives its temporary files for the title "vendorpo": the title and a stamp
// joined by "_". The tests expect these exact names, so the stamp is fixed under the fixture.
constexpr const char* kPdfName = "vendorpo_201603091405.PDF";
constexpr const char* kTextName = "vendorpo_201603091405.TXT";

// One call of the fake SendMail: its arguments, and whether the attachment file existed at send
// time. The latter matters because the session may delete the file right after.
struct SentMail {
  rt::Args args;
  bool attachmentExisted = false;
};

class PrintSessionTest : public PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    // Replaces SendMail for every test here. The routine records the call, then answers
    // sendResult_ as the send's success.
    rt::registerRoutine("SendMail", [this](rt::Args& a) {
      SentMail m;
      m.args = a;
      const Value attach = rt::arg(a, 5);
      if (attach.isText()) {
        auto there = files::FileSystem::process().exists(attach.text());
        m.attachmentExisted = there.isOk() && there.value();
      }
      mails_.push_back(m);
      // When an eighth argument was passed, an error text is written into it, the way a
      // by-reference argument would carry it back.
      if (a.size() > 7) a[7] = Value("engine said no");
      return Value(sendResult_);
    });
  }

  // Leaves the record as a confirmed chooser would: the file name padded to 45 characters, the
  // recipients to 100, layout 1, one copy, the default font and the title "vendorpo".
  void choose(double mode, bool text, std::string fileName = {}, std::string recipients = {},
              std::string memo = {}) {
    setSlot(kSlotMode, Value(mode));
    setSlot(kSlotTextFormat, Value(text));
    setSlot(kSlotFileName, Value(padRight(fileName, 45)));
    setSlot(kSlotRecipients, Value(padRight(recipients, 100)));
    setSlot(kSlotMemo, Value(memo));
    setSlot(kSlotLayout, Value(1));
    setSlot(kSlotFont, Value("11.Lucida Console Bold"));
    setSlot(kSlotCopies, Value(1));
    setSlot(kSlotTitle, Value("vendorpo"));
  }

  // PrintOn, two pages, and PrintOff (unless `stop` stops the job first or it does not start).
  bool printTwoPages(bool stop = false) {
    // The PDF preview pauses for a key twice; keys typed ahead end the pauses.
    rt::keyboardPush(13);
    rt::keyboardPush(13);
    Value oPrinter;
    // A false here means PrintOn started no job; PrintOff is then never called.
    if (!PrintOn(Value("vendorpo"), oPrinter)) return false;
    printer::PrinterRef p = printer::asPrinter(oPrinter);
    EXPECT_NE(p, nullptr);
    p->atSay(0, 0, "VENDOR LIST");
    // The eject ends page one, so the job has two pages when PrintOff runs.
    EXPECT_TRUE(p->eject().isOk());
    p->atSay(0, 0, "PAGE TWO");
    // The stop is requested after both pages and before PrintOff, so the session end sees a
    // stopped job.
    if (stop) p->requestStop();
    PrintOff(oPrinter);
    return true;
  }

  // Messages as "kind: line;line".
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const gui::ShownMessage& m : user_->messages()) {
      std::string s = m.kind + ":";
      // The first line follows the kind after a blank and later lines follow ";". For example, a
      // messagebox with lines "a" and "b" becomes "messagebox: a;b".
      for (size_t i = 0; i < m.lines.size(); ++i) s += (i ? ";" : " ") + m.lines[i];
      out.push_back(s);
    }
    return out;
  }

  // The directory the session writes its files to (\vadnorel), read back through exists() and
  // read().
  PrintDrive drive_;
  std::vector<SentMail> mails_;
  // What the fake SendMail answers; false makes the session report a failed e-mail.
  bool sendResult_ = true;
};

// One output mode's run: the slot values, whether the job is stopped, the fake send's answer, the
// messages the user must see in order, and the number of mails.
struct OffCase {
  const char* name;
  double mode;
  bool text;
  std::string fileName;
  std::string recipients;
  bool stop;
  bool sendResult;
  std::vector<std::string> messages;
  size_t mails;
  std::string keptFile;  // a file in \vadnorel that must exist afterwards, or ""
  std::string goneFile;  // one that must not
};

class PrintOffModesTest : public PrintSessionTest, public ::testing::WithParamInterface<OffCase> {};

// Each row prints two pages in its mode and checks the messages, the mails and the files; in every
// row the printer object must be gone afterwards.
TEST_P(PrintOffModesTest, TellsTheUserHowTheJobEndedAndKeepsOnlyTheUsersFiles) {
  const OffCase& c = GetParam();
  sendResult_ = c.sendResult;
  choose(c.mode, c.text, c.fileName, c.recipients, "Here it is");
  ASSERT_TRUE(printTwoPages(c.stop));
  EXPECT_EQ(shown(), c.messages);
  EXPECT_EQ(mails_.size(), c.mails);
  if (!c.keptFile.empty()) {
    EXPECT_TRUE(drive_.exists(c.keptFile)) << c.keptFile;
  }
  if (!c.goneFile.empty()) {
    EXPECT_FALSE(drive_.exists(c.goneFile)) << c.goneFile;
  }
  // The printer object is released.
  EXPECT_EQ(printer::dcPrinterObject(), nullptr);
}

const std::string kSent = "messagebox: Report has been sent via email to: ap@example.com";
const std::string kFailed =
    "messagebox: Email Failed. Report has not been sent via email to: ap@example.com";

// Previews tell nothing, and the PDF preview deletes its PDF. Printers report Completed, or
// Terminated when stopped. The user's own file stays even after a stop. A mailed temporary text
// file is deleted whether or not the send worked. A stopped e-mail job mails nothing. Text with no
// recipients produces neither file nor mail, while a PDF with none is still mailed.
INSTANTIATE_TEST_SUITE_P(
    Modes, PrintOffModesTest,
    ::testing::Values(
        OffCase{"preview", 1, true, "", "", false, true, {}, 0, "", ""},
        OffCase{"preview_stopped_says_nothing", 1, true, "", "", true, true, {}, 0, "", ""},
        OffCase{"pdf_preview_deletes_its_pdf", 2, false, "", "", false, true, {}, 0, "", kPdfName},
        OffCase{"selected_printer",
                3,
                true,
                "",
                "",
                false,
                true,
                {"msgbox: Print Job Completed"},
                0,
                "",
                ""},
        OffCase{"default_printer",
                4,
                false,
                "",
                "",
                false,
                true,
                {"msgbox: Print Job Completed"},
                0,
                "",
                ""},
        OffCase{"default_printer_stopped",
                4,
                true,
                "",
                "",
                true,
                true,
                {"msgbox: Print Job Terminated"},
                0,
                "",
                ""},
        OffCase{"file_text_kept", 5, true, "out.txt", "", false, true, {}, 0, "out.txt", ""},
        OffCase{"file_pdf_kept", 5, false, "out.pdf", "", false, true, {}, 0, "out.pdf", ""},
        OffCase{"file_stopped_kept",
                5,
                true,
                "out.txt",
                "",
                true,
                true,
                {"msgbox: Print Job Terminated"},
                0,
                "out.txt",
                ""},
        OffCase{"email_text_sent",
                6,
                true,
                "",
                "ap@example.com",
                false,
                true,
                {kSent},
                1,
                "",
                kTextName},
        OffCase{"email_text_failed_still_deleted",
                6,
                true,
                "",
                "ap@example.com",
                false,
                false,
                {kFailed},
                1,
                "",
                kTextName},
        OffCase{"email_stopped_nothing_mailed",
                6,
                false,
                "",
                "ap@example.com",
                true,
                true,
                {"msgbox: Print Job Terminated"},
                0,
                "",
                "vendorpo.PDF"},
        OffCase{"email_text_without_recipients_no_file_no_mail",
                6,
                true,
                "",
                "",
                false,
                true,
                {},
                0,
                "",
                ""},
        OffCase{"email_pdf_without_recipients_mails_the_stamped_pdf",
                6,
                false,
                "",
                "",
                false,
                false,
                {"messagebox: Email Failed. Report has not been sent via email to: "},
                1,
                "",
                kPdfName},
        // Without recipients the text goes to the file the user named; it is mailed (to
        // nobody) but, being the user's own, it stays.
        OffCase{"email_text_to_named_file_without_recipients_kept",
                6,
                true,
                "mine.txt",
                "",
                false,
                true,
                {"messagebox: Report has been sent via email to: "},
                1,
                "mine.txt",
                ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The eleventh checks show the argument layout SendMail receives: nine arguments, the first two
// nil, then the recipients, the title, an empty text, the attachment's full path, the memo and
// "PRCHOICE" last.
TEST_F(PrintSessionTest, TheEmailStepSendsTheAttachmentWithTheMemoUnderAWaitWindow) {
  // The memo has a line break and a trailing blank, and it must arrive unchanged as argument 6.
  choose(kModeEmail, true, "", "ap@example.com; ar@example.com", "Here it is;\r\nRegards ");
  ASSERT_TRUE(printTwoPages());
  ASSERT_EQ(mails_.size(), 1u);
  const rt::Args& a = mails_[0].args;
  ASSERT_EQ(a.size(), 9u);
  EXPECT_TRUE(a[0].isNil());
  EXPECT_TRUE(a[1].isNil());
  // The recipients come trimmed of the 100-character padding that choose() put on them.
  EXPECT_EQ(a[2].text(), "ap@example.com; ar@example.com");
  EXPECT_EQ(a[3].text(), "vendorpo");
  EXPECT_EQ(a[4].text(), "");
  EXPECT_EQ(a[5].text(), std::string("C:\\vadnorel\\") + kTextName);
  EXPECT_EQ(a[6].text(), "Here it is;\r\nRegards ");
  EXPECT_EQ(a[8].text(), "PRCHOICE");
  EXPECT_TRUE(mails_[0].attachmentExisted);
  // The attachment existed while it was sent and is deleted afterwards, since the session made it
  // up from the title.
  EXPECT_FALSE(drive_.exists(kTextName));
  // The wait window was open during the send and is closed now; no PDF notice for a text file.
  const auto waits = user_->waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].text, "Please Wait While Creating Email");
  EXPECT_FALSE(waits[0].open);
  EXPECT_EQ(shown(), (std::vector<std::string>{
                         "messagebox: Report has been sent via email to: ap@example.com; "
                         "ar@example.com"}));
}

// The queued answer closes the PDF notice that the session shows before mailing. The mail then
// attaches the time-stamped PDF, not out.pdf, and deletes it after.
TEST_F(PrintSessionTest, APdfThroughANamedFileWaitsForTheNoticeBeforeTheMail) {
  choose(kModeEmail, false, "out.pdf", "ap@example.com");
  user_->answer(1);
  ASSERT_TRUE(printTwoPages());
  ASSERT_EQ(mails_.size(), 1u);
  // The attachment is the session's time-stamped PDF, not the named file.
  EXPECT_EQ(mails_[0].args[5].text(), std::string("C:\\vadnorel\\") + kPdfName);
  EXPECT_EQ(shown(),
            (std::vector<std::string>{"winalert: Please Wait Until the PDF file notification is "
                                      "closed. Press enter when completed to send Email",
                                      kSent}));
  EXPECT_FALSE(drive_.exists(kPdfName));
}

// An earlier PDF of the same stamped name is there before the run. The viewer receives only the
// new two pages, and the file is gone afterwards.
TEST_F(PrintSessionTest, ThePdfPreviewOpensTheViewerAndReplacesAnOldPdfOfTheSameName) {
  drive_.file(kPdfName, "an old run");
  choose(kModePdfPreview, false);
  ASSERT_TRUE(printTwoPages());
  ASSERT_EQ(services_->pdfs.size(), 1u);
  EXPECT_EQ(services_->pdfs[0].title, "Print Job: vendorpo");
  EXPECT_FALSE(services_->pdfs[0].okCancel);
  // The byte count equals the new content alone, so none of the earlier file was kept.
  EXPECT_EQ(services_->pdfs[0].bytes, std::string("%PDF-1.4\nVENDOR LIST\nPAGE TWO\n").size());
  EXPECT_EQ(services_->drawn,
            (std::vector<std::string>{"pdf " + (drive_.dir() / kPdfName).string()}));
  EXPECT_FALSE(drive_.exists(kPdfName));
}

// Slot 3 is given the ".xls" extension, but the writer produces "vendors.xlsx". That workbook is
// opened once and kept, and the user sees no message.
TEST_F(PrintSessionTest, TheSpreadsheetIsWrittenOpenedAndKept) {
  choose(kModeSpreadsheet, true, "vendors");
  ASSERT_TRUE(printTwoPages());
  EXPECT_EQ(slot(kSlotFileName).text(), "vendors.xls");
  // The writer makes a workbook of its own extension.
  EXPECT_TRUE(drive_.exists("vendors.xlsx"));
  ASSERT_EQ(services_->opened.size(), 1u);
  EXPECT_EQ(services_->opened[0], (drive_.dir() / "vendors.xlsx").string());
  EXPECT_TRUE(shown().empty());
}

// When the printer selection dialog is cancelled, PrintOn fails, and the only thing drawn is that
// dialog.
TEST_F(PrintSessionTest, ACancelledPrinterDialogStartsNoJob) {
  services_->cancelPrinterDialog = true;
  choose(kModeSelectedPrinter, true);
  EXPECT_FALSE(printTwoPages());
  EXPECT_EQ(services_->drawn, (std::vector<std::string>{"choose"}));
}

// A file on a drive that cannot be reached makes PrintOn fail, with an alert as the first message.
TEST_F(PrintSessionTest, AFileOnAnUnmappedDriveStartsNoJob) {
  choose(kModeFile, true, "Q:\\nowhere\\out.txt");
  EXPECT_FALSE(printTwoPages());
  ASSERT_FALSE(user_->messages().empty());
  EXPECT_EQ(user_->messages()[0].kind, "alert");
}

// PrintOff with no argument ends the current printer's job: one page printed and the Completed box
// shown for 5 seconds.
TEST_F(PrintSessionTest, PrintOffWithoutAPrinterObjectUsesTheCurrentOne) {
  choose(kModeDefaultPrinter, true);
  Value oPrinter;
  ASSERT_TRUE(PrintOn(Value("vendorpo"), oPrinter));
  printer::asPrinter(oPrinter)->atSay(0, 0, "ONLY PAGE");
  PrintOff();
  EXPECT_EQ(services_->printedPages, 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"msgbox: Print Job Completed"}));
  EXPECT_EQ(user_->messages()[0].timeoutSeconds, 5);
}

// The fake SendMail raises a runtime error instead of answering.
TEST_F(PrintSessionTest, AnErrorInTheMailStepStillClosesTheWaitWindow) {
  rt::registerRoutine("SendMail", [](rt::Args&) -> Value {
    rt::Error e;
    e.description = "Function does not exist: SENDMAIL";
    rt::raiseError(e);
  });
  // A handler that returns makes the error leave as an exception, as a recover block sees it.
  rt::ScopedErrorHandler handler([](const rt::Error&) {});
  choose(kModeEmail, true, "", "ap@example.com");
  Value oPrinter;
  ASSERT_TRUE(PrintOn(Value("vendorpo"), oPrinter));
  printer::asPrinter(oPrinter)->atSay(0, 0, "ONLY PAGE");
  // The error leaves PrintOff as an exception, yet the only wait window has been closed by then.
  EXPECT_THROW(PrintOff(oPrinter), rt::ErrorException);
  ASSERT_EQ(user_->waits().size(), 1u);
  EXPECT_FALSE(user_->waits()[0].open);
}

// A typed key ends the wait at once and is consumed. With no key, a wait of 0 answers false.
TEST_F(PrintSessionTest, TheKeyWaitTakesATypedKey) {
  rt::keyboardPush(13);
  EXPECT_TRUE(waitForKey(2));
  EXPECT_FALSE(rt::keyboardPeek().has_value());
  EXPECT_FALSE(waitForKey(0));
}

// Both routines are reached by name, the second in lower case. PrintOn writes the printer object
// back into its second argument, and PrintOff's text file holds the one line.
TEST_F(PrintSessionTest, TheRoutinesAnswerByName) {
  choose(kModeFile, true, "byname.txt");
  rt::Args on{Value("vendorpo"), Value()};
  ASSERT_TRUE(rt::call("PrintOn", on).isTrue());
  ASSERT_TRUE(on[1].isObject());
  printer::asPrinter(on[1])->atSay(0, 0, "BY NAME");
  rt::Args off{on[1]};
  (void)rt::call("printoff", off);
  EXPECT_EQ(drive_.read("byname.txt"), "BY NAME\n");
}

}  // namespace
}  // namespace print
