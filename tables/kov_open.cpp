/*
 * Opens a table and turns each failure into a user choice. kov_OpenDBF builds the open options
 * from type-guarded arguments, then loops over tries. Each try installs a handler that turns
 * runtime errors into a Break carrying an ErrorObject, runs the test hook, opens the table and
 * adds <alias>.CDX. After a failed try, an area carrying the alias counts as success. Otherwise a
 * classified error goes to reportFailure, which gives up on guard tables or asks Retry/Quit. An
 * unclassified break asks through a plain message box.
 */
#include "kov_open.h"

#include <cctype>
#include <string_view>

#include "dbe/area/work_area.h"
#include "error_alert.h"
#include "gui/messages.h"
#include "open_table.h"
#include "record_lock.h"
#include "runtime/routines.h"

namespace tables {

namespace {

// The hook is per thread, so a seam set by one thread's test never affects other threads' opens.
thread_local std::function<void(int)> tAttemptHook;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Only spaces are trimmed. An all-space name becomes empty, so kov_OpenDBF then opens ".dbf".
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// The alias a name gives: cut before its last ".", then what follows its last "\".
std::string aliasOf(const std::string& dbf) {
  // For example, "\data\cdxlist.dbf" gives the stem "\data\cdxlist" and the alias "cdxlist". Names
  // reaching here always end in ".dbf", so a "." is always found.
  std::string stem = dbf.substr(0, dbf.rfind('.'));
  const size_t slash = stem.rfind('\\');
  return slash == std::string::npos ? stem : stem.substr(slash + 1);
}

// Only a break carrying an ErrorObject has a code. Any other break yields kErrNone, which sends
// kov_OpenDBF to its "Unknown error" box.
int genCodeOf(const rt::Value& carried) {
  if (carried.isObject()) {
    if (auto* e = dynamic_cast<const ErrorObject*>(carried.object().get())) {
      return e->error().genCode;
    }
  }
  return rt::kErrNone;  // a break that carries no error: not classified
}

enum class Outcome { kRetry, kGiveUp };

// What a failed open of a table under `dbf` (as given, with ".dbf") tells the user.
Outcome reportFailure(const std::string& dbf, bool exclusive) {
  // The name is upper-cased so that each guard, given in upper case, is compared through
  // textEqualsNonExact regardless of the caller's case.
  const std::string name = upper(dbf);
  auto is = [&](std::string_view guard) { return rt::textEqualsNonExact(name, guard); };
  // These two guards give up silently, without any alert.
  if (is("CKFORM.DBF") || is("EMAILINI.DBF")) return Outcome::kGiveUp;
  if (is("CDXLIST.DBF")) {
    errorAlert("Reindex is being run. ;Login can not Continue during Reindex Process ;Please try "
               "again in a few minutes ;File Name: " +
               dbf + " ");
    return Outcome::kGiveUp;
  }
  // A shared open of STOPEN means settlement is running, and the caller is stopped. An exclusive
  // open falls through to the retryable sharing alert below.
  if (is("STOPEN.DBF") && !exclusive) {
    errorAlert("Stop!! Settlements is Running. ;This Procedure can not Continue during Settlement "
               "Processing ;Please try again after Settlements have processed ;File Name: " +
               dbf + " ");
    return Outcome::kGiveUp;
  }
  std::string text;
  if (is("STOPEN.DBF")) {
    text = "Unable to continue.  ;Settlement files can not be shared. There is a file opened by;"
           "another user. Check for users in the following programs:;All Settlement programs, "
           "Add/Update Vouchers in Accounts;Payables, Manual Check Input in Cash Disbursements "
           "and Advance;including Advance lookup in Operations;File Name: " +
           dbf + " ; " + "Remove all users out of the listed programs and select retry;" + " ";
  } else {
    text = "Unable to continue.  ;The file can not be shared and is opened by another user;File "
           "Name: " +
           dbf + " ; " + "Please wait a few moments and retry;" + " ";
  }
  // Button 2 is Quit. Closing the box answers with the last button, so it also gives up; any other
  // answer retries.
  return errorAlert(text, {"Retry", "Quit"}) == 2 ? Outcome::kGiveUp : Outcome::kRetry;
}

}  // namespace

bool kov_OpenDBF(const rt::Value& cDBF, const rt::Value& lExclusive, const rt::Value& lNew,
                 const rt::Value& cRDD, const rt::Value& cAlias, const rt::Value& lReadOnly) {
  const std::string dbf = trim(cDBF.text()) + ".dbf";
  // Type-guarded: a non-logical argument, including an omitted one, is replaced by false.
  const bool exclusive = rt::guarded(lExclusive, rt::Value(false)).logical();
  const bool inNewArea = rt::guarded(lNew, rt::Value(false)).logical();
  const bool readOnly = rt::guarded(lReadOnly, rt::Value(false)).logical();
  dbe::OpenOptions options;
  options.driver = rt::guarded(cRDD, rt::Value("FOXCDX")).text();
  // The alias is taken from cAlias only when it is a text; otherwise it comes from the file name.
  options.alias = cAlias.isText() ? cAlias.text() : aliasOf(dbf);
  options.shared = !exclusive;
  options.readOnly = readOnly;

  // The loop has no limit. It ends only through a return: success, Quit, or a guard table.
  for (int attempt = 1;; ++attempt) {
    int genCode = rt::kErrNone;
    try {
      // The handler lives only inside this try block. The caller's handler is therefore back in
      // force while alerts are shown and on every return.
      rt::ScopedErrorHandler toBreak([](const rt::Error& e) {
        throw rt::Break(rt::Value(rt::ObjectRef(std::make_shared<ErrorObject>(e))));
      });
      if (tAttemptHook) tAttemptHook(attempt);
      // -1 asks for a new work area; 0 uses the current one.
      openTable(dbf, options, inNewArea ? -1 : 0);
      // The index file is named after the alias, not the file. If the table opens but its index
      // fails, the alias lookup below still reports success.
      addIndex(options.alias + ".CDX");
      return true;
    } catch (const rt::Break& b) {
      genCode = genCodeOf(b.value());
    } catch (const rt::ErrorException& e) {
      genCode = e.error().genCode;
    }
    // Open already under that alias, or opened while its index file failed: that is success.
    if (const int area = dbe::workspace::areaOfAlias(options.alias); area != 0) {
      dbe::workspace::select(area);
      return true;
    }
    if (genCode != rt::kErrNone) {
      if (reportFailure(dbf, exclusive) == Outcome::kGiveUp) return false;
      continue;
    }
    // Answer 1 is Retry; any other answer ends with false.
    if (gui::messageBox("Unknown error encountered!", {}, {"Retry", "Quit"}) != 1) return false;
  }
}

void TEST_setOpenAttemptHook(std::function<void(int)> hook) { tAttemptHook = std::move(hook); }

void registerKovRoutines() {
  rt::registerRoutine("kov_OpenDBF", [](rt::Args& a) {
    // The registered routine passes arguments 0 to 5 in the C++ parameter order and wraps the
    // result as a logical Value.
    return rt::Value(kov_OpenDBF(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3),
                                 rt::arg(a, 4), rt::arg(a, 5)));
  });
  registerLockRoutines();
}

}  // namespace tables
