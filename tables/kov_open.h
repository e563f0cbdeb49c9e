// kov_OpenDBF: opening a table of the shared data directory with its compound index, turning
// every failure into a message and letting the user retry until the file is free.
//
// The suite's long-running jobs hold guard tables exclusively while they run (the reindex job
// CDXLIST.DBF, settlement processing STOPEN.DBF; CKFORM.DBF and EMAILINI.DBF are held by jobs
// whose callers simply do without), so a failed open of one of those names tells the user which
// job stands in the way. A guard name matches only when the name given begins with it, so a name
// given with a directory ("\data\cdxlist") is treated as any other table.
//
// While a try runs, a handler is in force that turns every runtime error into a break carrying
// the error (an ErrorObject); the routine catches that break itself, so no error of the open
// reaches the caller, and the caller's handler is back in force on every return (and while the
// alerts are shown, so that a failure of the alert itself goes where the caller's errors go).
// There is no retry count and no pause: the user's Retry is the wait.
//
// Thread safety: the calling thread's work areas and error handler only.
#pragma once

#include <functional>
#include <string>

#include "runtime/error.h"
#include "runtime/value.h"

namespace tables {

// The error a break of kov_OpenDBF's handler carries.
class ErrorObject : public rt::Object {
 public:
  explicit ErrorObject(rt::Error e) : error_(std::move(e)) {}
  std::string className() const override { return "Error"; }
  const rt::Error& error() const { return error_; }

 private:
  rt::Error error_;
};

// Opens `cDBF` (trimmed, ".dbf" always appended) with its index file <alias>.CDX and selects its
// work area. Arguments of another type than their default are replaced by it (type-guarded):
//   lExclusive  false: shared          lNew      false: the current work area
//   cRDD        "FOXCDX"               cAlias    the name without directory and extension
//   lReadOnly   false
// Returns true when the table is open (also when it was open already under `cAlias`, and when it
// opened but its index file did not), false when the user chose Quit or a guard table is in use.
// REQUIRES: cDBF is a text (anything else is the caller's runtime error).
bool kov_OpenDBF(const rt::Value& cDBF, const rt::Value& lExclusive = {},
                 const rt::Value& lNew = {}, const rt::Value& cRDD = {},
                 const rt::Value& cAlias = {}, const rt::Value& lReadOnly = {});

// Test seam: runs before every try of the calling thread's kov_OpenDBF calls with the 1-based
// number of the try; it may raise an error as the open would. An empty function removes it.
void TEST_setOpenAttemptHook(std::function<void(int attempt)> hook);

// Registers kov_OpenDBF, KOVRCLCK, KOVFLCK and KOVUNLCK by name. Idempotent.
void registerKovRoutines();

}  // namespace tables
