#include "area_browse.h"

#include "dbe/area/work_area.h"
#include "open_table.h"

namespace tables {

namespace {

void check(const dbe::Status& s, const char* operation) {
  if (!s.isOk()) raiseTableError(s, operation);
}

}  // namespace

bool AreaBrowse::goTop() {
  dbe::WorkArea* a = dbe::workspace::area(area_);
  if (a == nullptr) return false;
  check(a->goTop(), "goTop");
  return !a->eof();
}

long AreaBrowse::skip(long n) {
  dbe::WorkArea* a = dbe::workspace::area(area_);
  if (a == nullptr || a->eof()) return 0;
  long moved = 0;
  // One record at a time, so that the pointer never stays past the last row or before the first.
  while (moved != n) {
    const long step = n > 0 ? 1 : -1;
    check(a->skip(step), "skip");
    if (step > 0 && a->eof()) {
      check(a->skip(-1), "skip");
      break;
    }
    if (step < 0 && a->bof()) break;
    moved += step;
  }
  return moved;
}

}  // namespace tables
