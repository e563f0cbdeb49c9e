// The change log: Uplog appends one entry to the log table `tavolog` for every added, deleted or
// changed record of the suite's editing programs, and Viewlogs shows the entries of one record.
//
// The log table and its index file tavolog.CDX come with the data directory; nothing here
// creates them. An entry holds:
//
//   filecode    the log type, one letter ("J", "A", "C", "E", ...)
//   filekey     the record's key, for every log type but J, A and C
//   filekey2    the record's key, for log types J, A and C (their keys are longer)
//   filedate    today
//   filetime    HHMM of the time of day
//   fileuser    the session-wide user id `kovuser`
//   fileupdate  "Added Record", "Deleted Record", "Changed NAME to SMITH TRUCKING",
//               "Changed ACTIVE from True to False"; log type E adds the settlement it belongs to:
//               "Added Record (<sdtrancd>/REF-><sdref>)" from the table open under `stdeduct`
//
// The viewer relies on two tags: "tavolog", whose key begins with filecode + filekey, and
// "longkey", whose key begins with filecode + filekey2; a scope on log type + key then shows
// exactly one record's entries.
//
// Every comparison here is the program's non-exact text comparison (the left text begins with
// the right one), case-sensitive.
//
// Thread safety: the calling thread's work areas and private variables; several workstations
// (and processes) append at once, each entry under the lock of its new record.
#pragma once

#include "runtime/value.h"

namespace audit {

// Appends one entry. `logfield` "ADD" (exactly) marks an added record, a name beginning with
// "DELETE" a deleted one, anything else names the changed field; an empty name writes nothing.
// `logftype` says how the values read: "D" dates in the thread's date format, "N" numbers in
// their shortest form, "L" True/False, anything else texts trimmed on both sides.
// Opens the log in the lowest free work area and closes it again; that area, now empty, is the
// selected one afterwards. Errors (no log table, no `stdeduct` for log type E, a value of
// another type than `logftype` says) go to the error handler in force.
void Uplog(const rt::Value& logtype, const rt::Value& logid, const rt::Value& logfield,
           const rt::Value& logftype, const rt::Value& logfrom, const rt::Value& logto);

// Shows the log entries of one record (log type + key, the key in its full stored width) in the
// "Log History - <logid>" dialog until the user presses Exit. Needs the session-wide `aPres` and
// `QQFOUR` of the colour settings. Uses work area 98, which is selected and empty afterwards.
void Viewlogs(const rt::Value& logtype, const rt::Value& logid);

// Registers Uplog, Viewlogs and Specpass by name. Idempotent.
void registerAuditRoutines();

}  // namespace audit
