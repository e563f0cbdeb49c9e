// The Xsee wrappers: one per export of the mail engine, named after the export with a leading X
// (XseeAttach calls seeAttach).
//
// Each wrapper names the file "SEE32.DLL" and its export on every call (dyncall.h maps the file
// to the engine library, or to whatever a test maps it to), passes its parameters unchanged and
// in order, and returns the export's result. Numbers travel as 32-bit signed integers, texts as
// pointers to a NUL-terminated copy of the caller's text; a buffer the export writes into
// (XseeErrorText's cBuffer) is handed back to the caller through its reference.
//
// The C++ functions below are the wrappers the mail code calls. All 62 are also registered by
// name (registerSeeWrappers), for the suite's other programs: there the arguments are runtime
// values, converted as the export expects them (see callSeeByName).
//
// Failure: a negative result is the engine's and is returned as it is. An engine library that
// cannot be loaded, or that lacks the export, raises the runtime's error (generic code kErrOpen,
// operation "DllCall", file "SEE32.DLL", the loader's reason) to the handler in force, as a
// call into a missing library does on the original platform.
//
// Thread safety: any thread; the engine keeps one session per calling thread (see32.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace mail {

inline constexpr const char* kSeeLibrary = "SEE32.DLL";

// The names of all 62 wrappers, the 11 the mail code calls first.
const std::vector<std::string>& seeWrapperNames();

// Calls export `exportName` ("seeImapConnect") with runtime values, as the wrapper registered
// under "X" + exportName does. For the wrappers of the table below each argument is converted
// to the type its parameter has (a missing argument is 0 or ""; a text where a number belongs,
// or the reverse, raises the runtime's argument error); for the others each value travels as
// its own kind (number as integer, logical as 1 or 0, nil as 0, text as a buffer). A text
// travels as a buffer of its bytes plus a NUL; after the call `args[i]` receives the buffer
// back at its length, so a caller that passed a text by reference sees what the export wrote.
// A buffer followed by its length (XseeErrorText) is enlarged to that length first, so that
// the export never writes past it.
std::int32_t callSeeByName(std::string_view exportName, rt::Args& args);

// Registers the 62 wrappers by name. Idempotent.
void registerSeeWrappers();

// ---- the wrappers the mail code calls (parameters as in the engine's exports) ----
std::int32_t XseeAttach(std::int32_t nNbrChans, std::int32_t nKeyCode);
std::int32_t XseeIntegerParam(std::int32_t nChan, std::int32_t nIndex, std::int32_t nValue);
std::int32_t XseeStringParam(std::int32_t nChan, std::int32_t nIndex, std::string_view cValue);
std::int32_t XseeConfigSSL(std::int32_t nConfigCode, std::string_view cConfigPtr);
std::int32_t XseeSetProxySSL(std::int32_t nProxyCode, std::int32_t nProxyFlags,
                             std::string_view cProxyDir, std::string_view cProxyCert,
                             std::string_view cProxyExe);
std::int32_t XseeSmtpConnectSSL(std::int32_t nChan, std::int32_t nProxyPort, std::int32_t nSmtpPort,
                                std::string_view cSmtpServer, std::string_view cUser,
                                std::string_view cPass, std::string_view cFrom,
                                std::string_view cReply, std::string_view cProxyIP);
std::int32_t XseeSmtpConnect(std::int32_t nChan, std::string_view cServer, std::string_view cFrom,
                             std::string_view cReply);
std::int32_t XseeSendEmail(std::int32_t nChan, std::string_view cRcpt, std::string_view cCC,
                           std::string_view cBCC, std::string_view cSubj, std::string_view cMsg,
                           std::string_view cAttach);
// Writes the text for nCode into cBuffer (at most nBufLen bytes, NUL included). cBuffer keeps
// its length, enlarged to nBufLen when shorter; the text ends at the first NUL in it.
std::int32_t XseeErrorText(std::int32_t nChan, std::int32_t nCode, std::string& cBuffer,
                           std::int32_t nBufLen);
std::int32_t XseeClose(std::int32_t nChan);
std::int32_t XseeRelease();

}  // namespace mail
