// Small helpers of the cross-module tests: a temporary directory and running a program.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dbe/dbf/test_util.h"

extern char** environ;

namespace vendorlist::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
using TempDir = dbe::dbf::testing::TempDir;

struct ProcessResult {
  int exitCode = -1;   // -1: it did not start or did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program (argv[0] is its path) and waits for it.
inline ProcessResult runProcess(const std::vector<std::string>& args) {
  ProcessResult r;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    r.output = "cannot start " + args[0];
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

}  // namespace vendorlist::testing
