// Running another program and waiting for it to end: the platform's shell-run operation, as the
// PDF driver prompt uses it for the driver's installer.
//
// The program is named by a Windows path ("\express\win2pdf\w2pdf_setup.exe": from the root of
// the current drive; a relative name is taken from the current directory), resolved to a host
// file like every other name (platform/files: drives, case-insensitive components). It is started
// directly (no shell) with the parameter text split at blanks into its arguments, and inherits
// the environment and the standard streams. The hidden-window flag asks for the program's window
// not to be shown; a host program here opens its windows itself, so the flag is recorded only.
//
// Thread safety: any thread; the calling thread blocks until the program has ended.
#pragma once

#include <string>
#include <string_view>

namespace ui {

struct RunResult {
  bool started = false;  // false: missing file, not a program, or the start was refused
  int exitCode = -1;     // the exit status; -1 when it did not end normally (a signal)
  std::string problem;   // why it did not start, naming the file
};

// Runs `program` with `parameters` and waits for it to end. Never throws.
RunResult runAndWait(std::string_view program, std::string_view parameters, bool hidden);

}  // namespace ui
