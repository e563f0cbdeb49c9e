// Expected-output files of the Vendor list tests (testdata/NAME.txt), compared byte for byte.
// With the environment variable VENDORPO_UPDATE_FIXTURES set, a comparison writes the file
// instead (to renew the expected output after a deliberate change of the layout; review the
// difference before keeping it).
//
// Test-only.
#pragma once

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace vendorpo {

inline std::string fixturePath(const std::string& name) {
  return std::string(VENDORPO_TESTDATA) + "/" + name + ".txt";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shows where two texts first differ, line by line.
inline std::string firstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
    if (ea && eb) return "texts are equal";
    if (ea || eb || la != lb) {
      return "line " + std::to_string(line) + ":\n  expected [" + (ea ? "<end>" : la) +
             "]\n  actual   [" + (eb ? "<end>" : lb) + "]";
    }
  }
}

inline void expectFixture(const std::string& name, const std::string& actual) {
  const std::string path = fixturePath(name);
  if (std::getenv("VENDORPO_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::string want = readFile(path);
  ASSERT_FALSE(want.empty()) << "no expected output " << path;
  EXPECT_TRUE(want == actual) << name << ": " << firstDifference(want, actual);
}

}  // namespace vendorpo
