#include "send_mail.h"

#include "dbe/area/work_area.h"
#include "email_settings.h"
#include "files/file_system.h"
#include "gui/messages.h"
#include "runtime/clock.h"
#include "runtime/keys.h"
#include "runtime/variables.h"
#include "see_wrappers.h"

namespace mail {

namespace {

// Fixed values of the secure path.
constexpr std::string_view kProxyExe = "stunnel.exe";
constexpr std::string_view kProxyCert = "stunnel.pem";
constexpr std::string_view kProxyDir = "\\rovudo";
constexpr std::int32_t kProxyFlags = 1;
constexpr std::int32_t kProxyCode = 0;
constexpr std::int32_t kProxyPort = 8801;
constexpr std::string_view kProxyAddress{"\0", 1};      // an empty address, as a single NUL
constexpr std::string_view kSslConfig{"debug=0\0", 8};  // the settings text and its NUL
constexpr std::int32_t kSslConfigCode = 1;

// Engine parameters (see32.h): SMTP port; authentication method, 4 = the best one the server
// offers; body text encoding, 1 = quoted-printable; user name; password.
constexpr std::int32_t kParamPort = 15;
constexpr std::int32_t kParamAuthMethod = 29;
constexpr std::int32_t kAuthBest = 4;
constexpr std::int32_t kParamTextEncoding = 8;
constexpr std::int32_t kQuotedPrintable = 1;
constexpr std::int32_t kParamUser = 58;
constexpr std::int32_t kParamPassword = 57;

constexpr std::int32_t kErrorBufferLength = 128;

std::string textOf(const std::optional<rt::Value>& v) {
  return v && v->isText() ? v->text() : std::string();
}

bool beginsWith(const std::optional<rt::Value>& v, std::string_view prefix) {
  return v && v->isText() && rt::textEqualsNonExact(v->text(), prefix);
}

// The wait on the secure path: up to two seconds, ended early by a key in the thread's keyboard
// buffer (the key is taken, as a key wait takes it).
void keyWait(int hundredths) {
  for (int waited = 0; waited < hundredths; waited += 10) {
    if (rt::keyboardNext()) return;
    rt::sleepHundredths(10);
  }
}

// The engine's text: the buffer up to the NUL the engine wrote, without trailing blanks.
std::string engineText(const std::string& buffer) {
  return rtrim(buffer.substr(0, buffer.find('\0')));
}

}  // namespace

std::string attachmentText(const rt::Value& aAttachment) {
  if (aAttachment.isText()) return aAttachment.text();
  if (!aAttachment.isArray()) return {};
  std::string joined;
  for (const rt::Value& v : aAttachment.arr()) {
    if (!v.isText()) continue;
    if (!joined.empty()) joined += ';';
    joined += v.text();
  }
  return joined;
}

std::string bracketRecipients(const std::string& cRecipient) {
  if (!cRecipient.empty() && cRecipient.front() == '<') return cRecipient;
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t semi = cRecipient.find(';', start);
    const std::string segment = cRecipient.substr(start, semi - start);
    if (start > 0) out += ';';
    out += "<" + segment + ">";
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

bool SendMail(std::string cSMTPServer, std::string cSender, std::string cRecipient,
              std::string cSubject, std::string cReplyTo, std::string aAttachment,
              std::string cText, std::string& cErrorText, std::string_view /*zzFrom*/) {
  // Steps 1 to 4: the settings record.
  const EmailSettings settings = readEmailSettings();
  cSMTPServer = settings.server;
  cSender = settings.sender;
  if (isBlank(cReplyTo) && !isBlank(settings.replyTo)) cReplyTo = trim(settings.replyTo);

  cSMTPServer = trim(cSMTPServer);
  cRecipient = trim(cRecipient);
  cSender = trim(cSender);
  const std::string user = trim(settings.user);
  const std::string password = trim(settings.password);
  if (isBlank(cReplyTo)) cReplyTo = cSender;

  if (!beginsWith(rt::varGet("qqdetail"), "O") && !beginsWith(rt::varGet("QHWYMSTR"), "G")) {
    const char* problem = nullptr;
    if (isBlank(cSMTPServer)) {
      problem = "No SMTP Server Address";
    } else if (isBlank(cSender)) {
      problem = "No Sender Address";
    } else if (isBlank(cRecipient)) {
      problem = "No Recipient Address";
    } else if (isBlank(cSubject)) {
      problem = "No Subject";
    }
    if (problem != nullptr) {
      cErrorText = problem;
      gui::winAlert("Email Set Up Error. " + cErrorText);
      return false;
    }
  }

  const std::string cc = textOf(rt::varGet("ccemail"));
  const std::string bcc = textOf(rt::varGet("bcemail"));
  // The configured sender served the check and the reply-to fallback only: the engine gets the
  // bracketed reply-to address as From.
  cReplyTo = "<" + cReplyTo + ">";
  const std::string recipients = bracketRecipients(cRecipient);
  const std::string& from = cReplyTo;
  const std::int32_t port = settings.port;

  if (settings.secure) keyWait(/*hundredths=*/200);

  if (XseeAttach(1, kSeeKeyCode) < 0) return false;
  if (const std::string subdef = textOf(rt::varGet("subdef")); !subdef.empty()) {
    // The result is not examined: a data directory that is missing leaves the current one.
    (void)files::FileSystem::process().changeDirectory(subdef);
  }

  if (port != 0) XseeIntegerParam(0, kParamPort, port);
  if (!settings.secure) XseeIntegerParam(0, kParamAuthMethod, kAuthBest);
  XseeIntegerParam(0, kParamTextEncoding, kQuotedPrintable);
  if (!settings.secure) {
    XseeStringParam(0, kParamUser, user);
    XseeStringParam(0, kParamPassword, password);
  }

  std::int32_t code = 0;
  if (settings.secure) {
    XseeConfigSSL(kSslConfigCode, kSslConfig);
    XseeSetProxySSL(kProxyCode, kProxyFlags, kProxyDir, kProxyCert, kProxyExe);
    code = XseeSmtpConnectSSL(0, kProxyPort, port, cSMTPServer, user, password, from, cReplyTo,
                              kProxyAddress);
  } else {
    code = XseeSmtpConnect(0, cSMTPServer, from, cReplyTo);
  }
  std::string buffer;
  if (code < 0) {
    buffer.assign(kErrorBufferLength, ' ');
    XseeErrorText(0, code, buffer, kErrorBufferLength);
    cErrorText = engineText(buffer);
  } else {
    rt::sleepHundredths(10);
    code = XseeSendEmail(0, recipients, cc, bcc, cSubject, cText, aAttachment);
    if (code < 0) {
      buffer.assign(kErrorBufferLength, ' ');
      XseeErrorText(0, code, buffer, kErrorBufferLength);
      cErrorText = engineText(buffer);
    }
  }
  XseeClose(0);
  XseeRelease();

  if (!isBlank(cErrorText)) {
    gui::winAlert(cErrorText);
    return false;
  }
  return true;
}

}  // namespace mail
