// AreaBrowse: the rows of a browse taken from a work area, in its controlling order, within its
// scope and filter, deleted records hidden as the thread's setting says.
//
// The dialog run asks for rows on the dialog's thread, which is the thread whose work area is
// browsed, so the source moves the area's record pointer directly: after a page of rows, the
// area stands on the last row fetched. A failed move of the table is raised to the error handler
// in force (the dialog then ends with that error).
//
// Thread safety: the thread that owns the work area only.
#pragma once

#include "gui/control.h"

namespace tables {

class AreaBrowse : public gui::BrowseSource {
 public:
  // `area`: the work area's number (it may hold no table yet; an empty area has no rows).
  explicit AreaBrowse(int area) : area_(area) {}

  bool goTop() override;
  long skip(long n) override;

 private:
  int area_;
};

}  // namespace tables
