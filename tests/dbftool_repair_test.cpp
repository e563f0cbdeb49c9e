// What `dbftool check` says of a damaged table, and that `dbftool reindex` mends it: each case
// damages a small table the way a station that died in the middle of its work (or a bad copy)
// leaves it, and checks the message, the repair and that every record is still there.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vendorlist::testing::ProcessResult;
using vendorlist::testing::runProcess;

void patch(const fs::path& file, std::streamoff offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void append(const fs::path& file, const std::string& bytes) {
  std::ofstream f(file, std::ios::app | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
  const char* name;
  void (*apply)(const fs::path& dbf, const fs::path& cdx);
  const char* checkSays;    // a part of what check prints before the repair
  const char* reindexSays;  // a part of what reindex prints ("" when it prints nothing)
};

const Damage kDamages[] = {
    {"FreeListIntoTheTagDirectory",
     [](const fs::path&, const fs::path& cdx) {
       patch(cdx, 4, std::string("\x00\x04\x00\x00", 4));
     },
     "free list: page at 0x400 is also used by the tag directory", ""},
    {"UncountedRecordAfterTheLast",  // an append whose header update never happened
     [](const fs::path& dbf, const fs::path&) {
       const auto size = fs::file_size(dbf);
       fs::resize_file(dbf, size - 1);  // the end mark goes; a whole record follows
       append(dbf, " " + std::string("delta").append(15, ' ') + "    4\x1a");
     },
     "record(s) after the last one the header counts", "cut 1 record(s)"},
    {"KeysOfAnotherTable",  // the tag's keys no longer match the records
     [](const fs::path& dbf, const fs::path&) {
       // Record 2's name changes behind the index's back ("beta" becomes "zeta").
       std::ifstream in(dbf, std::ios::binary);
       std::string head(12, '\0');
       in.read(head.data(), 12);
       const int headerLength =
           static_cast<unsigned char>(head[8]) | static_cast<unsigned char>(head[9]) << 8;
       const int recordLength =
           static_cast<unsigned char>(head[10]) | static_cast<unsigned char>(head[11]) << 8;
       patch(dbf, headerLength + recordLength + 1, "zeta");
     },
     "is missing", ""},
};

class DbftoolRepairTest : public ::testing::TestWithParam<Damage> {
 protected:
  ProcessResult dbftool(std::vector<std::string> args) {
    args.insert(args.begin(), DBFTOOL);
    return runProcess(args);
  }
  vendorlist::testing::TempDir dir_;
};

TEST_P(DbftoolRepairTest, CheckNamesTheFaultAndReindexMendsIt) {
  const fs::path table = dir_.path() / "V";
  ASSERT_EQ(dbftool({"create", table.string(), "--fields", "NAME C 20, QTY N 5 0"}).exitCode, 0);
  {
    std::ofstream csv(dir_.path() / "v.csv");
    csv << "NAME,QTY\nalpha,1\nbeta,2\ngamma,3\n";
  }
  ASSERT_EQ(dbftool({"import", table.string(), (dir_.path() / "v.csv").string()}).exitCode, 0);
  ASSERT_EQ(dbftool({"index", table.string(), "--tag", "NAME", "--on", "UPPER(NAME)"}).exitCode, 0);
  ASSERT_EQ(
      dbftool({"index", table.string(), "--tag", "QTY", "--on", "QTY", "--descending"}).exitCode,
      0);
  ASSERT_EQ(dbftool({"check", table.string()}).output, "ok\n");

  GetParam().apply(dir_.path() / "V.dbf", dir_.path() / "V.cdx");
  const ProcessResult before = dbftool({"check", table.string()});
  EXPECT_EQ(before.exitCode, 1);
  EXPECT_NE(before.output.find(GetParam().checkSays), std::string::npos) << before.output;

  const ProcessResult reindex = dbftool({"reindex", table.string()});
  ASSERT_EQ(reindex.exitCode, 0) << reindex.output;
  EXPECT_NE(reindex.output.find(GetParam().reindexSays), std::string::npos) << reindex.output;
  const ProcessResult after = dbftool({"check", table.string()});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.output, "ok\n");
  // The three counted records are there, in both tags' orders.
  const std::string name = dbftool({"dump", table.string(), "--tag", "NAME"}).output;
  const std::string qty = dbftool({"dump", table.string(), "--tag", "QTY"}).output;
  const bool zeta = std::string(GetParam().name) == "KeysOfAnotherTable";
  EXPECT_EQ(name, zeta ? "1\t \talpha\t1\n3\t \tgamma\t3\n2\t \tzeta\t2\n"
                       : "1\t \talpha\t1\n2\t \tbeta\t2\n3\t \tgamma\t3\n");
  EXPECT_EQ(qty, zeta ? "3\t \tgamma\t3\n2\t \tzeta\t2\n1\t \talpha\t1\n"
                      : "3\t \tgamma\t3\n2\t \tbeta\t2\n1\t \talpha\t1\n");
}

INSTANTIATE_TEST_SUITE_P(Damages, DbftoolRepairTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& p) { return p.param.name; });

}  // namespace
