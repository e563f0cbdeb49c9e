#include "email_settings.h"

#include <algorithm>
#include <cmath>

#include "runtime/error.h"
#include "tables/open_table.h"

namespace mail {

namespace {

// Puts the work area selected on entry back on every way out, and closes the EMAILINI area
// when an error leaves it open.
class AreaRestore {
 public:
  AreaRestore() : saved_(dbe::workspace::selected()) {}
  ~AreaRestore() {
    if (open_ != 0) (void)dbe::workspace::closeArea(open_);
    dbe::workspace::select(saved_);
  }
  AreaRestore(const AreaRestore&) = delete;
  AreaRestore& operator=(const AreaRestore&) = delete;

  void opened(int area) { open_ = area; }
  // Closes the area now, reporting a failed close as the runtime's error.
  void close() {
    const int area = open_;
    open_ = 0;
    const dbe::Status s = dbe::workspace::closeArea(area);
    if (!s) tables::raiseTableError(s, "close", kEmailTable);
  }

 private:
  int saved_;
  int open_ = 0;
};

bool isSpace(char c) { return c == ' '; }

}  // namespace

std::string rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && isSpace(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string ltrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string trim(std::string_view s) { return ltrim(rtrim(s)); }

bool isBlank(std::string_view s) { return rtrim(s).empty(); }

rt::Value fieldByName(dbe::WorkArea& area, std::string_view name) {
  const int pos = area.fieldPos(std::string(name));
  if (pos == 0) {
    rt::Error e;
    e.genCode = rt::kErrArgument;
    e.subsystem = "DBFCDX";
    e.operation = "fieldGet";
    e.filename = area.alias();
    e.description = "Field does not exist: " + std::string(name);
    rt::raiseError(e);
  }
  dbe::Result<rt::Value> v = area.fieldGet(pos);
  if (!v) tables::raiseTableError(v.status(), "fieldGet", area.alias());
  return *v;
}

void putFieldByName(dbe::WorkArea& area, std::string_view name, const rt::Value& value) {
  const int pos = area.fieldPos(std::string(name));
  if (pos == 0) {
    rt::Error e;
    e.genCode = rt::kErrArgument;
    e.subsystem = "DBFCDX";
    e.operation = "fieldPut";
    e.filename = area.alias();
    e.description = "Field does not exist: " + std::string(name);
    rt::raiseError(e);
  }
  const dbe::Status s = area.fieldPut(pos, value);
  if (!s) tables::raiseTableError(s, "fieldPut", area.alias());
}

int openEmailTable() {
  (void)tables::openTable(kEmailTable, dbe::OpenOptions{}, /*area=*/-1);
  const int number = dbe::workspace::selected();
  if (tables::fileExists(kEmailIndex)) {
    try {
      tables::addIndex(kEmailIndex);
    } catch (...) {
      (void)dbe::workspace::closeArea(number);
      throw;
    }
  }
  return number;
}

EmailSettings readEmailSettings() {
  AreaRestore restore;
  int number = dbe::workspace::areaOfAlias(kEmailAlias);
  if (number == 0) {
    number = openEmailTable();
  } else {
    dbe::workspace::select(number);
  }
  restore.opened(number);
  dbe::WorkArea* area = dbe::workspace::area(number);

  const auto text = [&](std::string_view field) {
    const rt::Value v = fieldByName(*area, field);
    return v.isText() ? v.text() : std::string();
  };
  EmailSettings s;
  s.secure = fieldByName(*area, "emailsec").isTrue();
  s.server = text("emailserv");
  s.sender = text("emailsend");
  s.user = text("emailuser");
  s.password = text("emailpass");
  const rt::Value port = fieldByName(*area, "emailport");
  // The port goes to the engine as it is (the engine refuses one it cannot use); only a value
  // that does not fit its 32-bit parameter is cut to the nearest that does.
  if (port.isNumber() && !std::isnan(port.number())) {
    s.port = static_cast<std::int32_t>(std::clamp(port.number(), -2147483648.0, 2147483647.0));
  }
  s.replyTo = text("emailreply");
  restore.close();
  return s;
}

}  // namespace mail
