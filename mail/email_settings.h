// The EMAILINI settings record: the site's mail settings in the first record of the table
// "emailini" (EMAILINI.DBF, with an optional compound index emailini.CDX whose tags are never
// used), and the small text helpers the mail module shares.
//
// Fields: emailserv (C, SMTP server), emailsend (C, sender address), emailuser (C, login user),
// emailpass (C, login password), emailport (N, SMTP port; 0 keeps the engine's default),
// emailsec (L, connect the secure way), emailreply (C, reply-to; may be blank), emailrec (C,
// written by the settings editor, never read when sending).
//
// Thread safety: acts on the calling thread's work areas only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbe/area/work_area.h"

namespace mail {

inline constexpr const char* kEmailTable = "emailini";
inline constexpr const char* kEmailAlias = "Emailini";
inline constexpr const char* kEmailIndex = "emailini.CDX";

struct EmailSettings {
  bool secure = false;
  std::string server;
  std::string sender;
  std::string user;
  std::string password;
  std::int32_t port = 0;
  std::string replyTo;
};

// Reads the current (first) record of EMAILINI, as the mail sender does: in a free work area,
// unless an area of this thread has the alias "Emailini" already, whose record is then read.
// The EMAILINI area is closed afterwards (also when it had been open before) and the work area
// selected on entry is selected again, on every way out. A table without records gives blank
// settings. A table that cannot be opened, or lacks one of the fields, raises the runtime's
// error to the handler in force.
EmailSettings readEmailSettings();

// Opens EMAILINI in the lowest free work area of this thread in the default sharing mode, adds
// emailini.CDX when that file exists, and returns the area (selected). Raises on failure.
int openEmailTable();

// The value of a field of the selected area by name; raises the runtime's error naming the
// table when there is no such field or the value cannot be read.
rt::Value fieldByName(dbe::WorkArea& area, std::string_view name);
// Assigns a field by name; raises as above, or when the engine refuses the write.
void putFieldByName(dbe::WorkArea& area, std::string_view name, const rt::Value& value);

// Blanks are spaces, as the runtime's trimming functions see them.
std::string trim(std::string_view s);
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
bool isBlank(std::string_view s);

}  // namespace mail
