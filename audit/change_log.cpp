/*
 * Writes and shows the change log. Uplog turns one edit into a comment text, opens tavolog in the
 * lowest free work area, appends a locked blank record, and fills in the code, key, date, time,
 * user and comment before closing that area again. Viewlogs opens the same table in work area 98
 * under the tavolog or longkey tag, scopes it to one log type plus key, and runs a browse whose
 * columns read that area until Exit. registerAuditRoutines exposes both, with Specpass, to the
 * runtime by name.
 */
#include "change_log.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "dbe/area/work_area.h"
#include "gui/control.h"
#include "gui/dialog_run.h"
#include "password_prompt.h"
#include "runtime/clock.h"
#include "runtime/dates.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "settings/colour_text.h"
#include "tables/area_browse.h"
#include "tables/field_access.h"
#include "tables/open_table.h"
#include "tables/record_lock.h"
#include "tables/tag_order.h"

namespace audit {

namespace {

using rt::Value;

// The viewer's work area: out of the way of the areas the suite's programs number themselves.
constexpr int kViewerArea = 98;

// Strips spaces only, not tabs. An empty or all-space text gives an empty string, which Uplog
// treats as a blank field name or a missing old value.
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string trimRight(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Case-sensitive prefix test: "ADDRESS" begins with "ADD", while "add" does not.
bool beginsWith(std::string_view text, std::string_view prefix) {
  return rt::textEqualsNonExact(text, prefix);
}

// Log types whose key is stored in filekey2.
bool longKeyType(std::string_view type) {
  // Being a prefix test, it counts "ACCT" as long, but not the lowercase "j".
  return beginsWith(type, "J") || beginsWith(type, "A") || beginsWith(type, "C");
}

// A number in its shortest form: no needless decimals, no exponent.
std::string numberText(double n) {
  // NaN is the only value unequal to itself, which sets it apart from the two infinities.
  if (!std::isfinite(n)) return n != n ? "NaN" : (n > 0 ? "Inf" : "-Inf");
  char buf[400];
  // Fixed format without a precision gives the shortest text that reads back to the same double,
  // so 12.5 becomes "12.5" and 100 becomes "100"; "*" marks a conversion that reported an error.
  const auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("*");
}

// The old or new value of a change as the comment shows it.
std::string valueText(const Value& v, std::string_view ftype) {
  if (ftype == "D") return rt::dateToText(v.date());
  if (ftype == "N") return trim(numberText(v.number()));
  // Any value that is not true reads as False, including an empty value and the text "T".
  if (ftype == "L") return v.isTrue() ? "True" : "False";
  return trim(v.text());
}

enum class EntryKind { kAdded, kDeleted, kChanged };

}  // namespace

void Uplog(const Value& logtype, const Value& logid, const Value& logfield, const Value& logftype,
           const Value& logfrom, const Value& logto) {
  const std::string type = logtype.text();
  const std::string field = logfield.text();
  EntryKind kind = EntryKind::kChanged;
  // Only the exact text "ADD" marks an added record; "ADDRESS" passes the prefix test, but its
  // length of 7 makes it a changed field. Any name starting with "DELETE", such as "DELETED BY",
  // marks a deletion.
  if (beginsWith(field, "ADD") && field.size() == 3) {
    kind = EntryKind::kAdded;
  } else if (beginsWith(field, "DELETE")) {
    kind = EntryKind::kDeleted;
  }

  std::string comment;
  switch (kind) {
    case EntryKind::kAdded:
      comment = "Added Record";
      break;
    case EntryKind::kDeleted:
      comment = "Deleted Record";
      break;
    case EntryKind::kChanged: {
      // A blank or all-space field name ends the call here, before the table is opened, so nothing
      // is written.
      if (trim(field).empty()) return;
      const std::string ftype = rt::guarded(logftype, Value("")).text();
      // Both values are formatted before the log is opened, so a value of another kind than the
      // letter says fails before any record exists.
      const std::string lfrom = valueText(logfrom, ftype);
      const std::string lto = valueText(logto, ftype);
      // An old value that trims to empty drops the "from" part: "     " to "SMITH TRUCKING" reads
      // "Changed NAME to SMITH TRUCKING", while a number 0 still shows as "from 0".
      comment = lfrom.empty() ? "Changed " + trim(field) + " to " + lto
                              : "Changed " + trim(field) + " from " + lfrom + " to " + lto;
      break;
    }
  }
  // The settlement of a log type E entry is read before anything is appended, so that a missing
  // `stdeduct` stops the entry before it exists rather than leaving it half filled.
  std::string settlement;
  if (beginsWith(type, "E")) {
    // Both settlement fields are taken as stored, padded to their widths, for example "(AB
    // /REF->R2      )".
    settlement = " (" + tables::aliasField("stdeduct", "sdtrancd").text() + "/REF->" +
                 tables::aliasField("stdeduct", "sdref").text() + ")";
  }

  // The lowest free area is used rather than the selected one, so the caller's open tables stay
  // where they are.
  dbe::workspace::select(dbe::workspace::lowestFreeArea());
  tables::openTable("tavolog", {}, 0);
  // The index is attached only when its file exists, so a log without an index still receives
  // entries.
  if (tables::fileExists("tavolog.CDX")) tables::addIndex("tavolog.CDX");
  dbe::WorkArea& log = tables::openArea();
  // The new record comes locked: nobody else writes it while it is filled.
  if (dbe::Status s = log.appendBlank(); !s.isOk()) tables::raiseTableError(s, "append");
  tables::putField("filecode", logtype);
  // The key field is chosen from the code as read back from the record; a non-text code sends the
  // key to filekey.
  const Value code = tables::fieldValue("filecode");
  tables::putField(code.isText() && longKeyType(code.text()) ? "filekey2" : "filekey", logid);
  tables::putField("filedate", rt::today());
  const std::string time = rt::timeText();  // HH:MM:SS
  // Turns "14:05:33" into "1405"; the seconds are dropped.
  tables::putField("filetime", time.substr(0, 2) + time.substr(3, 2));
  tables::putField("fileuser", rt::var("kovuser"));
  tables::putField("fileupdate", comment);
  if (!settlement.empty()) {
    // The stored comment comes back padded to the field width, so it is trimmed before the
    // settlement is appended.
    tables::putField("fileupdate", trim(tables::fieldValue("fileupdate").text()) + settlement);
  }
  tables::KOVUNLCK();
  if (dbe::Status s = dbe::workspace::closeArea(); !s.isOk()) tables::raiseTableError(s, "close");
}

void Viewlogs(const Value& logtype, const Value& logid) {
  rt::PrivateFrame frame;
  gui::GetList getList;
  // Declared in this call's private frame, so the tooltip callable can read it through rt::var
  // while the dialog runs.
  frame.declare("ldatatooltips", true);

  dbe::workspace::select(kViewerArea);
  tables::openTable("tavolog", {}, 0);
  // Unlike in Uplog, the index is added without a check; the scope below relies on its tags.
  tables::addIndex("tavolog.CDX");
  tables::SetTagOrder("tavolog", "tavolog.CDX");
  const std::string type = logtype.text();
  const std::string id = logid.text();
  if (longKeyType(type)) {
    // For long-key types the "longkey" tag is taken from the index file named after the table's
    // alias in upper case, so the scope matches against filekey2.
    tables::SetTagOrder("longkey", upper(tables::openArea().alias()) + ".CDX");
  }
  dbe::WorkArea& log = tables::openArea();
  // The scope value is the log type followed directly by the key, so the key must be padded to its
  // field's full width, as in "V" + "K1" plus eight spaces.
  if (dbe::Status s = log.setScope(Value(type + id), Value(type + id)); !s.isOk()) {
    tables::raiseTableError(s, "scope");
  }
  if (dbe::Status s = log.goTop(); !s.isOk()) tables::raiseTableError(s, "goTop");

  // A column reads its field; given a value, it writes the field only when the value differs.
  auto column = [](std::string header, double width, std::string fieldName) {
    gui::BrowseColumn c;
    c.header = std::move(header);
    c.width = width;
    // The cell returns the value read before any write, so a caller that passes a new value still
    // gets the old one back.
    c.cell = Value::callable([fieldName](rt::Args& a) {
      const Value stored = tables::fieldValue(fieldName, kViewerArea);
      if (!a.empty() && !rt::valuesEqual(a[0], stored, /*exact=*/true)) {
        tables::putField(fieldName, a[0], kViewerArea);
      }
      return stored;
    });
    return c;
  };
  std::vector<gui::BrowseColumn> columns = {column("Date", 9, "filedate"),
                                            column("Time", 4, "filetime"),
                                            column("User", 7, "fileuser"),
                                            column("Comments", 40, "fileupdate")};
  // The whole comment, for a comment wider than its column.
  columns[3].toolTip = Value::callable([](rt::Args&) {
    if (!rt::var("ldatatooltips").isTrue()) return Value("");
    // Trailing padding is cut, so the tooltip shows only the comment text.
    return Value(trimRight(tables::fieldValue("fileupdate", kViewerArea).text()));
  });
  gui::Control& browse =
      getList.addBrowse({1, 0}, {80, 10}, std::make_shared<tables::AreaBrowse>(kViewerArea),
                        std::move(columns));
  browse.withId("oBrowse");
  browse.presentation = rt::var("aPres");
  getList.addText({13, 21}, "Hover Comments to View All", {40, 0}).withFont("9.Arial Bold");
  // Exit posts a confirm event, which ends the readGui call below.
  getList.addPushButton({13, 1}, {9, 1.2}, "Exit", gui::action([] {
    gui::readGuiEvent(gui::kEventConfirm);
  }));

  gui::ReadGuiOptions options;
  options.title = "Log History - " + id;
  options.colours = settings::colourList(rt::var("QQFOUR").text());
  options.buttons = gui::kButtonsNone;
  gui::readGui(getList, options);
  getList.clear();

  // Area 98 is selected again before closing, so the close reaches the viewer's area whichever
  // area is selected when readGui returns.
  dbe::workspace::select(kViewerArea);
  if (dbe::Status s = dbe::workspace::closeArea(); !s.isOk()) tables::raiseTableError(s, "close");
}

void registerAuditRoutines() {
  tables::registerTableRoutines();  // SetTagOrder and the alert it calls by name
  // Each routine reads its arguments by position and returns an empty value.
  rt::registerRoutine("Uplog", [](rt::Args& a) {
    Uplog(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4),
          rt::arg(a, 5));
    return Value();
  });
  rt::registerRoutine("Viewlogs", [](rt::Args& a) {
    Viewlogs(rt::arg(a, 0), rt::arg(a, 1));
    return Value();
  });
  registerPasswordRoutines();
}

}  // namespace audit
