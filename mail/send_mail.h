// SendMail: sends one message, normally a finished report file as attachment, through the mail
// engine (see_wrappers.h).
//
// The site's settings come from the first record of the EMAILINI table (server, sender, login,
// port, secure flag, reply-to). Before the engine is touched the settings are checked (unless
// the site runs with qqdetail beginning with "O" or QHWYMSTR beginning with "G", which skip the
// checks): a blank server, sender, recipient or subject ends the call with the alert
// "Email Set Up Error. " and the reason. Recipients "a@x;b@y" go to the engine bracketed,
// "<a@x>;<b@y>"; a recipient text that already begins with "<" goes unchanged. The carbon-copy
// and blind-copy lists are the session-wide `ccemail` and `bcemail`, unchanged.
//
// Engine calls, in order (channel 0), on the secure path (emailsec) after a wait of up to 2
// seconds that a key in the thread's keyboard buffer ends early:
//   XseeAttach(1, kSeeKeyCode)            a negative result ends the call: false, no message,
//                                          nothing released
//   (the current directory becomes `subdef`, and stays so)
//   XseeIntegerParam(0, 15, port)         only when the port is not 0
//   XseeIntegerParam(0, 29, 4)            plain path: authentication, best method offered
//   XseeIntegerParam(0, 8, 1)             body text quoted-printable
//   XseeStringParam(0, 58, user), (0, 57, password)          plain path
//   XseeConfigSSL(1, "debug=0\0"), XseeSetProxySSL(0, 1, "\rovudo", "stunnel.pem",
//   "stunnel.exe"), XseeSmtpConnectSSL(0, 8801, port, server, user, password, From, reply-to,
//   "\0")                                  secure path
//   XseeSmtpConnect(0, server, From, reply-to)               plain path
//   XseeSendEmail(0, recipients, ccemail, bcemail, subject, text, attachment)
//                                          after 0.1 second, when the connect succeeded
//   XseeErrorText(0, code, 128 blanks, 128)  after a negative connect or send result
//   XseeClose(0), XseeRelease()
// From and reply-to are both the bracketed reply-to address, which is the configured sender when
// neither the caller nor the record gives one.
//
// Decisions where the site's conventions say nothing:
//   - The EMAILINI table opens in the thread's default sharing mode; when it cannot be opened the
//     runtime's error goes to the handler in force (the call makes no provision of its own). The
//     selected work area is put back on every way out.
//   - qqdetail and QHWYMSTR that are missing or not texts count as not skipping the checks.
//   - A `subdef` that is missing or not a text leaves the current directory alone, and so does
//     one that names no existing directory.
//   - cErrorText receives the engine's text up to the NUL the engine wrote, without trailing
//     blanks (the engine fills at most 127 characters of the 128-character buffer).
//
// Passwords are never logged or shown; they go to the engine only.
//
// Also registered by name ("SendMail", nine arguments, the eighth assigned through the
// argument list as a by-reference argument) through registerMailRoutines().
//
// Thread safety: runs on the calling thread, with its work areas and private variables; takes
// no locks (the EMAILINI record is only read). Alerts are shown from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace mail {

// The key code handed to the engine's attach; our engine needs none.
inline constexpr std::int32_t kSeeKeyCode = 0;

// True when the engine accepted the message. cSMTPServer and cSender are replaced by the
// settings before any use (callers pass nothing). cErrorText is not cleared on entry: whatever
// it holds at the end counts as an error (shown, and false), so callers pass it blank.
// zzFrom names the caller and is not used.
bool SendMail(std::string cSMTPServer, std::string cSender, std::string cRecipient,
              std::string cSubject, std::string cReplyTo, std::string aAttachment,
              std::string cText, std::string& cErrorText, std::string_view zzFrom = {});

// The attachment argument as the engine takes it: a text as it is, a list of texts joined with
// ";", anything else empty.
std::string attachmentText(const rt::Value& aAttachment);

// The recipients in the engine's bracketed form: "a;b" gives "<a>;<b>"; a text that begins
// with "<" is returned unchanged.
std::string bracketRecipients(const std::string& cRecipient);

}  // namespace mail
