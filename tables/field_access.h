// Fields of the current record by name, as the system's procedures read and assign them
// ("MSTRCTRL->PAYROLL", "stdeduct->sdref", "REPLACE filecode WITH logtype").
//
// A missing field, an alias that no work area carries or an empty work area is the runtime's
// error, raised to the error handler in force (for the default processing: the program ends
// with a message naming the field and the table), as a missing variable would be. A failed read
// or write of the table is raised as the table's error (open_table.h).
//
// Thread safety: the calling thread's work areas only.
#pragma once

#include <string_view>

#include "dbe/area/work_area.h"
#include "runtime/value.h"

namespace tables {

// The work area that carries `alias` (no case); raises "Alias does not exist" when none does.
int areaOfAliasOrRaise(std::string_view alias);

// The table open in work area `area` (0: the selected one); raises when the area is empty.
dbe::WorkArea& openArea(int area = 0);

// The value of field `name` of the current record of `area` (0: the selected one).
rt::Value fieldValue(std::string_view name, int area = 0);
// The value of field `name` of the current record of the area that carries `alias`.
rt::Value aliasField(std::string_view alias, std::string_view name);

// Assigns field `name` of the current record of `area` (0: the selected one). A text longer
// than the field is cut to its width, as the table engine stores it.
void putField(std::string_view name, const rt::Value& value, int area = 0);

}  // namespace tables
