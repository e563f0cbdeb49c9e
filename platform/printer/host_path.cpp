/*
 * Turns a path given to the print layer into a host file path, checking either that the file
 * exists or that its directory does. A path starting with "/" is checked directly on the host file
 * system; any other is resolved by the process's FileSystem. Each resolver error kind is mapped to
 * a matching Status category.
 */
#include "printer/host_path.h"

#include <string>
#include <system_error>

#include "files/file_system.h"

namespace printer {

dbe::Result<std::filesystem::path> hostPath(std::string_view path, bool mustExist) {
  const std::string name(path);
  if (name.empty()) return dbe::Status::invalidArgument("no file name was given");
  // Any error while checking, and not only absence, reads as not found, because the checks take an
  // error_code and just return false.
  if (name.front() == '/') {
    std::filesystem::path p(name);
    std::error_code ec;
    if (mustExist) {
      if (!std::filesystem::is_regular_file(p, ec))
        return dbe::Status::notFound(name, "file not found");
    } else if (!std::filesystem::is_directory(p.parent_path(), ec)) {
      return dbe::Status::notFound(name, "directory not found");
    }
    return p;
  }
  // The error's own path is reported when it has one; otherwise the name is reported as the caller
  // gave it.
  auto r = files::FileSystem::process().resolve(
      name, mustExist ? files::Need::kExisting : files::Need::kMayNotExist);
  if (!r.isOk()) {
    const files::Error& e = r.error();
    switch (e.kind) {
      case files::Error::Kind::kNotFound:
        return dbe::Status::notFound(e.path.empty() ? name : e.path, e.message);
      case files::Error::Kind::kInvalidPath:
      case files::Error::Kind::kNotMapped:
      case files::Error::Kind::kAmbiguous:
      case files::Error::Kind::kConfig:
        return dbe::Status::invalidArgument(e.message, e.path.empty() ? name : e.path);
      default:
        return dbe::Status::ioError(e.path.empty() ? name : e.path, "open", e.osError, e.message);
    }
  }
  // Rejected even when mustExist is false, so a name can never open a directory as a file.
  if (r.value().isDirectory) return dbe::Status::invalidArgument("is a directory", name);
  return r.value().host;
}

}  // namespace printer
