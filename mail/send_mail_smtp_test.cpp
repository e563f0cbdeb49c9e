// SendMail end to end: the real engine (libsee32.so) against a real SMTP server (aiosmtpd,
// started by the test on loopback).
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>

#include "mail_test_util.h"
#include "see32/dyncall.h"
#include "see32/test_smtp_server.h"
#include "see_wrappers.h"
#include "send_mail.h"

namespace mail {
namespace {

namespace fs = std::filesystem;
using see32::test::Received;
using see32::test::ServerOptions;
using see32::test::TestSmtpServer;
using test::EmailRecord;

// The only password the test server accepts; the auth tests also check that it never appears in an
// alert.
constexpr const char* kPassword = "Tr0ub4dor&3";

// A fixed seed gives the same 70000 bytes on each run. The first 256 bytes hold every byte value
// 0..255 in order. Bytes 400..406 become CR LF dot sequences, so the body holds a line made of a
// single dot. The byte-for-byte comparison in expectDelivered therefore covers both the binary
// encoding and dot handling.
std::string reportBytes() {
  std::mt19937 gen(20161211);
  std::string bytes(70000, '\0');
  for (char& b : bytes) b = static_cast<char>(gen() & 0xFF);
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
  bytes.replace(400, 7, "\r\n.\r\n\n.");
  return bytes;
}

// A failing ASSERT here returns from this helper only, so SetUp carries on after a failed write
// and the later attachment comparison reports it instead.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << p;
}

class SendMailSmtpTest : public test::MailTest {
 protected:
  void SetUp() override {
    test::MailTest::SetUp();
    // GTEST_SKIP inside SetUp stops the test body from running; TearDown still runs, which is why
    // it checks IsSkipped.
    if (std::optional<std::string> why = see32::test::serverUnavailable()) {
      GTEST_SKIP() << "SMTP tests skipped: " << *why;
    }
    // The send names this file by the Windows path C:\vadnorel\VENDORPO.PDF, which the engine
    // reaches through the drive map set below.
    report_ = reportBytes();
    writeFile(drive().dir() / "VendorPO.pdf", report_);
    // The engine resolves Windows names through its own drive map.
    const std::string drives = "C=" + drive().root().string();
    // The map text "C=<root>" ties drive C to the test drive's root; the export must return 0 or
    // SetUp fails.
    dbe::Result<std::int32_t> r =
        dyncall::callExport(kSeeLibrary, "seeSetDriveMap", drives.c_str(), "");
    ASSERT_TRUE(r) << r.status().toString();
    ASSERT_EQ(*r, 0);
    // expectDelivered needs both lists: the carbon copy must appear as a recipient and in the Cc
    // header, the blind copy as a recipient only.
    rt::sessionSet("ccemail", rt::Value("<cc@example.org>"));
    rt::sessionSet("bcemail", rt::Value("<hidden@example.com>"));
  }
  void TearDown() override {
    // Cleared only when SetUp got past the skip, since a skipped test never set a map.
    if (!IsSkipped()) (void)dyncall::callExport(kSeeLibrary, "seeSetDriveMap", "", "");
    test::MailTest::TearDown();
  }

  // A TLS server gets a freshly made certificate in certDir. start returns an empty text on
  // success and the reason otherwise.
  void startServer(ServerOptions o = {}) {
    if (o.tls) {
      ASSERT_TRUE(see32::test::makeCertificate(certDir())) << "openssl could not make one";
      o.certDir = certDir();
    }
    ASSERT_EQ(server_.start(o), "");
  }
  fs::path certDir() const { return tmp_ / "certs"; }

  // The port is read from server_ when called, so calling this after startServer gives the running
  // server's port. User and password are blank, so the plain path logs in with empty texts.
  EmailRecord record() const {
    EmailRecord r;
    r.server = "127.0.0.1";
    r.sender = "ap@carrier.test";
    r.user = "";
    r.password = "";
    r.port = server_.port();
    return r;
  }

  // Blank server and sender are replaced by the EMAILINI settings. err must come in blank, because
  // any text left in it counts as a failure.
  bool send(const std::string& recipients, std::string* err) {
    return SendMail("", "", recipients, "Vendor List", "", "C:\\vadnorel\\VENDORPO.PDF",
                    "Attached is the vendor list.\r\nRegards", *err, "PRCHOICE");
  }

  // The envelope sender is the configured address without brackets. Recipients are compared as a
  // set, so their order does not matter.
  void expectDelivered(const Received& r) {
    EXPECT_EQ(r.get("mail_from"), "ap@carrier.test");
    const std::vector<std::string> rcpt = r.all("rcpt");
    EXPECT_EQ(std::set<std::string>(rcpt.begin(), rcpt.end()),
              (std::set<std::string>{"to1@example.com", "to2@example.net", "cc@example.org",
                                     "hidden@example.com"}));
    EXPECT_EQ(r.get("header:Subject"), "Vendor List");
    EXPECT_EQ(r.get("header:Cc"), "cc@example.org");
    // The blind copy may reach the envelope only, never the raw message text.
    EXPECT_EQ(r.raw.find("hidden@example.com"), std::string::npos);
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0], "Attached is the vendor list.\r\nRegards");
    EXPECT_EQ(r.get("part2.filename"), "VENDORPO.PDF");
    EXPECT_TRUE(r.parts[1] == report_)
        << "the attachment differs (" << r.parts[1].size() << " bytes of " << report_.size() << ")";
  }

  see32::test::TempDir tmp_;
  TestSmtpServer server_{tmp_ / "server"};
  std::string report_;
};

// Plain path with no login and no TLS: the message arrives unencrypted and no alert is shown.
TEST_F(SendMailSmtpTest, PlainPathDeliversSubjectBodyCopiesAndAttachment) {
  startServer();
  emailini(record());
  std::string err;
  ASSERT_TRUE(send("to1@example.com;to2@example.net", &err)) << err;
  std::optional<Received> r = server_.message(1);
  ASSERT_TRUE(r) << server_.output();
  expectDelivered(*r);
  EXPECT_EQ(r->get("tls"), "0");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(SendMailSmtpTest, SecurePathSpeaksStartTlsWithTheCertificateAsTrustedAndLogsIn) {
  ServerOptions o;
  o.tls = true;
  o.user = "apuser";
  o.password = kPassword;
  startServer(o);
  // The site's certificate file is \rovudo\stunnel.pem on the current drive.
  fs::create_directories(drive().root() / "rovudo");
  // Copying the server's own certificate to the file the secure path names is what lets the engine
  // trust this server.
  fs::copy_file(certDir() / "cert.pem", drive().root() / "rovudo" / "stunnel.pem");
  EmailRecord rec = record();
  rec.secure = true;
  rec.user = "apuser";
  rec.password = kPassword;
  emailini(rec);
  rt::keyboardPush('x');  // ends the wait before the secure connect at once
  std::string err;
  ASSERT_TRUE(send("to1@example.com;to2@example.net", &err)) << err << "\n" << server_.output();
  std::optional<Received> r = server_.message(1);
  ASSERT_TRUE(r) << server_.output();
  expectDelivered(*r);
  EXPECT_EQ(r->get("tls"), "1");
  EXPECT_EQ(r->get("auth_user"), "apuser");
}

// sent is the result SendMail must return for this password.
struct AuthCase {
  const char* name;
  const char* password;
  bool sent;
};
// Makes gtest print the case by name instead of as raw bytes.
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

const AuthCase kAuthCases[] = {
    {"RightPassword", kPassword, true},
    {"WrongPassword", "not-the-password", false},
};

class SendMailAuthTest : public SendMailSmtpTest, public testing::WithParamInterface<AuthCase> {};

// The server offers plaintext authentication. With the wrong password the send must fail with the
// server's refusal as the single alert. No stored message may result.
TEST_P(SendMailAuthTest, PlainPathLogsInWithUserAndPasswordOfTheRecord) {
  ServerOptions o;
  o.user = "apuser";
  o.password = kPassword;
  o.authPlaintext = true;
  startServer(o);
  EmailRecord rec = record();
  rec.user = "apuser";
  rec.password = GetParam().password;
  emailini(rec);
  std::string err;
  EXPECT_EQ(send("to1@example.com;to2@example.net", &err), GetParam().sent) << err;
  if (GetParam().sent) {
    std::optional<Received> r = server_.message(1);
    ASSERT_TRUE(r) << server_.output();
    expectDelivered(*r);
    EXPECT_EQ(r->get("auth_user"), "apuser");
    return;
  }
  EXPECT_NE(err.find("authentication refused"), std::string::npos) << err;
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0], "winalert: " + err);
  // Neither the typed password nor the right one shows anywhere.
  for (const std::string& shown : alerts()) {
    EXPECT_EQ(shown.find(GetParam().password), std::string::npos) << shown;
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
  }
  EXPECT_EQ(server_.messageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Auth, SendMailAuthTest, testing::ValuesIn(kAuthCases),
                         [](const auto& p) { return std::string(p.param.name); });

// No server is started and closedPort gives a port nobody listens on, so the connect fails. The
// engine's text names host and port.
TEST_F(SendMailSmtpTest, ServerDownShowsTheEngineTextAndFails) {
  EmailRecord rec = record();
  rec.port = see32::test::closedPort();
  emailini(rec);
  std::string err;
  EXPECT_FALSE(send("to1@example.com", &err));
  EXPECT_NE(err.find("cannot connect to 127.0.0.1:" + std::to_string(int(rec.port))),
            std::string::npos)
      << err;
  EXPECT_EQ(alerts(), std::vector<std::string>{"winalert: " + err});
}

// One refused recipient fails the whole send: the 550 reply naming that address becomes the alert,
// and the server stores nothing.
TEST_F(SendMailSmtpTest, RefusedRecipientShowsTheServersReplyAndFails) {
  startServer();
  emailini(record());
  std::string err;
  EXPECT_FALSE(send("to1@example.com;refuse@example.com", &err));
  EXPECT_NE(err.find("refuse@example.com"), std::string::npos) << err;
  EXPECT_NE(err.find("550"), std::string::npos) << err;
  EXPECT_EQ(alerts(), std::vector<std::string>{"winalert: " + err});
  EXPECT_EQ(server_.messageCount(), 0);
}

}  // namespace
}  // namespace mail
