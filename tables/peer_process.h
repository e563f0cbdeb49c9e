// PeerProcess: a second process for tests of contention, standing in for another workstation.
//
// The peer is forked at construction and then runs its steps one at a time, each when the test
// asks (step()), answering with the step's result (0..255). Between steps it waits, holding what
// it opened or locked; when the PeerProcess is destroyed the peer ends, and its locks go with its
// file descriptions. A test forks its peer before it opens any table itself, so that the peer
// inherits no open file of the test; a peer works in work areas of its own (200 and up) and never
// touches an area it inherited.
//
// Test-only. Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace tables {

class PeerProcess {
 public:
  using Step = std::function<int()>;

  explicit PeerProcess(std::vector<Step> steps) {
    int toPeer[2];
    int fromPeer[2];
    EXPECT_EQ(::pipe(toPeer), 0);
    EXPECT_EQ(::pipe(fromPeer), 0);
    pid_ = ::fork();
    EXPECT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(toPeer[1]);
      ::close(fromPeer[0]);
      for (Step& s : steps) {
        char command = 0;
        if (::read(toPeer[0], &command, 1) != 1) ::_exit(0);
        const char result = static_cast<char>(s());
        if (::write(fromPeer[1], &result, 1) != 1) ::_exit(1);
      }
      char command = 0;
      while (::read(toPeer[0], &command, 1) == 1) {
      }
      ::_exit(0);
    }
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    toPeer_ = toPeer[1];
    fromPeer_ = fromPeer[0];
  }

  ~PeerProcess() { finish(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs the peer's next step and returns its result; -1 when the peer is gone.
  int step() {
    const char command = 's';
    if (::write(toPeer_, &command, 1) != 1) return -1;
    char result = 0;
    if (::read(fromPeer_, &result, 1) != 1) return -1;
    return static_cast<unsigned char>(result);
  }

  // Ends the peer (it lets go of everything) and waits for it.
  void finish() {
    if (pid_ <= 0) return;
    ::close(toPeer_);
    ::close(fromPeer_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
};

}  // namespace tables
