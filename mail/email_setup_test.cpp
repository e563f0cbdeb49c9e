// EmailSetup on the scripted backend: EMAIL.INI in the current directory, read and written
// through the dialog.
#include "email_setup.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "files/file_system.h"
#include "gui/ini_file.h"
#include "mail_test_util.h"

namespace mail {
namespace {

// Each test runs on the mail test drive with its data directory made current, and reads and writes
// EMAIL.INI there directly.
class EmailSetupTest : public test::MailTest {
 protected:
  void SetUp() override {
    test::MailTest::SetUp();
    // The data directory is the current one, as after sending or the site settings.
    ASSERT_TRUE(files::FileSystem::process().changeDirectory("C:\\vadnorel").isOk());
  }
  // Where EMAIL.INI lands while C:\vadnorel is the current directory.
  std::filesystem::path iniFile() const { return drive().dir() / "EMAIL.INI"; }
  // Binary mode keeps the CRLF line ends exactly as they are written and read back.
  void write(const std::string& content) { std::ofstream(iniFile(), std::ios::binary) << content; }
  std::string read() const {
    std::ifstream in(iniFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The expected look of one field and its label in the dialog.
struct FieldLook {
  const char* id;
  double row;
  const char* label;
  const char* toolTip;
  int maxLength;
  bool password;
};

// In dialog order: rows 1 to 5, with maximum lengths equal to the buffer widths.
const FieldLook kLooks[] = {
    {"cSMTPServer", 1, "Server Name", "Server fully qualified name or IP address", 100, false},
    {"cSMTPRecipient", 2, "Recipient Email", "Email Address of DEFAULT recipient", 100, false},
    {"cSMTPSender", 3, "Sender Email", "Email Address of DEFAULT sender", 100, false},
    {"cSMTPUserName", 4, "User Name", "User Name or ID for SMTP Login Authentication", 30, false},
    {"cSMTPPassword", 5, "Password", "Password for SMTP Login Authentication", 30, true},
};

TEST_F(EmailSetupTest, WithoutAFileFiveBlankFieldsOpenAndOkCreatesItWithAllKeys) {
  script()
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.title, "E-Mail Setup");
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        // Ten controls: each of the five settings has a label followed by its field, so label i
        // sits at index 2 * i.
        ASSERT_EQ(d.controls.size(), 10u);
        // The labels share one width, so the fields start in one column.
        const double fieldCol = d.control(kLooks[0].id)->col;
        for (size_t i = 0; i < std::size(kLooks); ++i) {
          const FieldLook& f = kLooks[i];
          SCOPED_TRACE(f.id);
          const gui::ShownControl& label = d.controls[2 * i];
          EXPECT_EQ(label.kind, "text");
          EXPECT_EQ(label.caption, f.label);
          EXPECT_EQ(label.row, f.row);
          EXPECT_EQ(label.col, 2);
          EXPECT_EQ(label.toolTip, f.toolTip);
          EXPECT_EQ(label.width, 15);
          const gui::ShownControl* field = d.control(f.id);
          ASSERT_NE(field, nullptr);
          EXPECT_EQ(field->row, f.row);
          EXPECT_GT(field->col, 2);
          EXPECT_EQ(field->col, fieldCol);
          EXPECT_EQ(field->toolTip, f.toolTip);
          // Without a file, each field shows empty text.
          EXPECT_EQ(field->state.text, "");
          EXPECT_EQ(field->state.maxLength, f.maxLength);
          EXPECT_EQ(field->password, f.password);
        }
      })
      .confirm();
  EmailSetup();
  ASSERT_TRUE(std::filesystem::exists(iniFile()));
  const std::string ini = read();
  EXPECT_NE(ini.find("[SENDMAIL]"), std::string::npos) << ini;
  // Confirming writes every key, blank ones included.
  for (const char* key : {"SMTPServer=", "Recipient=", "Sender=", "UserName=", "Password="}) {
    EXPECT_NE(ini.find(key), std::string::npos) << key << " in\n" << ini;
  }
}

TEST_F(EmailSetupTest, KeysAreFoundWithoutRegardToCaseAndTheEditsAreSaved) {
  // The section and keys are in lower and upper case, with a comment line and a second section,
  // all of which must be found or kept.
  write(
      "; site settings\r\n[sendmail]\r\nsmtpserver=mail.carrier.test\r\nSENDER=ap@carrier.test\r\n"
      "[OTHER]\r\nKeep=this\r\n");
  script()
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.control("cSMTPServer")->state.text, "mail.carrier.test");
        EXPECT_EQ(d.control("cSMTPSender")->state.text, "ap@carrier.test");
        EXPECT_EQ(d.control("cSMTPRecipient")->state.text, "");
        // The buffer width still sets the maximum length when the value comes from the file.
        EXPECT_EQ(d.control("cSMTPServer")->state.maxLength, 100);
      })
      .set("cSMTPRecipient", "office@carrier.test")
      .set("cSMTPUserName", "apuser")
      .confirm();
  EmailSetup();
  const std::string ini = read();
  EXPECT_NE(ini.find("mail.carrier.test"), std::string::npos) << ini;
  EXPECT_NE(ini.find("=office@carrier.test"), std::string::npos) << ini;
  EXPECT_NE(ini.find("=apuser"), std::string::npos) << ini;
  // The comment and the other section survive the save.
  EXPECT_NE(ini.find("; site settings"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Keep=this"), std::string::npos) << ini;
  // Read back as the dialog would: one value per key.
  rt::Array values(5, rt::Value(""));
  const rt::Array keys = {rt::Value("SMTPServer"), rt::Value("Recipient"), rt::Value("Sender"),
                          rt::Value("UserName"), rt::Value("Password")};
  ASSERT_TRUE(gui::iniLoad(iniFile(), "SENDMAIL", values, keys));
  EXPECT_EQ(values[1].text(), "office@carrier.test");
  EXPECT_EQ(values[3].text(), "apuser");
}

TEST_F(EmailSetupTest, CancelLeavesAnExistingFileUnchangedAfterEdits) {
  const std::string before = "[SENDMAIL]\r\nSMTPServer=mail.carrier.test\r\nPassword=old\r\n";
  write(before);
  // Edits made before Cancel must leave the file byte for byte as it was.
  script().set("cSMTPServer", "other.test").set("cSMTPPassword", "new").cancel();
  EmailSetup();
  EXPECT_EQ(read(), before);
}

TEST_F(EmailSetupTest, ThePasswordIsMaskedInTheDialogAndWrittenAsTyped) {
  // The password is set before the inspection, so its masking is checked while it holds a value;
  // the space and semicolon must reach the file unchanged.
  script()
      .set("cSMTPPassword", "Pa ss;w0rd")
      .inspect([](const gui::ShownDialog& d) { EXPECT_TRUE(d.control("cSMTPPassword")->password); })
      .confirm();
  EmailSetup();
  EXPECT_NE(read().find("Password=Pa ss;w0rd"), std::string::npos) << read();
}

TEST_F(EmailSetupTest, TheFileIsTheOneOfTheCurrentDirectory) {
  // With the drive root current, the file is made at the root and not in the data directory.
  ASSERT_TRUE(files::FileSystem::process().changeDirectory("C:\\").isOk());
  script().set("cSMTPServer", "root.test").confirm();
  EmailSetup();
  EXPECT_FALSE(std::filesystem::exists(iniFile()));
  EXPECT_TRUE(std::filesystem::exists(drive().root() / "EMAIL.INI"));
}

TEST_F(EmailSetupTest, AFileThatCannotBeReadIsReportedAndNotReplaced) {
  std::filesystem::create_directory(iniFile());  // a directory where the file belongs
  // answer(1) dismisses the read alert, confirm presses OK, and the second answer(1) dismisses the
  // alert for the refused write.
  script().answer(1).confirm().answer(1);
  EmailSetup();
  // One alert for the read, one for the refused write.
  ASSERT_EQ(alerts().size(), 2u);
  EXPECT_NE(alerts()[0].find("EMAIL.INI"), std::string::npos) << alerts()[0];
  // The directory is still there, so the failed save replaced nothing.
  EXPECT_TRUE(std::filesystem::is_directory(iniFile()));
}

}  // namespace
}  // namespace mail
