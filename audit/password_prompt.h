// Specpass: the password prompt that guards a protected action of the suite.
//
// The password is the field `password` of the record on which the caller's table open under the
// alias `security` stands. The prompt is a small box with one entry field ("Password ", typed
// characters hidden) and OK/Cancel, in the window colours of colour set 2 (`QQTWO`). The entry
// is accepted only when it is exactly the stored password, case-sensitive, with blanks around
// either one ignored; a stored password of blanks accepts any entry, an empty one included. A
// rejected entry shows "Not a Valid Password" and keeps the box open, as often as the user tries.
//
// Thread safety: the calling thread's work areas and private variables; the box blocks the
// calling thread.
#pragma once

#include <string_view>

#include "runtime/value.h"

namespace audit {

// Whether `typed` opens the action protected by `stored`.
bool passwordAccepted(std::string_view typed, std::string_view stored);

// Shows the prompt; true when the user confirmed an accepted password (and then `pwok`, whose
// incoming value is not used, is set to true), false when the user cancelled. No `security`
// alias or no `QQTWO` is the caller's runtime error.
bool Specpass(rt::Value& pwok);

// Registers Specpass by name (its argument is set as by reference). Idempotent.
void registerPasswordRoutines();

}  // namespace audit
