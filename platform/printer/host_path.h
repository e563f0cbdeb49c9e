// The host file behind a Windows path of the system, for the print layer's files.
//
// Thread safety: any thread (the process's FileSystem guards its settings).
#pragma once

#include <filesystem>
#include <string_view>

#include "dbe/io/status.h"

namespace printer {

// A path beginning with "/" is taken as a host path; anything else is resolved through the
// process's FileSystem. With mustExist the file must be there; otherwise its directory must.
// Fails with the reason, naming the path as given.
dbe::Result<std::filesystem::path> hostPath(std::string_view path, bool mustExist);

}  // namespace printer
