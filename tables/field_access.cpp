/*
 * Reads and writes fields of a work area's current record by name. Every access first resolves the
 * area through openArea, then the field's position through fieldPosOrRaise. A missing alias, empty
 * area or unknown field raises a BASE runtime error whose message gives the name in upper case. A
 * failed read or write goes through raiseTableError instead.
 */
#include "field_access.h"

#include <cctype>
#include <string>

#include "files/file_system.h"
#include "open_table.h"
#include "runtime/error.h"

namespace tables {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// rt::raiseError is relied on not to return, since the function is marked noreturn. The error goes
// to the handler in force.
[[noreturn]] void raiseBase(int genCode, std::string_view operation, std::string filename,
                            std::string description) {
  rt::Error e;
  e.genCode = genCode;
  e.subsystem = "BASE";
  e.operation = std::string(operation);
  e.filename = std::move(filename);
  e.description = std::move(description);
  rt::raiseError(e);
}

// fieldPos answers 0 for an unknown name. The error's operation is the name as given, its filename
// is the table's display path, and its text is, for example, "Field does not exist: SDREF".
int fieldPosOrRaise(dbe::WorkArea& a, std::string_view name) {
  const int pos = a.fieldPos(std::string(name));
  if (pos == 0) {
    raiseBase(rt::kErrNoVar, name, files::FileSystem::process().displayPath(a.path()),
              "Field does not exist: " + upper(name));
  }
  return pos;
}

}  // namespace

int areaOfAliasOrRaise(std::string_view alias) {
  const int n = dbe::workspace::areaOfAlias(std::string(alias));
  if (n == 0) raiseBase(rt::kErrNoTable, alias, {}, "Alias does not exist: " + upper(alias));
  return n;
}

dbe::WorkArea& openArea(int area) {
  dbe::WorkArea* a = dbe::workspace::area(area);
  if (a == nullptr) {
    // Area 0 stands for the selected area, so the message names that area's number instead of 0.
    const int n = area == 0 ? dbe::workspace::selected() : area;
    raiseBase(rt::kErrNoTable, "field access", {},
              "Work area not in use: " + std::to_string(n));
  }
  return *a;
}

rt::Value fieldValue(std::string_view name, int area) {
  dbe::WorkArea& a = openArea(area);
  auto v = a.fieldGet(fieldPosOrRaise(a, name));
  // A failed read is raised as the table's error, with "fieldGet" as its operation.
  if (!v.isOk()) raiseTableError(v.status(), "fieldGet");
  return v.value();
}

rt::Value aliasField(std::string_view alias, std::string_view name) {
  // The alias is resolved first, so a missing alias raises before any field is looked up.
  return fieldValue(name, areaOfAliasOrRaise(alias));
}

void putField(std::string_view name, const rt::Value& value, int area) {
  dbe::WorkArea& a = openArea(area);
  if (dbe::Status s = a.fieldPut(fieldPosOrRaise(a, name), value); !s.isOk()) {
    raiseTableError(s, "fieldPut");
  }
}

}  // namespace tables
