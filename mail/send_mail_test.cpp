// SendMail against the recording stand-in of the engine: the exact calls and arguments.
#include "send_mail.h"

#include <array>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

#include "files/file_system.h"
#include "mail_routines.h"
#include "mail_test_util.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "see32/dyncall.h"
#include "see_wrappers.h"

namespace mail {
namespace {

using test::EmailRecord;

// Reaches seeSendEmail unchanged; the engine resolves the path itself.
constexpr const char* kAttachment = "C:\\vadnorel\\VENDORPO.PDF";

class SendMailTest : public test::MailTest {
 protected:
  // Every later export call under kSeeLibrary goes to the recording library next to the test
  // executable. fakeReset clears the call log and any results scripted by an earlier test.
  void SetUp() override {
    test::MailTest::SetUp();
    const std::filesystem::path fake = dyncall::executableDirectory() / "librecording_see32.so";
    ASSERT_TRUE(std::filesystem::exists(fake)) << fake;
    dyncall::Libraries::process().map(kSeeLibrary, fake);
    ASSERT_TRUE(dyncall::callExport(kSeeLibrary, "fakeReset"));
  }
  // Unmapping keeps the recording library from serving tests that expect the real engine.
  void TearDown() override {
    dyncall::Libraries::process().unmap(kSeeLibrary);
    test::MailTest::TearDown();
  }

  // The named export returns result from now on, until the next fakeReset.
  static void setResult(const char* exportName, std::int32_t result) {
    ASSERT_TRUE(dyncall::callExport(kSeeLibrary, "fakeSetResult", exportName, result));
  }

  // The log comes back in a zeroed 8192-byte buffer; the returned text ends at the first NUL.
  static std::string calls() {
    std::array<char, 8192> buf{};
    dbe::Result<std::int32_t> n = dyncall::callExport(kSeeLibrary, "fakeCallLog", buf.data(),
                                                      static_cast<std::int32_t>(buf.size()));
    EXPECT_TRUE(n) << n.status().toString();
    return buf.data();
  }

  // SendMail as the print session end calls it.
  bool send(const std::string& recipients, const std::string& subject = "Vendor List",
            std::string* errorText = nullptr) {
    // PRCHOICE is passed as zzFrom, which SendMail ignores. errorText is optional for tests that
    // only look at the log.
    std::string err;
    const bool sent =
        SendMail("", "", recipients, subject, "", kAttachment, "Body text", err, "PRCHOICE");
    if (errorText != nullptr) *errorText = err;
    return sent;
  }
};

// ---- the call sequences ----

struct PathCase {
  // A double because the EMAILINI port is a numeric field; 0 means the port parameter is left out.
  const char* name;
  double port;
  bool secure;
  const char* calls;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPathCases[] = {
    {"PlainDefaultPort", 0, false,
     "seeAttach(1,0)\n"
     "seeIntegerParam(0,29,4)\n"
     "seeIntegerParam(0,8,1)\n"
     "seeStringParam(0,58,\"apuser\")\n"
     "seeStringParam(0,57,\"s3cret\")\n"
     "seeSmtpConnect(0,\"mail.carrier.test\",\"<ap@carrier.test>\",\"<ap@carrier.test>\")\n"
     "seeSendEmail(0,\"<a@x.test>;<b@y.test>\",\"\",\"\",\"Vendor List\",\"Body text\","
     "\"C:\\vadnorel\\VENDORPO.PDF\")\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
    {"PlainWithPort", 587, false,
     "seeAttach(1,0)\n"
     "seeIntegerParam(0,15,587)\n"
     "seeIntegerParam(0,29,4)\n"
     "seeIntegerParam(0,8,1)\n"
     "seeStringParam(0,58,\"apuser\")\n"
     "seeStringParam(0,57,\"s3cret\")\n"
     "seeSmtpConnect(0,\"mail.carrier.test\",\"<ap@carrier.test>\",\"<ap@carrier.test>\")\n"
     "seeSendEmail(0,\"<a@x.test>;<b@y.test>\",\"\",\"\",\"Vendor List\",\"Body text\","
     "\"C:\\vadnorel\\VENDORPO.PDF\")\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
    // No parameters 29, 58 and 57: user and password go with the connect only.
    {"Secure", 465, true,
     "seeAttach(1,0)\n"
     "seeIntegerParam(0,15,465)\n"
     "seeIntegerParam(0,8,1)\n"
     "seeConfigSSL(1,\"debug=0\")\n"
     "seeSetProxySSL(0,1,\"\\rovudo\",\"stunnel.pem\",\"stunnel.exe\")\n"
     "seeSmtpConnectSSL(0,8801,465,\"mail.carrier.test\",\"apuser\",\"s3cret\","
     "\"<ap@carrier.test>\",\"<ap@carrier.test>\",\"\")\n"
     "seeSendEmail(0,\"<a@x.test>;<b@y.test>\",\"\",\"\",\"Vendor List\",\"Body text\","
     "\"C:\\vadnorel\\VENDORPO.PDF\")\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
    {"SecureDefaultPort", 0, true,
     "seeAttach(1,0)\n"
     "seeIntegerParam(0,8,1)\n"
     "seeConfigSSL(1,\"debug=0\")\n"
     "seeSetProxySSL(0,1,\"\\rovudo\",\"stunnel.pem\",\"stunnel.exe\")\n"
     "seeSmtpConnectSSL(0,8801,0,\"mail.carrier.test\",\"apuser\",\"s3cret\","
     "\"<ap@carrier.test>\",\"<ap@carrier.test>\",\"\")\n"
     "seeSendEmail(0,\"<a@x.test>;<b@y.test>\",\"\",\"\",\"Vendor List\",\"Body text\","
     "\"C:\\vadnorel\\VENDORPO.PDF\")\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
};

class SendMailPathTest : public SendMailTest, public testing::WithParamInterface<PathCase> {};

// Compares the whole log, so any extra, missing or reordered engine call fails the case. The error
// text and alerts must stay empty.
TEST_P(SendMailPathTest, CallsTheEngineInOrderAndSucceeds) {
  const PathCase& c = GetParam();
  EmailRecord r;
  r.port = c.port;
  r.secure = c.secure;
  emailini(r);
  // A key already typed ends the secure path's wait at once.
  if (c.secure) rt::keyboardPush('x');
  std::string err;
  EXPECT_TRUE(send("a@x.test;b@y.test", "Vendor List", &err));
  EXPECT_EQ(calls(), c.calls);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(alerts().empty());
  // On the secure path the wait takes the pushed key; on the plain path no key was pushed, so the
  // buffer is empty either way.
  EXPECT_FALSE(rt::keyboardNext().has_value()) << "the wait takes the key";
  // The record's area is closed again.
  EXPECT_EQ(dbe::workspace::areaOfAlias("emailini"), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, SendMailPathTest, testing::ValuesIn(kPathCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- engine failures ----

TEST_F(SendMailTest, FailedAttachEndsAtOnceWithoutMessageOrRelease) {
  // A negative attach ends the call at once. The log holds the attach alone, with no close or
  // release, and there is no alert or error text.
  emailini(EmailRecord{});
  setResult("seeAttach", -6);
  std::string err;
  EXPECT_FALSE(send("a@x.test", "Vendor List", &err));
  EXPECT_EQ(calls(), "seeAttach(1,0)\n");
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(err, "");
}

// tail is the expected log from the failing export to the end.
struct FailureCase {
  const char* name;
  const char* failingExport;
  const char* tail;  // the calls from the failing one on
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Both failures end in seeErrorText with the failing code and a 128-blank buffer, then close and
// release. The recording library answers with the text "error -10".
const FailureCase kFailureCases[] = {
    {"Connect", "seeSmtpConnect",
     "seeSmtpConnect(0,\"mail.carrier.test\",\"<ap@carrier.test>\",\"<ap@carrier.test>\")\n"
     "seeErrorText(0,-10,128 blanks,128)\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
    {"Send", "seeSendEmail",
     "seeSendEmail(0,\"<a@x.test>\",\"\",\"\",\"Vendor List\",\"Body text\","
     "\"C:\\vadnorel\\VENDORPO.PDF\")\n"
     "seeErrorText(0,-10,128 blanks,128)\n"
     "seeClose(0)\n"
     "seeRelease()\n"},
};

class SendMailFailureTest : public SendMailTest, public testing::WithParamInterface<FailureCase> {};

// A scripted backend that notes the engine calls made when a message is shown.
class SnapshotBackend : public gui::ScriptedBackend {
 public:
  // calls is SendMailTest::calls, read each time a message is shown.
  explicit SnapshotBackend(std::function<std::string()> calls) : calls_(std::move(calls)) {}
  // Notes the call log at the moment of each alert, then lets the scripted backend record and
  // answer it as usual.
  int showMessage(const gui::MessageSpec& spec) override {
    atMessage.push_back(calls_());
    return gui::ScriptedBackend::showMessage(spec);
  }
  std::vector<std::string> atMessage;

 private:
  std::function<std::string()> calls_;
};

TEST_P(SendMailFailureTest, EngineTextIsShownAfterCloseAndRelease) {
  emailini(EmailRecord{});
  setResult(GetParam().failingExport, -10);
  // The previous backend is restored before any expectation runs, so a failing check cannot leave
  // the snapshot in place.
  auto snapshot = std::make_shared<SnapshotBackend>(&SendMailTest::calls);
  const std::shared_ptr<gui::Backend> previous = gui::setBackend(snapshot);
  std::string err;
  const bool sent = send("a@x.test", "Vendor List", &err);
  gui::setBackend(previous);

  EXPECT_FALSE(sent);
  const std::string log = calls();
  // The tail is compared from the failing export's first appearance, which skips the calls before
  // it.
  const size_t at = log.find(std::string(GetParam().failingExport) + "(");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.substr(at), GetParam().tail);
  EXPECT_EQ(err, "error -10");
  // One alert, holding the engine's text alone, shown once the engine was closed and released.
  const std::vector<gui::ShownMessage> shown = snapshot->messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "winalert");
  EXPECT_EQ(shown[0].lines, std::vector<std::string>{"error -10"});
  ASSERT_EQ(snapshot->atMessage.size(), 1u);
  // The log at the alert equals the final log, so close and release both came before the alert.
  EXPECT_EQ(snapshot->atMessage[0], log);
}

INSTANTIATE_TEST_SUITE_P(Failures, SendMailFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the setup checks ----

struct SetupCase {
  const char* name;
  const char* server;
  const char* sender;
  const char* recipient;
  const char* subject;
  const char* problem;
};
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

// Blank-only texts count as blank. The last case shows the checks run in order: a blank server is
// reported even when the subject is blank too.
const SetupCase kSetupCases[] = {
    {"NoServer", "", "ap@carrier.test", "a@x.test", "Vendor List", "No SMTP Server Address"},
    {"BlankServer", "   ", "ap@carrier.test", "a@x.test", "Vendor List", "No SMTP Server Address"},
    {"NoSender", "mail.carrier.test", "", "a@x.test", "Vendor List", "No Sender Address"},
    {"NoRecipient", "mail.carrier.test", "ap@carrier.test", "   ", "Vendor List",
     "No Recipient Address"},
    {"NoSubject", "mail.carrier.test", "ap@carrier.test", "a@x.test", "  ", "No Subject"},
    {"ServerAndSubjectBlankReportsTheServer", "", "ap@carrier.test", "a@x.test", "",
     "No SMTP Server Address"},
};

class SendMailSetupTest : public SendMailTest, public testing::WithParamInterface<SetupCase> {};

// Server and sender come from the record, recipient and subject from the call. An empty log proves
// the engine was not touched, not even attached.
TEST_P(SendMailSetupTest, FirstFailureGivesOneAlertAndTheEngineIsNotTouched) {
  const SetupCase& c = GetParam();
  EmailRecord r;
  r.server = c.server;
  r.sender = c.sender;
  emailini(r);
  std::string err;
  EXPECT_FALSE(send(c.recipient, c.subject, &err));
  EXPECT_EQ(err, c.problem);
  EXPECT_EQ(alerts(),
            std::vector<std::string>{std::string("winalert: Email Set Up Error. ") + c.problem});
  EXPECT_EQ(calls(), "");
}

INSTANTIATE_TEST_SUITE_P(Setup, SendMailSetupTest, testing::ValuesIn(kSetupCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A table with no records gives blank settings, so the first check, the server, fails.
TEST_F(SendMailTest, TableWithoutRecordsReportsTheMissingServer) {
  emailini(std::nullopt);
  std::string err;
  EXPECT_FALSE(send("a@x.test", "Vendor List", &err));
  EXPECT_EQ(err, "No SMTP Server Address");
  EXPECT_EQ(calls(), "");
}

// ONLINE begins with O, so the checks are skipped. The blank server reaches the connect, and the
// engine's error is shown without the set-up prefix.
TEST_F(SendMailTest, DetailModeOSkipsTheChecksAndTheConnectErrorIsShown) {
  rt::sessionSet("qqdetail", rt::Value("ONLINE"));
  EmailRecord r;
  r.server = "";
  emailini(r);
  setResult("seeSmtpConnect", -10);
  std::string err;
  EXPECT_FALSE(send("a@x.test", "", &err));
  EXPECT_NE(calls().find("seeSmtpConnect(0,\"\",\"<ap@carrier.test>\",\"<ap@carrier.test>\")"),
            std::string::npos)
      << calls();
  EXPECT_EQ(err, "error -10");
  EXPECT_EQ(alerts(), std::vector<std::string>{"winalert: error -10"});
}

// With QHWYMSTR beginning with G, an empty recipient becomes "<>" and an empty subject is passed
// on; the send still succeeds.
TEST_F(SendMailTest, HighwayMasterGSkipsTheChecks) {
  rt::sessionSet("QHWYMSTR", rt::Value("G"));
  emailini(EmailRecord{});
  EXPECT_TRUE(send("", ""));
  EXPECT_NE(calls().find("seeSendEmail(0,\"<>\",\"\",\"\",\"\","), std::string::npos) << calls();
}

// ---- addresses ----

struct RecipientCase {
  const char* given;
  const char* engine;
};
void PrintTo(const RecipientCase& c, std::ostream* os) { *os << c.given; }

// Each entry follows the bracketing rule: split at ";", bracket each piece as it stands. The third
// entry shows a leading "<" keeps the whole text unchanged.
const RecipientCase kRecipientCases[] = {
    {"a@x.test;b@y.test;c@z.test", "<a@x.test>;<b@y.test>;<c@z.test>"},
    {"a@x.test", "<a@x.test>"},
    {"<a@x.test>;b@y.test", "<a@x.test>;b@y.test"},    // a leading "<": unchanged
    {"a@x.test; b@y.test", "<a@x.test>;< b@y.test>"},  // the blank stays inside
    {"a@x.test;", "<a@x.test>;<>"},                    // a trailing ";" adds empty brackets
    {"Ann Lee a@x.test", "<Ann Lee a@x.test>"},        // inner blanks kept
};

class RecipientTest : public SendMailTest, public testing::WithParamInterface<RecipientCase> {};

// Checks both bracketRecipients itself and the exact first argument reaching seeSendEmail.
TEST_P(RecipientTest, ReachesTheEngineBracketed) {
  emailini(EmailRecord{});
  EXPECT_EQ(bracketRecipients(GetParam().given), GetParam().engine);
  EXPECT_TRUE(send(GetParam().given));
  EXPECT_NE(calls().find(std::string("seeSendEmail(0,\"") + GetParam().engine + "\","),
            std::string::npos)
      << calls();
}

INSTANTIATE_TEST_SUITE_P(Recipients, RecipientTest, testing::ValuesIn(kRecipientCases));

// The record's reply-to is trimmed, bracketed and used both as From and as reply-to.
TEST_F(SendMailTest, ReplyToOfTheRecordIsFromAndReplyTo) {
  EmailRecord r;
  r.replyTo = "  office@carrier.test  ";
  emailini(r);
  EXPECT_TRUE(send("a@x.test"));
  EXPECT_NE(calls().find("seeSmtpConnect(0,\"mail.carrier.test\",\"<office@carrier.test>\","
                         "\"<office@carrier.test>\")"),
            std::string::npos)
      << calls();
}

// The session lists get no brackets added, whatever their form.
TEST_F(SendMailTest, CopyListsGoUnchanged) {
  rt::sessionSet("ccemail", rt::Value("c@x.test;d@x.test"));
  rt::sessionSet("bcemail", rt::Value("<e@x.test>"));
  emailini(EmailRecord{});
  EXPECT_TRUE(send("a@x.test"));
  EXPECT_NE(calls().find("seeSendEmail(0,\"<a@x.test>\",\"c@x.test;d@x.test\",\"<e@x.test>\","),
            std::string::npos)
      << calls();
}

// A preset error text does not stop the engine: the message is still sent, yet the call returns
// false and shows that text.
TEST_F(SendMailTest, ErrorTextGivenNonBlankCountsAsFailure) {
  emailini(EmailRecord{});
  std::string err = "earlier problem";
  EXPECT_FALSE(SendMail("", "", "a@x.test", "Vendor List", "", kAttachment, "Body", err, ""));
  EXPECT_NE(calls().find("seeSendEmail("), std::string::npos);
  EXPECT_EQ(alerts(), std::vector<std::string>{"winalert: earlier problem"});
}

// ---- work areas, directory, call by name ----

TEST_F(SendMailTest, OpenEmailiniAreaIsReadThenClosedAndTheSelectedAreaComesBack) {
  // EMAILINI is already open in area 7 and another table is selected in area 3. SendMail reads the
  // settings from that open table, closes area 7, and selects area 3 again.
  EmailRecord r;
  r.server = "other.carrier.test";
  emailini(r);
  drive().table("OTHER.DBF", {{"X", 'C', 5, 0}}, {});
  ASSERT_TRUE(dbe::workspace::use(drive().dir() / "EMAILINI.DBF", {}, 7).isOk());
  ASSERT_TRUE(dbe::workspace::use(drive().dir() / "OTHER.DBF", {}, 3).isOk());
  EXPECT_TRUE(send("a@x.test"));
  EXPECT_NE(calls().find("seeSmtpConnect(0,\"other.carrier.test\""), std::string::npos);
  EXPECT_EQ(dbe::workspace::area(7), nullptr);
  EXPECT_EQ(dbe::workspace::selected(), 3);
}

TEST_F(SendMailTest, DataDirectoryBecomesTheCurrentDirectoryAfterTheAttach) {
  emailini(EmailRecord{});
  files::FileSystem& fs = files::FileSystem::process();
  ASSERT_TRUE(fs.changeDirectory("C:\\").isOk());
  EXPECT_TRUE(send("a@x.test"));
  EXPECT_EQ(fs.currentDirectory(), "C:\\vadnorel");
}

// Argument 7 is passed by reference through the argument list, so the engine's text comes back in
// args.
TEST_F(SendMailTest, CalledByNameAssignsTheErrorTextArgument) {
  registerMailRoutines();
  emailini(EmailRecord{});
  setResult("seeSendEmail", -15);
  rt::Args args = {rt::Value(),         rt::Value(),   rt::Value("a@x.test"),
                   rt::Value("Vendor"), rt::Value(""), rt::Value(kAttachment),
                   rt::Value("Body"),   rt::Value(""), rt::Value("PRCHOICE")};
  EXPECT_FALSE(rt::call("SendMail", args).isTrue());
  EXPECT_EQ(args[7].text(), "error -15");
}

// ---- the wrappers by name ----

TEST_F(SendMailTest, WrappersByNamePassTheirArgumentsAndHandBuffersBack) {
  // Every one of the 62 wrapper names must be registered as a routine.
  registerMailRoutines();
  EXPECT_EQ(seeWrapperNames().size(), 62u);
  for (const std::string& name : seeWrapperNames()) {
    EXPECT_TRUE(rt::routineExists(name)) << name;
  }
  rt::Args attach = {rt::Value(1), rt::Value(0)};
  EXPECT_EQ(rt::call("XseeAttach", attach).number(), 1);
  // The buffer is enlarged to nBufLen and comes back through the argument list.
  rt::Args error = {rt::Value(0), rt::Value(-12), rt::Value(""), rt::Value(16)};
  EXPECT_EQ(rt::call("XSEEERRORTEXT", error).number(), 9);
  ASSERT_TRUE(error[2].isText());
  // The buffer argument comes back enlarged to nBufLen, 16 characters. Its first ten hold the
  // engine's text and the NUL after it.
  EXPECT_EQ(error[2].text().size(), 16u);
  EXPECT_EQ(error[2].text().substr(0, 10), std::string("error -12\0", 10));
  // A wrapper without a known shape passes each value as its kind.
  rt::Args imap = {rt::Value(3), rt::Value("imap.test")};
  EXPECT_EQ(rt::call("XseeImapConnect", imap).number(), -1);
  // The log shows buffer arguments as "N blanks", matching the 16-character buffer that was sent.
  EXPECT_EQ(calls(),
            "seeAttach(1,0)\n"
            "seeErrorText(0,-12,16 blanks,16)\n"
            "seeImapConnect(3,\"imap.test\")\n");
}

// With no such export, the call raises a DllCall error naming the export. The handler throws Break
// so that EXPECT_THROW can catch it.
TEST_F(SendMailTest, WrapperOfAMissingExportRaisesTheRuntimeError) {
  registerMailRoutines();
  rt::Args none;
  // The recording stand-in has no seeDebug export.
  EXPECT_THROW(
      {
        rt::ScopedErrorHandler handler([](const rt::Error& e) {
          EXPECT_EQ(e.operation, "DllCall");
          EXPECT_NE(e.description.find("seeDebug"), std::string::npos);
          throw rt::Break();
        });
        rt::call("XseeDebug", none);
      },
      rt::Break);
}

}  // namespace
}  // namespace mail
