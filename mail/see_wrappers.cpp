/*
 * Bridges the mail engine's exports to the runtime in two ways that share one table of 62 export
 * names. The table drives registration of the "X"-prefixed routines and tells callSeeByName how to
 * convert each runtime argument. The typed C++ wrappers build their own argument arrays from
 * NUL-terminated local copies. Both paths end in call(), which loads the export by name each time
 * and turns a load or lookup failure into a raised runtime error, while any result the export
 * returns, negative included, reaches the caller unchanged.
 */
#include "see_wrappers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "runtime/error.h"
#include "runtime/routines.h"
#include "see32/dyncall.h"

namespace mail {

namespace {

// Parameter kinds of the wrappers the mail code calls: n a number, t a text the export reads,
// b a buffer the export writes into, sized by the number after it.
struct WrapperShape {
  // The export's name in the engine library; the routine registered for it is "X" followed by this
  // name.
  const char* exportName;
  // The string's length is the number of arguments passed, so extra runtime arguments are dropped
  // and missing ones become 0 or an empty text; "nnbn" passes exactly four values to seeErrorText.
  const char* params;  // nullptr: not known here, each value travels as its own kind
};

// clang-format off
constexpr std::array kShapes = {
    WrapperShape{"seeAttach", "nn"},          WrapperShape{"seeIntegerParam", "nnn"},
    WrapperShape{"seeStringParam", "nnt"},    WrapperShape{"seeConfigSSL", "nt"},
    WrapperShape{"seeSetProxySSL", "nnttt"},  WrapperShape{"seeSmtpConnectSSL", "nnntttttt"},
    WrapperShape{"seeSmtpConnect", "nttt"},   WrapperShape{"seeSendEmail", "ntttttt"},
    WrapperShape{"seeErrorText", "nnbn"},     WrapperShape{"seeClose", "n"},
    WrapperShape{"seeRelease", ""},
    WrapperShape{"seeAbort", nullptr},        WrapperShape{"seeAttachmentParams", nullptr},
    WrapperShape{"seeByteToShort", nullptr},  WrapperShape{"seeCommand", nullptr},
    WrapperShape{"seeDebug", nullptr},        WrapperShape{"seeDecodeBuffer", nullptr},
    WrapperShape{"seeDecodeUTF8", nullptr},   WrapperShape{"seeDecodeUU", nullptr},
    WrapperShape{"seeDeleteEmail", nullptr},  WrapperShape{"seeDriver", nullptr},
    WrapperShape{"seeEncodeBuffer", nullptr}, WrapperShape{"seeEncodeUTF8", nullptr},
    WrapperShape{"seeExtractLine", nullptr},  WrapperShape{"seeExtractText", nullptr},
    WrapperShape{"seeForwardEmail", nullptr}, WrapperShape{"seeGetEmailCount", nullptr},
    WrapperShape{"seeGetEmailFile", nullptr}, WrapperShape{"seeGetEmailLines", nullptr},
    WrapperShape{"seeGetEmailSize", nullptr}, WrapperShape{"seeGetEmailUID", nullptr},
    WrapperShape{"seeGetHeader", nullptr},    WrapperShape{"seeImapConnect", nullptr},
    WrapperShape{"seeImapConnectSSL", nullptr}, WrapperShape{"seeImapCopyMBmail", nullptr},
    WrapperShape{"seeImapCreateMB", nullptr}, WrapperShape{"seeImapDeleteMB", nullptr},
    WrapperShape{"seeImapFlags", nullptr},    WrapperShape{"seeImapListMB", nullptr},
    WrapperShape{"seeImapMsgNumber", nullptr}, WrapperShape{"seeImapRenameMB", nullptr},
    WrapperShape{"seeImapSearch", nullptr},   WrapperShape{"seeImapSelectMB", nullptr},
    WrapperShape{"seeImapSource", nullptr},   WrapperShape{"seeIsConnected", nullptr},
    WrapperShape{"seeKillProgram", nullptr},  WrapperShape{"seePop3Connect", nullptr},
    WrapperShape{"seePop3ConnectSSL", nullptr}, WrapperShape{"seePop3Source", nullptr},
    WrapperShape{"seeQuoteBuffer", nullptr},  WrapperShape{"seeReadQuoted", nullptr},
    WrapperShape{"seeSendHTML", nullptr},     WrapperShape{"seeSetErrorText", nullptr},
    WrapperShape{"seeShortToByte", nullptr},  WrapperShape{"seeSleep", nullptr},
    WrapperShape{"seeSmtpTarget", nullptr},   WrapperShape{"seeStartProgram", nullptr},
    WrapperShape{"seeStatistics", nullptr},   WrapperShape{"seeTestFileSet", nullptr},
    WrapperShape{"seeUnQuoteBuffer", nullptr}, WrapperShape{"seeVerifyFormat", nullptr},
    WrapperShape{"seeVerifyUser", nullptr},
};
// clang-format on
static_assert(kShapes.size() == 62);

// A linear search of the table; a name not in it yields nullptr, which callSeeByName treats the
// same as an entry whose params are nullptr.
const WrapperShape* shapeOf(std::string_view exportName) {
  for (const WrapperShape& s : kShapes) {
    if (std::string_view(s.exportName) == exportName) return &s;
  }
  return nullptr;
}

// Builds the error reported when the library cannot be loaded or lacks the export, with the
// loader's status text in the description; declared noreturn, so callers need no value after it.
[[noreturn]] void raiseCallError(std::string_view exportName, const dbe::Status& status) {
  rt::Error e;
  e.genCode = rt::kErrOpen;
  e.subsystem = "BASE";
  e.operation = "DllCall";
  e.filename = kSeeLibrary;
  e.description = "Cannot call " + std::string(exportName) + ": " + status.toString();
  rt::raiseError(e);
}

// The index is zero-based but reported one-based: a number at index 2 of seeStringParam gives
// "parameter 3 of XseeStringParam must be a text, got " followed by the value's kind name.
[[noreturn]] void raiseArgumentError(std::string_view exportName, size_t index,
                                     const char* expected, const rt::Value& got) {
  rt::Error e;
  e.genCode = rt::kErrArgument;
  e.subsystem = "BASE";
  e.operation = "X" + std::string(exportName);
  e.description = "Argument error: parameter " + std::to_string(index + 1) + " of X" +
                  std::string(exportName) + " must be " + expected + ", got " +
                  rt::Value::kindName(got.kind());
  rt::raiseError(e);
}

// A number as the 32-bit integer the export takes: truncated toward zero, out-of-range values
// clamped (a double outside int32 cannot be converted without undefined behaviour).
std::int32_t toInt32(double v) {
  // NaN has no integer value, so it becomes 0 rather than reaching the clamp.
  if (std::isnan(v)) return 0;
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  // Truncation comes before the clamp, so -2.7 gives -2 and 3e10 gives 2147483647.
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), kMin, kMax));
}

// The only path to the engine for both the typed and the by-name wrappers; a failed Result never
// returns, so every value returned is the export's own.
std::int32_t call(std::string_view exportName, std::span<const dyncall::Arg> args) {
  dbe::Result<std::int32_t> r = dyncall::callExport(kSeeLibrary, exportName, args);
  if (!r) raiseCallError(exportName, r.status());
  return *r;
}

// A NUL-terminated copy of a text the export reads.
std::string cText(std::string_view s) {
  // A string_view need not end in a NUL, so the export receives this copy; each wrapper keeps it
  // as a local, which keeps the pointer valid for the whole call.
  std::string b(s);
  b.push_back('\0');
  return b;
}

}  // namespace

const std::vector<std::string>& seeWrapperNames() {
  // Built once, in table order, so the 11 exports with known shapes come first in the list.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const WrapperShape& s : kShapes) v.push_back("X" + std::string(s.exportName));
    return v;
  }();
  return names;
}

std::int32_t callSeeByName(std::string_view exportName, rt::Args& args) {
  const WrapperShape* shape = shapeOf(exportName);
  const char* params = shape != nullptr ? shape->params : nullptr;
  // A known shape fixes the count whatever the caller passed; for any other name, the caller's
  // argument count is used.
  const size_t count = params != nullptr ? std::string_view(params).size() : args.size();
  // Checked before any conversion, so an oversized call raises without touching the engine.
  if (count > dyncall::kMaxArgs) {
    rt::Error e;
    e.genCode = rt::kErrArgument;
    e.subsystem = "BASE";
    e.operation = "X" + std::string(exportName);
    e.description = "Too many arguments for X" + std::string(exportName) + ": " +
                    std::to_string(count) + " (at most " + std::to_string(dyncall::kMaxArgs) + ")";
    rt::raiseError(e);
  }

  // Buffers stay where they are for the whole call: the vector is sized before any pointer to
  // its strings is taken.
  std::vector<std::string> buffers(count);
  std::vector<size_t> lengths(count, 0);  // the length handed back for text arguments
  std::vector<bool> isText(count, false);
  std::vector<dyncall::Arg> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const rt::Value v = rt::arg(args, i);
    // Without a shape, a text goes as a buffer and every other kind goes as a number, where the
    // checks below accept only numbers, logicals and nil.
    const char kind = params != nullptr ? params[i] : (v.isText() ? 't' : 'n');
    if (kind == 'n') {
      if (v.isNumber()) {
        out.emplace_back(toInt32(v.number()));
      } else if (v.isLogical()) {
        out.emplace_back(std::int32_t{v.logical() ? 1 : 0});
      } else if (v.isNil()) {
        out.emplace_back(std::int32_t{0});
      } else {
        raiseArgumentError(exportName, i, "a number", v);
      }
      continue;
    }
    // Nil becomes an empty text buffer; any other non-text kind is rejected.
    if (!v.isText() && !v.isNil()) raiseArgumentError(exportName, i, "a text", v);
    std::string& b = buffers[i];
    b = v.isText() ? v.text() : std::string();
    size_t length = b.size();
    // Only a buffer followed by a positive number grows: seeErrorText called with "" and 128 gets
    // 128 blanks plus a NUL, so the export's write of at most 128 bytes stays inside the buffer. A
    // longer text is never shortened.
    if (kind == 'b' && i + 1 < count) {
      const rt::Value n = rt::arg(args, i + 1);
      if (n.isNumber() && n.number() > 0) {
        length = std::max(length, static_cast<size_t>(toInt32(n.number())));
      }
    }
    // Padding with blanks up to the length, followed by the NUL, gives the export a terminated
    // text of exactly the handed-back length.
    b.resize(length, ' ');
    b.push_back('\0');
    lengths[i] = length;
    isText[i] = true;
    // Points into buffers[i], which was sized before the loop and never grows afterwards, so the
    // pointer stays valid until the call.
    out.emplace_back(b.data());
  }

  const std::int32_t result = call(exportName, out);
  // Only arguments the caller supplied are written back. Each is cut at the recorded length, so an
  // export that wrote a shorter NUL-terminated text leaves the NUL and the trailing bytes inside
  // the returned value.
  for (size_t i = 0; i < count && i < args.size(); ++i) {
    if (isText[i]) args[i] = rt::Value(buffers[i].substr(0, lengths[i]));
  }
  return result;
}

void registerSeeWrappers() {
  static std::once_flag once;
  // Runs once even when several threads register at the same time. Each lambda captures its own
  // copy of the export name, so the registered routines do not depend on the table's storage.
  std::call_once(once, [] {
    for (const WrapperShape& s : kShapes) {
      const std::string exportName = s.exportName;
      rt::registerRoutine("X" + exportName, [exportName](rt::Args& a) {
        return rt::Value(callSeeByName(exportName, a));
      });
    }
  });
}

// ---- typed wrappers ----

std::int32_t XseeAttach(std::int32_t nNbrChans, std::int32_t nKeyCode) {
  // The array converts to the span that call() takes; each int32 becomes a number argument.
  const dyncall::Arg args[] = {nNbrChans, nKeyCode};
  return call("seeAttach", args);
}

std::int32_t XseeIntegerParam(std::int32_t nChan, std::int32_t nIndex, std::int32_t nValue) {
  const dyncall::Arg args[] = {nChan, nIndex, nValue};
  return call("seeIntegerParam", args);
}

std::int32_t XseeStringParam(std::int32_t nChan, std::int32_t nIndex, std::string_view cValue) {
  std::string value = cText(cValue);
  const dyncall::Arg args[] = {nChan, nIndex, value.data()};
  const std::int32_t r = call("seeStringParam", args);
  // The value may be the password: the copy does not outlive the call.
  std::fill(value.begin(), value.end(), '\0');
  return r;
}

std::int32_t XseeConfigSSL(std::int32_t nConfigCode, std::string_view cConfigPtr) {
  std::string config = cText(cConfigPtr);
  const dyncall::Arg args[] = {nConfigCode, config.data()};
  return call("seeConfigSSL", args);
}

std::int32_t XseeSetProxySSL(std::int32_t nProxyCode, std::int32_t nProxyFlags,
                             std::string_view cProxyDir, std::string_view cProxyCert,
                             std::string_view cProxyExe) {
  // Each text is copied into its own local, which lives until the function returns, so all three
  // pointers stay valid while the export runs.
  std::string dir = cText(cProxyDir), cert = cText(cProxyCert), exe = cText(cProxyExe);
  const dyncall::Arg args[] = {nProxyCode, nProxyFlags, dir.data(), cert.data(), exe.data()};
  return call("seeSetProxySSL", args);
}

std::int32_t XseeSmtpConnectSSL(std::int32_t nChan, std::int32_t nProxyPort, std::int32_t nSmtpPort,
                                std::string_view cSmtpServer, std::string_view cUser,
                                std::string_view cPass, std::string_view cFrom,
                                std::string_view cReply, std::string_view cProxyIP) {
  // The password copy is kept in its own local so that it can be cleared once the call returns.
  std::string server = cText(cSmtpServer), user = cText(cUser), pass = cText(cPass),
              from = cText(cFrom), reply = cText(cReply), proxy = cText(cProxyIP);
  const dyncall::Arg args[] = {nChan,       nProxyPort,  nSmtpPort,    server.data(), user.data(),
                               pass.data(), from.data(), reply.data(), proxy.data()};
  const std::int32_t r = call("seeSmtpConnectSSL", args);
  // The copy of the password does not outlive the call.
  std::fill(pass.begin(), pass.end(), '\0');
  return r;
}

std::int32_t XseeSmtpConnect(std::int32_t nChan, std::string_view cServer, std::string_view cFrom,
                             std::string_view cReply) {
  std::string server = cText(cServer), from = cText(cFrom), reply = cText(cReply);
  const dyncall::Arg args[] = {nChan, server.data(), from.data(), reply.data()};
  return call("seeSmtpConnect", args);
}

std::int32_t XseeSendEmail(std::int32_t nChan, std::string_view cRcpt, std::string_view cCC,
                           std::string_view cBCC, std::string_view cSubj, std::string_view cMsg,
                           std::string_view cAttach) {
  std::string rcpt = cText(cRcpt), cc = cText(cCC), bcc = cText(cBCC), subj = cText(cSubj),
              msg = cText(cMsg), attach = cText(cAttach);
  const dyncall::Arg args[] = {nChan,       rcpt.data(), cc.data(),    bcc.data(),
                               subj.data(), msg.data(),  attach.data()};
  return call("seeSendEmail", args);
}

std::int32_t XseeErrorText(std::int32_t nChan, std::int32_t nCode, std::string& cBuffer,
                           std::int32_t nBufLen) {
  // A negative nBufLen counts as 0 here. A 10-character cBuffer with nBufLen 128 becomes 128 bytes
  // padded with blanks, plus a NUL. nBufLen itself is passed to the export unchanged.
  const size_t length = std::max(cBuffer.size(), static_cast<size_t>(std::max(nBufLen, 0)));
  std::string buffer = cBuffer;
  buffer.resize(length, ' ');
  buffer.push_back('\0');
  const dyncall::Arg args[] = {nChan, nCode, buffer.data(), nBufLen};
  const std::int32_t r = call("seeErrorText", args);
  // Dropping the NUL added above gives cBuffer back at the enlarged length; any NUL the export
  // wrote stays inside the text, which is why the caller cuts at the first NUL.
  buffer.pop_back();
  cBuffer = std::move(buffer);
  return r;
}

std::int32_t XseeClose(std::int32_t nChan) {
  const dyncall::Arg args[] = {nChan};
  return call("seeClose", args);
}

// seeRelease takes no arguments, so an empty span is passed.
std::int32_t XseeRelease() { return call("seeRelease", std::span<const dyncall::Arg>()); }

}  // namespace mail
