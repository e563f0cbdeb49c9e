#include "record_lock.h"

#include <cctype>
#include <string_view>

#include "dbe/area/work_area.h"
#include "error_alert.h"
#include "field_access.h"
#include "open_table.h"
#include "runtime/clock.h"
#include "runtime/routines.h"

namespace tables {

namespace {

// Quick tries before the user is asked: the first try and six more, each after a wait.
constexpr int kQuietRetries = 5;   // the counter's last value that still waits
constexpr int kWaitHundredths = 10;

thread_local std::function<void(int)> tAttemptHook;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A line number as the alert shows it: five places wide, leading blanks dropped; a number that
// does not fit shows as asterisks, as the fixed-width number text does.
std::string lineText(unsigned line) {
  if (line > 99999) return "*****";
  return std::to_string(line);
}

std::string lockAlertText(const dbe::WorkArea& a, std::string_view routine, unsigned routineLine,
                          std::string_view caller, unsigned callerLine) {
  std::string text = "Unable to lock record #" + std::to_string(a.recNo());
  if (a.eof()) text += " (EOF) ";
  text += " of ";
  if (a.alias().empty()) {
    text += " Work Area #" + std::to_string(dbe::workspace::selected());
  } else {
    text += upper(a.alias());
  }
  text += ".  ;";
  text += "Procedure " + std::string(routine) + " -- line " + lineText(routineLine) + ";";
  text += "Procedure " + upper(caller) + " -- line " + lineText(callerLine) + ";";
  text += " ";
  return text;
}

enum class LockKind { kRecord, kFile };

bool lockWithRetries(LockKind kind, const std::string& callerName, unsigned callerLine) {
  const std::string_view routine = kind == LockKind::kRecord ? "KOVRCLCK" : "KOVFLCK";
  int nCountr = 0;
  for (int attempt = 1;; ++attempt) {
    if (tAttemptHook) tAttemptHook(attempt);
    dbe::WorkArea& a = openArea();
    bool got = false;
    const dbe::Status s = kind == LockKind::kRecord ? a.lockRecord(&got) : a.lockFile(&got);
    if (!s.isOk()) raiseTableError(s, kind == LockKind::kRecord ? "lockRecord" : "lockFile");
    if (got) return true;
    if (nCountr > kQuietRetries) {
      // The counter is never reset: from now on every refusal asks at once.
      const std::string text =
          lockAlertText(a, routine, CallSite::current().line(), callerName, callerLine);
      if (errorAlert(text, {"Retry", "Quit"}) == 2) return false;
      continue;
    }
    ++nCountr;
    rt::sleepHundredths(kWaitHundredths);
  }
}

std::string textArg(const rt::Args& a, size_t i, std::string def) {
  const rt::Value v = rt::arg(a, i);
  return v.isText() ? v.text() : def;
}

unsigned lineArg(const rt::Args& a, size_t i, unsigned def) {
  const rt::Value v = rt::arg(a, i);
  return v.isNumber() && v.number() >= 0 ? static_cast<unsigned>(v.number()) : def;
}

}  // namespace

std::string procedureName(const char* functionName) {
  std::string_view s = functionName != nullptr ? functionName : "";
  // The name ends where its parameter list begins; a lambda's own list follows its enclosing
  // function's, so the enclosing function is named.
  s = s.substr(0, s.find('('));
  // Template arguments at its end go.
  while (!s.empty() && s.back() == '>') {
    int depth = 0;
    size_t i = s.size();
    while (i > 0) {
      --i;
      if (s[i] == '>') ++depth;
      if (s[i] == '<' && --depth == 0) break;
    }
    s = s.substr(0, i);
  }
  // The return type before it and the namespaces and classes around it go too.
  if (const size_t space = s.rfind(' '); space != std::string_view::npos) s = s.substr(space + 1);
  if (const size_t colons = s.rfind("::"); colons != std::string_view::npos) {
    s = s.substr(colons + 2);
  }
  return upper(s);
}

bool KOVRCLCK(CallSite caller) {
  return lockWithRetries(LockKind::kRecord, procedureName(caller.function_name()), caller.line());
}

bool KOVFLCK(CallSite caller) {
  return lockWithRetries(LockKind::kFile, procedureName(caller.function_name()), caller.line());
}

bool KOVRCLCK(const std::string& callerName, unsigned callerLine) {
  return lockWithRetries(LockKind::kRecord, callerName, callerLine);
}

bool KOVFLCK(const std::string& callerName, unsigned callerLine) {
  return lockWithRetries(LockKind::kFile, callerName, callerLine);
}

void KOVUNLCK() {
  dbe::WorkArea* a = dbe::workspace::area();
  if (a == nullptr) return;
  if (dbe::Status s = a->commit(); !s.isOk()) raiseTableError(s, "commit");
  if (dbe::Status s = a->unlock(); !s.isOk()) raiseTableError(s, "unlock");
}

void TEST_setLockAttemptHook(std::function<void(int)> hook) { tAttemptHook = std::move(hook); }

void registerLockRoutines() {
  // A caller by name may say who it is: (procedure name, line).
  rt::registerRoutine("KOVRCLCK", [](rt::Args& a) {
    const CallSite here = CallSite::current();
    return rt::Value(KOVRCLCK(textArg(a, 0, procedureName(here.function_name())),
                              lineArg(a, 1, here.line())));
  });
  rt::registerRoutine("KOVFLCK", [](rt::Args& a) {
    const CallSite here = CallSite::current();
    return rt::Value(KOVFLCK(textArg(a, 0, procedureName(here.function_name())),
                             lineArg(a, 1, here.line())));
  });
  rt::registerRoutine("KOVUNLCK", [](rt::Args&) {
    KOVUNLCK();
    return rt::Value();
  });
}

}  // namespace tables
