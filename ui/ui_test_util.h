// Test helpers of the dialog helpers: a scripted-backend fixture with drive C: on a fresh
// temporary directory, and small programs made there at run time.
//
// Test-only. Thread safety: none.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "files/file_system.h"
#include "files/temp_tree.h"
#include "gui/gui_test_util.h"

namespace ui::test {

namespace fs = std::filesystem;

// Drive C: on a fresh temporary directory; the previous mapping comes back afterwards.
class DriveTest : public gui::ScriptedTest {
 protected:
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    files::FileSystem& f = files::FileSystem::process();
    savedMounts_ = f.mounts();
    savedDrive_ = f.currentDrive();
    ASSERT_TRUE(f.mapDrive('C', tree_.root()).isOk());
    ASSERT_TRUE(f.setCurrentDrive('C').isOk());
    ASSERT_TRUE(f.changeDirectory("C:\\").isOk());
  }
  void TearDown() override {
    files::FileSystem& f = files::FileSystem::process();
    f.setMounts(savedMounts_);
    (void)f.setCurrentDrive(savedDrive_);
    gui::ScriptedTest::TearDown();
  }

  // A program `dir`/`name` under the drive root that appends its arguments to ran.txt
  // beside itself and ends with `exitCode`.
  fs::path program(const std::string& dir, const std::string& name, int exitCode = 0) {
    const fs::path d = tree_.root() / dir;
    fs::create_directories(d);
    const fs::path p = d / name;
    std::ofstream(p) << "#!/bin/sh\necho \"$#:$*\" >> \"$(dirname \"$0\")/ran.txt\"\nexit "
                     << exitCode << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  static std::string ranLog(const fs::path& p) {
    std::ifstream in(p.parent_path() / "ran.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  files::TempTree tree_;

 private:
  files::MountTable savedMounts_;
  char savedDrive_ = 'C';
};

}  // namespace ui::test
