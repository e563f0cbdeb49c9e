/*
 * Resolves a program name through the process file system and starts the host file directly with
 * posix_spawn, blocking until it ends. Failures before the spawn return with started false;
 * failures after it return with started true.
 */
#include "run_program.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "files/file_system.h"

extern char** environ;

namespace ui {

namespace {

// Splits at spaces only and drops empty pieces, so "/c  /q" gives {"/c", "/q"} and an all-blank
// text gives nothing.
std::vector<std::string> splitAtBlanks(std::string_view s) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) parts.emplace_back(s.substr(start, i - start));
  }
  return parts;
}

}  // namespace

RunResult runAndWait(std::string_view program, std::string_view parameters, bool /*hidden*/) {
  RunResult result;
  files::Result<files::Resolved> resolved = files::FileSystem::process().resolve(
      program, files::Need::kExisting, files::RelativeTo::kCurrentDirectory);
  if (!resolved) {
    result.problem = resolved.status().toString();
    return result;
  }
  if (resolved->isDirectory) {
    result.problem = resolved->windows + ": is a directory, not a program";
    return result;
  }

  std::vector<std::string> args = splitAtBlanks(parameters);
  args.insert(args.begin(), resolved->host.string());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must outlive the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error code rather than setting errno.
  const int rc = posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    result.problem = resolved->windows + ": cannot start: " + std::strerror(rc);
    return result;
  }
  result.started = true;
  int status = 0;
  // A signal that interrupts the wait (EINTR) just retries it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.problem = resolved->windows + ": cannot wait for it: " + std::strerror(errno);
      return result;
    }
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace ui
