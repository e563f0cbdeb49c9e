// KOVRCLCK, KOVFLCK, KOVUNLCK: taking and releasing the locks of the shared tables.
//
// KOVRCLCK locks the current record of the selected work area, KOVFLCK its whole table. Each
// tries at once; a refused lock is tried again six times 0.1 second apart, so that a short lock
// held by another workstation never shows a box; from the seventh refusal on, every refusal
// shows the error alert with Retry and Quit, which names the record, the table and the place
// in the program that waits:
//
//   Unable to lock record #12 of APMSTRFL.  ;Procedure KOVRCLCK -- line 97;Procedure
//   EDITVENDOR -- line 310; 
//
// (" (EOF) " follows the record number at end of file; " Work Area #3" stands for a work area
// without alias.) The second procedure line is the caller's: its function name and line come
// from the call site (a default argument), so a C++ caller needs to pass nothing. A call by name
// (rt::call) may pass the caller's procedure name and line as two arguments; without them the
// line names the by-name entry.
//
// A lock is held until KOVUNLCK (or another release of the area's locks, or closing the table).
// A failure of the table itself (not a refusal) is raised to the error handler in force.
//
// Thread safety: the calling thread's work areas; the waits sleep the calling thread.
#pragma once

#include <functional>
#include <string>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace tables {

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
// Compilers whose library lacks source_location report no caller.
struct CallSite {
  static constexpr CallSite current() { return {}; }
  constexpr unsigned line() const { return 0; }
  constexpr const char* function_name() const { return ""; }
};
#endif

// The procedure a call site names, as the alert shows it: the bare function name in upper case
// ("EDITVENDOR" of "bool app::editVendor(int)").
std::string procedureName(const char* functionName);

// True when the lock is held; false when the user chose Quit.
bool KOVRCLCK(CallSite caller = CallSite::current());
bool KOVFLCK(CallSite caller = CallSite::current());
// The same with the caller given by name and line (calls by name).
bool KOVRCLCK(const std::string& callerName, unsigned callerLine);
bool KOVFLCK(const std::string& callerName, unsigned callerLine);

// Writes the selected work area's buffered changes to disk, then releases all its locks. An
// empty work area is left alone.
void KOVUNLCK();

// Test seam: runs before every try of a lock routine on the calling thread, with the 1-based
// number of the try. An empty function removes it.
void TEST_setLockAttemptHook(std::function<void(int attempt)> hook);

// Registers KOVRCLCK, KOVFLCK and KOVUNLCK by name. Idempotent.
void registerLockRoutines();

}  // namespace tables
