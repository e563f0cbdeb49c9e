/*
 * Tests runAndWait with shell-script programs made at run time on a temporary drive C:.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include "ui_test_util.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

class RunProgramTest : public test::DriveTest {};

TEST_F(RunProgramTest, RunsWithTheParametersAndWaitsForTheExitStatus) {
  const fs::path p = program("Tools", "Setup.EXE", 3);
  // The lower-case name still finds "Tools/Setup.EXE" because resolution ignores case. The double
  // blank collapses, so the script counts two arguments.
  const RunResult r = runAndWait("\\tools\\setup.exe", "/c  /q", true);
  EXPECT_TRUE(r.started) << r.problem;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(ranLog(p), "2:/c /q\n");  // finished before runAndWait returned
}

TEST_F(RunProgramTest, MissingProgramOrDirectoryDoesNotStart) {
  fs::create_directories(tree_.root() / "tools");
  const RunResult missing = runAndWait("\\tools\\nothing.exe", "", true);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.problem.find("nothing.exe"), std::string::npos) << missing.problem;
  // A directory resolves but is refused before any spawn.
  EXPECT_FALSE(runAndWait("\\tools", "", true).started);
}

}  // namespace
}  // namespace ui
