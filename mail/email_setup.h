// EmailSetup: the dialog "E-Mail Setup", in which a user views and changes the default mail
// settings of the settings file EMAIL.INI: section "SENDMAIL", keys "SMTPServer", "Recipient",
// "Sender", "UserName" and "Password" (buffers of 100, 100, 100, 30 and 30 characters).
//
// The file is the bare name "EMAIL.INI", so it lives in the current directory (of the current
// drive, platform/files). It is read once when the dialog opens (a missing file or section, or a
// missing key, leaves the field blank; keys and sections are found without regard to case) and
// written once when the dialog closes with OK (the file and section are created as needed, the
// other lines of the file kept; the password is stored as typed: the settings file is where the
// site keeps it). Cancel writes nothing. INI conventions are those of gui/ini_file.h.
//
// A file that exists but cannot be read, and a file that cannot be written, are reported in an
// alert naming the file; the dialog still opens (blank) after a failed read, and a failed write
// leaves the old file as it was.
//
// Also registered by name ("EmailSetup", no arguments) through registerMailRoutines().
//
// Thread safety: runs on the calling thread; the file is replaced whole, never half-written.
#pragma once

namespace mail {

inline constexpr const char* kEmailIniFile = "EMAIL.INI";
inline constexpr const char* kEmailIniSection = "SENDMAIL";

void EmailSetup();

}  // namespace mail
