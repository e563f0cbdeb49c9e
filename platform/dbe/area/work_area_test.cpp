/*
 * Tests the work-area layer end to end against real files in a fresh temporary directory. A
 * fixture creates a vendor table, fills it through an exclusive open, can build two tags from the
 * finished rows, and closes it. Each test then reopens the table, mostly shared, and drives
 * navigation, seeks, scopes, filters, locks and writes through the WorkArea interface. The walk
 * helper turns the current order into a list of record numbers, and check() asks
 * TableArea::verifyIndexes for faults, so most assertions compare sequences or expect an empty
 * fault list. The last two tests check that keys written straight from field bytes equal the
 * evaluator's keys.
 */
#include "work_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "table_area.h"

namespace dbe {
namespace {

namespace fs = std::filesystem;

// A vendor-like table in a fresh temporary directory, with the two tags the report uses.
class WorkAreaTest : public ::testing::Test {
 protected:
  // The components are loaded and FOXCDX is built before every test, because an open with the
  // default driver needs the composite, and the component test below resets it.
  void SetUp() override {
    dbeLoad("FOXDBE", true);
    dbeLoad("CDXDBE", true);
    dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
    std::string tmpl = (fs::temp_directory_path() / "workarea-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The settings belong to the thread and outlive a test, so a hideDeleted left on by one test
    // would change the next one's walks.
    engineSettings() = EngineSettings{};
  }
  void TearDown() override {
    // The areas are closed before the directory is removed, so buffered records are written first
    // and a failed write fails the test.
    ASSERT_TRUE(workspace::closeAll().isOk());
    fs::remove_all(dir_);
  }

  fs::path table(const std::string& name = "APMSTRFL") { return dir_ / name; }

  void createVendors(const std::vector<std::pair<std::string, std::string>>& rows,
                     bool withTags = true) {
    // The last argument asks for an empty structural .cdx, so the tags created below go into it.
    ASSERT_TRUE(workspace::createTable(table(),
                                       {{"NUMBER", 'C', 5, 0},
                                        {"NAME", 'C', 20, 0},
                                        {"DEFACCOUNT", 'N', 6, 0},
                                        {"VENDINACT", 'L', 0, 0}},
                                       true)
                    .isOk());
    OpenOptions ex;
    ex.shared = false;
    // The table is opened exclusively, so the fills need no record locks.
    ASSERT_TRUE(workspace::use(table(), ex, 1).isOk());
    WorkArea* a = workspace::area();
    // Each appendBlank moves to a new record, and that move writes the previous record's buffered
    // fields; the last row is written by closeArea.
    for (const auto& [number, name] : rows) {
      ASSERT_TRUE(a->appendBlank().isOk());
      ASSERT_TRUE(a->fieldPut(1, rt::Value(number)).isOk());
      ASSERT_TRUE(a->fieldPut(2, rt::Value(name)).isOk());
    }
    // The tags are created after every row exists, so they are built from the table's records
    // rather than kept up row by row.
    if (withTags) {
      ASSERT_TRUE(a->createTag("NAMEORDR", "UPPER(NAME)", "", false, false).isOk());
      ASSERT_TRUE(a->createTag("APMSTRFL", "NUMBER", "", false, false).isOk());
    }
    ASSERT_TRUE(workspace::closeArea(1).isOk());
  }

  void openShared(int area = 1, const std::string& alias = "") {
    // Shared is left empty, so the thread default applies, which SetUp resets to shared; an empty
    // alias becomes the file name, APMSTRFL.
    OpenOptions o;
    o.alias = alias;
    Status s = workspace::use(table(), o, area);
    ASSERT_TRUE(s.isOk()) << s.toString();
  }

  // Record numbers visited from the top in the current order.
  std::vector<std::uint32_t> walk(WorkArea* a) {
    std::vector<std::uint32_t> seen;
    EXPECT_TRUE(a->goTop().isOk());
    while (!a->eof()) {
      seen.push_back(a->recNo());
      EXPECT_TRUE(a->skip(1).isOk());
      // The cap stops an order that loops from hanging the test.
      if (seen.size() > 100000) break;
    }
    return seen;
  }

  std::vector<std::string> check() {
    // verifyIndexes is not part of WorkArea, hence the cast; a failing call is itself added as a
    // fault, so an empty list means the call succeeded and found nothing.
    auto* a = dynamic_cast<TableArea*>(workspace::area());
    std::vector<std::string> faults;
    Status s = a->verifyIndexes(&faults);
    if (!s.isOk()) faults.push_back(s.toString());
    return faults;
  }

  fs::path dir_;
};

TEST_F(WorkAreaTest, OrdersDeletedRecordsAndFilter) {
  createVendors({{"00003", "charlie"}, {"00001", "Alpha"}, {"00002", "bravo"}, {"00004", "Delta"}});
  openShared();
  WorkArea* a = workspace::area();
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // The lower-case tag name still matches, and orderName gives the stored name.
  ASSERT_TRUE(a->setOrder("nameordr").isOk());
  EXPECT_EQ(a->orderName(), "NAMEORDR");
  // UPPER(NAME) orders without case: Alpha 2, bravo 3, charlie 1, Delta 4.
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1, 4}));
  ASSERT_TRUE(a->setOrder("APMSTRFL").isOk());
  // NUMBER order 00001, 00002, 00003, 00004 gives the same record numbers.
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1, 4}));

  // Delete record 3 (bravo, number 00002); with deleted records hidden it is skipped.
  ASSERT_TRUE(a->goTo(3).isOk());
  bool got = false;
  // In a shared open a write needs the record lock first.
  ASSERT_TRUE(a->lockRecord(&got).isOk());
  ASSERT_TRUE(got);
  ASSERT_TRUE(a->deleteRecord().isOk());
  ASSERT_TRUE(a->fieldPut(4, rt::Value(true)).isOk());
  ASSERT_TRUE(a->unlock().isOk());
  // Deleted records stay visible while hideDeleted is off.
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1, 4}));
  // The setting takes effect at the next walk, without setting the order again.
  engineSettings().hideDeleted = true;
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 4}));
  engineSettings().hideDeleted = false;

  // A nil callable makes the area compile the text; record 3 fails it because its VENDINACT was
  // set true above.
  ASSERT_TRUE(a->setFilter(rt::Value(), "vendinact<>.t.").isOk());
  EXPECT_EQ(a->filterText(), "vendinact<>.t.");
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 4}));
  a->clearFilter();
  EXPECT_TRUE(check().empty());
}

TEST_F(WorkAreaTest, SeekExactSoftPrefixAndScope) {
  createVendors({{"00010", "Smith"}, {"00020", "Smythe"}, {"00030", "Jones"}, {"00040", "Adams"}});
  openShared();
  WorkArea* a = workspace::area();
  ASSERT_TRUE(a->setOrder("NAMEORDR").isOk());
  struct Case {
    const char* key;
    bool soft;
    bool found;
    bool eof;
    std::uint32_t recno;
  };
  // In NAMEORDR the keys run ADAMS 4, JONES 3, SMITH 1, SMYTHE 2. SM and SMY match as prefixes, an
  // empty key matches the first entry, and a failed hard seek leaves EOF at record 5, the count
  // plus one. A soft B stops at JONES, record 3, and a soft ZZ has no greater key, so it reaches
  // EOF.
  constexpr Case cases[] = {
      {"SMITH", false, true, false, 1},  {"SM", false, true, false, 1},
      {"SMY", false, true, false, 2},    {"B", false, false, true, 5},
      {"B", true, false, false, 3},      {"ZZ", true, false, true, 5},
      {"", false, true, false, 4},
  };
  for (const auto& c : cases) {
    // The explicit soft flag overrides the thread's setting, which is off.
    ASSERT_TRUE(a->seek(rt::Value(c.key), c.soft).isOk()) << c.key;
    EXPECT_EQ(a->found(), c.found) << c.key;
    EXPECT_EQ(a->eof(), c.eof) << c.key;
    EXPECT_EQ(a->recNo(), c.recno) << c.key;
  }
  // The scope runs from J to SMITH, so only JONES 3 and SMITH 1 remain; SMYTHE sorts after the
  // bottom.
  ASSERT_TRUE(a->setScope(rt::Value("J"), rt::Value("SMITH")).isOk());
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{3, 1}));
  ASSERT_TRUE(a->goBottom().isOk());
  EXPECT_EQ(a->recNo(), 1u);
  EXPECT_FALSE(a->seek(rt::Value(5.0)).isOk());  // a number in a character tag
}

TEST_F(WorkAreaTest, KeyChangesKeepEveryTagRight) {
  std::vector<std::pair<std::string, std::string>> rows;
  // A fixed seed makes the run repeatable; numbers drawn below 300 for 600 rows give duplicate
  // NUMBER keys.
  std::mt19937 rng(7);
  for (int i = 0; i < 600; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%05d", static_cast<int>(rng() % 300));  // duplicates
    rows.push_back({num, "name" + std::to_string(rng() % 97)});
  }
  createVendors(rows);
  openShared();
  WorkArea* a = workspace::area();
  bool got = false;
  // One file lock covers every write of the loop in this shared open.
  ASSERT_TRUE(a->lockFile(&got).isOk());
  ASSERT_TRUE(got);
  // Renames change NAMEORDR keys, renumbers change APMSTRFL keys, deletes change neither, and
  // appends add records. Each goTo writes the record left behind, so keys are updated on every
  // move.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(a->goTo(1 + rng() % 600).isOk());
    switch (i % 4) {
      case 0: ASSERT_TRUE(a->fieldPut(2, rt::Value("changed" + std::to_string(i))).isOk()); break;
      case 1: ASSERT_TRUE(a->fieldPut(1, rt::Value(std::to_string(90000 + i))).isOk()); break;
      case 2: ASSERT_TRUE(a->deleteRecord().isOk()); break;
      case 3:
        ASSERT_TRUE(a->appendBlank().isOk());
        ASSERT_TRUE(a->fieldPut(2, rt::Value("appended")).isOk());
        break;
    }
  }
  // Unlock writes the last buffered record.
  ASSERT_TRUE(a->unlock().isOk());
  EXPECT_EQ(check(), std::vector<std::string>{});
  // The name order agrees with a sort of the records.
  ASSERT_TRUE(a->setOrder("NAMEORDR").isOk());
  std::vector<std::pair<std::string, std::uint32_t>> expect;
  // An empty name gives natural order, where the expected keys are gathered.
  ASSERT_TRUE(a->setOrder("").isOk());
  ASSERT_TRUE(a->goTop().isOk());
  while (!a->eof()) {
    auto v = a->evaluate("UPPER(NAME)");
    ASSERT_TRUE(v.isOk());
    expect.push_back({v->text(), a->recNo()});
    ASSERT_TRUE(a->skip(1).isOk());
  }
  // The pairs sort by key, then record number, so the tag is expected to hold equal keys in
  // record-number order.
  std::sort(expect.begin(), expect.end());
  ASSERT_TRUE(a->setOrder("NAMEORDR").isOk());
  std::vector<std::uint32_t> want;
  for (auto& e : expect) want.push_back(e.second);
  EXPECT_EQ(walk(a), want);
}

// The first tag of a table created without a structural index makes the .cdx and then sets the
// table's flag, so that the next open (shared, by any station) finds and maintains the index; a
// .cdx the table does not claim is refused, not adopted, and nothing changes.
TEST_F(WorkAreaTest, TheFirstTagMakesTheStructuralIndexAndSetsTheFlag) {
  // Byte 28 of the .dbf header holds the flag whose bit 0x01 the test checks; -1 for a missing
  // file has that bit set, so a missing file fails the zero checks.
  const auto flagByte = [&] {
    std::FILE* f = std::fopen((dir_ / "PLAIN.dbf").c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 28, SEEK_SET);
    const int b = std::fgetc(f);
    std::fclose(f);
    return b;
  };
  ASSERT_TRUE(workspace::createTable(table("PLAIN"), {{"NAME", 'C', 10, 0}}, false).isOk());
  ASSERT_EQ(flagByte() & 0x01, 0);
  OpenOptions ex;
  ex.shared = false;
  // Phase 0 tries createTag with an empty stray PLAIN.cdx present; phase 1 removes it and fills
  // three records, delta 1, alpha 2, charlie 3.
  for (int phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase == 0 ? "a stray index file" : "no index file");
    if (phase == 0) {
      std::FILE* stray = std::fopen((dir_ / "PLAIN.cdx").c_str(), "wb");
      ASSERT_NE(stray, nullptr);
      std::fclose(stray);
    } else {
      fs::remove(dir_ / "PLAIN.cdx");
    }
    ASSERT_TRUE(workspace::use(table("PLAIN"), ex, 1).isOk());
    WorkArea* a = workspace::area();
    if (phase == 1) {
      for (const char* name : {"delta", "alpha", "charlie"}) {
        ASSERT_TRUE(a->appendBlank().isOk());
        ASSERT_TRUE(a->fieldPut(1, rt::Value(name)).isOk());
      }
    }
    const Status s = a->createTag("NAME", "UPPER(NAME)", "", false, false);
    // The area is closed before the header byte and the file size are read, so whatever createTag
    // wrote is on disk.
    ASSERT_TRUE(workspace::closeArea(1).isOk());
    if (phase == 0) {
      EXPECT_EQ(s.code(), Status::Code::kInvalidArgument);
      EXPECT_NE(s.toString().find("PLAIN.cdx exists"), std::string::npos) << s.toString();
      // The refused stray keeps its zero size, so nothing was written into it.
      EXPECT_EQ(fs::file_size(dir_ / "PLAIN.cdx"), 0u);
      EXPECT_EQ(flagByte() & 0x01, 0);
      continue;
    }
    ASSERT_TRUE(s.isOk()) << s.toString();
    EXPECT_EQ(flagByte() & 0x01, 0x01);
  }
  // Shared now: the index opens with the table and is kept up to date.
  OpenOptions o;
  // The set flag is what makes the shared open find the NAME tag without orderListAdd.
  ASSERT_TRUE(workspace::use(table("PLAIN"), o, 1).isOk());
  WorkArea* a = workspace::area();
  ASSERT_EQ(a->tagNames(), std::vector<std::string>{"NAME"});
  ASSERT_TRUE(a->setOrder("NAME").isOk());
  ASSERT_TRUE(a->appendBlank().isOk());
  ASSERT_TRUE(a->fieldPut(1, rt::Value("bravo")).isOk());
  // Unlock writes appended record 4 with its key, so the walk gives alpha 2, bravo 4, charlie 3,
  // delta 1.
  ASSERT_TRUE(a->unlock().isOk());
  EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4, 3, 1}));
  EXPECT_EQ(check(), std::vector<std::string>{});
}

TEST_F(WorkAreaTest, TwoAreasOfOneThreadConflictLikeTwoStations) {
  createVendors({{"00001", "Alpha"}, {"00002", "Bravo"}});
  // Distinct aliases are needed; a second open under the default alias would be refused as already
  // in use.
  openShared(1, "V1");
  openShared(2, "V2");
  WorkArea* a = workspace::area(1);
  WorkArea* b = workspace::area(2);
  ASSERT_TRUE(a->goTo(1).isOk());
  ASSERT_TRUE(b->goTo(1).isOk());
  bool got = false;
  ASSERT_TRUE(a->lockRecord(&got).isOk());
  EXPECT_TRUE(got);
  // Record 1 is locked through area 1's own file descriptions, so area 2 is refused, just as a
  // second station would be.
  ASSERT_TRUE(b->lockRecord(&got).isOk());
  EXPECT_FALSE(got);  // refused, not an error
  // The file lock is refused as well while area 1 holds a record lock.
  ASSERT_TRUE(b->lockFile(&got).isOk());
  EXPECT_FALSE(got);
  EXPECT_FALSE(b->fieldPut(2, rt::Value("x")).isOk());  // not locked
  ASSERT_TRUE(a->fieldPut(2, rt::Value("Changed")).isOk());
  ASSERT_TRUE(a->unlock().isOk());
  ASSERT_TRUE(b->lockRecord(&got).isOk());
  EXPECT_TRUE(got);
  auto v = b->fieldGet(2);  // re-read under the lock
  ASSERT_TRUE(v.isOk());
  // The field is 20 wide and padded, so only its first seven bytes are compared.
  EXPECT_EQ(v->text().substr(0, 7), "Changed");
  ASSERT_TRUE(b->unlock().isOk());

  // An exclusive open conflicts with the shared ones.
  OpenOptions ex;
  ex.shared = false;
  ex.alias = "V3";
  // An exclusive open in area 3 fails with kBusy while areas 1 and 2 hold shared opens.
  EXPECT_EQ(workspace::use(table(), ex, 3).code(), Status::Code::kBusy);
  // An alias in use elsewhere is refused.
  OpenOptions dup;
  dup.alias = "v1";
  // The alias comparison ignores case, so v1 collides with V1.
  EXPECT_FALSE(workspace::use(table(), dup, 4).isOk());
  EXPECT_EQ(workspace::areaOfAlias("v2"), 2);
  // The two refused opens left areas 3 and 4 empty.
  EXPECT_EQ(workspace::lowestFreeArea(), 3);
}

TEST_F(WorkAreaTest, NamesResolveWithoutCaseAndEngineMustBeBuilt) {
  createVendors({{"00001", "Alpha"}});
  OpenOptions o;
  // The lower-case path still finds the table, the alias comes out upper-case, and the structural
  // index opens with both tags.
  ASSERT_TRUE(workspace::use(dir_ / "apmstrfl", o, 1).isOk());
  EXPECT_EQ(workspace::area()->alias(), "APMSTRFL");
  EXPECT_EQ(workspace::area()->tagNames().size(), 2u);
  ASSERT_TRUE(workspace::closeAll().isOk());
  OpenOptions bad;
  bad.driver = "NOSUCHDBE";
  EXPECT_EQ(workspace::use(table(), bad, 1).code(), Status::Code::kNotFound);
  EXPECT_EQ(workspace::use(dir_ / "missing", o, 1).code(), Status::Code::kNotFound);
}

TEST_F(WorkAreaTest, AreasArePerThread) {
  createVendors({{"00001", "Alpha"}});
  openShared();
  int otherCount = -1;
  // Areas belong to the thread, so a new thread sees none of this thread's opens.
  std::thread t([&] { otherCount = workspace::openCount(); });
  t.join();
  EXPECT_EQ(otherCount, 0);
  EXPECT_EQ(workspace::openCount(), 1);
}

TEST_F(WorkAreaTest, EngineComponentsAndTheirTestSeam) {
  dbeResetForTest();
  // Only the next load of CDXDBE fails, so the reload at 672 succeeds; later tests are unaffected
  // because SetUp builds the composite again.
  dbeFailForTest("CDXDBE");
  EXPECT_FALSE(dbeLoad("CDXDBE", true));
  EXPECT_TRUE(dbeLoad("FOXDBE", true));
  EXPECT_FALSE(dbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));  // a component is missing
  EXPECT_FALSE(dbeIsAvailable("FOXCDX"));
  EXPECT_TRUE(dbeLoad("CDXDBE", true));
  EXPECT_TRUE(dbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  // Component names are matched without case.
  EXPECT_TRUE(dbeIsAvailable("foxcdx"));
}

// Field bytes for the key tests below: every byte value at every position of a 20-byte field
// (256 records), then every ASCII byte at every position with no byte above 0x7F in the field
// (128 records), so that both the word-at-a-time and the byte-at-a-time mapping are seen.
std::vector<std::string> everyByteAtEveryPosition() {
  std::vector<std::string> fields;
  // Mask 0xFF gives 256 fields in which position j of field s holds (s + j) & 0xFF, so every
  // position sees every byte. Mask 0x7F adds 128 fields of ASCII bytes only.
  for (int mask : {0xFF, 0x7F}) {
    for (int s = 0; s <= mask; ++s) {
      std::string f(20, '\0');
      for (int j = 0; j < 20; ++j) f[static_cast<std::size_t>(j)] = static_cast<char>((s + j) & mask);
      fields.push_back(f);
    }
  }
  return fields;
}

// The keys a tag build writes straight from a field (NAME, UPPER(NAME), LOWER(NAME)) are the
// keys the expression evaluator gives, for every byte and both case tables, whether the key is
// as long as the field, shorter or longer.
TEST_F(WorkAreaTest, DirectKeysAreTheEvaluatorsKeysForEveryByte) {
  createVendors({{"00001", "x"}}, /*withTags=*/false);
  OpenOptions ex;
  ex.shared = false;
  ASSERT_TRUE(workspace::use(table(), ex, 1).isOk());
  auto* a = dynamic_cast<TableArea*>(workspace::area());
  ASSERT_NE(a, nullptr);
  const dbf::TableSchema& schema = a->table()->schema();
  const dbf::Field& name = schema.field(static_cast<std::size_t>(schema.fieldIndex("NAME")));
  ASSERT_EQ(name.length, 20u);
  dbf::Record r = a->table()->newRecord();
  // The context evaluates expressions over record r, which the loop fills by copying bytes.
  AreaRecordContext ctx(a->table(), &r, "APMSTRFL");

  for (const expr::CaseTable* cases : {&expr::asciiCaseTable(), &expr::windows1252CaseTable()}) {
    expr::CompileOptions opt;
    opt.caseTable = cases;
    for (const char* text : {"NAME", "UPPER(NAME)", "lower(name)", "UPPER((NAME))"}) {
      // Key lengths of 20, 12 and 26 cover a key as long as the 20-byte field, one shorter and one
      // longer.
      for (const std::size_t keyLength : {20u, 12u, 26u}) {
        SCOPED_TRACE(testing::Message() << text << " key length " << keyLength
                                        << (cases == &expr::asciiCaseTable() ? " ascii" : " 1252"));
        AreaTag tag;
        tag.name = "T";
        tag.keyLength = keyLength;
        auto compiled = expr::compile(text, ctx, opt);
        ASSERT_TRUE(compiled.isOk());
        tag.key = std::move(compiled).value();
        const std::optional<DirectKey> direct = tag.directKey(schema);
        ASSERT_TRUE(direct.has_value());
        // The built-in case tables move one ASCII range, so words of ASCII go the fast way.
        EXPECT_EQ(direct->asciiRange, direct->map != nullptr);
        std::string expected;
        // Filling with '?' makes any byte that write() leaves unset show up as a mismatch.
        std::string got(keyLength, '?');
        for (const std::string& bytes : everyByteAtEveryPosition()) {
          std::memcpy(r.bytes().data() + name.offset, bytes.data(), bytes.size());
          ASSERT_TRUE(direct->applies(r));
          ASSERT_TRUE(tag.keyOf(ctx, &expected).isOk());
          direct->write(r, keyLength, got.data());
          ASSERT_EQ(got, expected) << testing::PrintToString(bytes);
        }
      }
    }
  }

  // Keys that are more than a field's bytes have no direct form.
  for (const char* text : {"UPPER(NAME)+''", "UPPER(TRIM(NAME))", "NUMBER+NAME", "APMSTRFL->NAME",
                           "UPPER(APMSTRFL->NAME)", "SUBSTR(NAME,2)"}) {
    AreaTag tag;
    tag.keyLength = 20;
    auto compiled = expr::compile(text, ctx);
    ASSERT_TRUE(compiled.isOk()) << text;
    tag.key = std::move(compiled).value();
    EXPECT_FALSE(tag.directKey(schema).has_value()) << text;
  }
  // Nor does a key of another type.
  AreaTag numeric;
  numeric.keyType = cdx::KeyType::kNumeric;
  numeric.keyLength = 8;
  numeric.key = expr::compile("DEFACCOUNT", ctx).value();
  EXPECT_FALSE(numeric.directKey(schema).has_value());
}

// End to end: a tag on UPPER(NAME), built from the field's bytes, holds the same entries in the
// same order as one on UPPER(NAME)+'', whose keys the evaluator computes.
TEST_F(WorkAreaTest, ATagBuiltFromFieldBytesEqualsOneBuiltByTheEvaluator) {
  const std::vector<std::string> fields = everyByteAtEveryPosition();
  createVendors(std::vector<std::pair<std::string, std::string>>(fields.size(), {"00001", "x"}),
                /*withTags=*/false);
  {
    // The field bytes go straight into the file: texts given to fieldPut are converted.
    std::fstream f(table().string() + ".dbf", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    unsigned char head[12];
    f.read(reinterpret_cast<char*>(head), sizeof head);
    // Header length and record length are little-endian 16-bit values at offsets 8 and 10 of the
    // dBASE header.
    const std::size_t headerLength = head[8] | (head[9] << 8);
    const std::size_t recordLength = head[10] | (head[11] << 8);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Each record starts with its one-byte deletion flag and then NUMBER's five bytes, so NAME
      // starts six bytes in.
      f.seekp(static_cast<std::streamoff>(headerLength + i * recordLength + 1 + 5));  // NAME
      f.write(fields[i].data(), static_cast<std::streamsize>(fields[i].size()));
    }
    ASSERT_TRUE(f.good());
  }
  // The stream closes at the end of its block, before the table is opened.
  OpenOptions ex;
  ex.shared = false;
  ASSERT_TRUE(workspace::use(table(), ex, 1).isOk());
  auto* a = dynamic_cast<TableArea*>(workspace::area());
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->createTag("DIRECT", "UPPER(NAME)", "", false, false).isOk());
  // Appending an empty string leaves the key as UPPER(NAME) but makes the evaluator compute it.
  ASSERT_TRUE(a->createTag("EVALUATED", "UPPER(NAME)+''", "", false, false).isOk());
  const auto entries = [&](const std::string& tagName) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    AreaTag* t = a->indexes().find(tagName);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return out;
    cdx::Cursor c(*t->tag);
    EXPECT_TRUE(c.first().isOk());
    while (c.onEntry()) {
      out.emplace_back(std::string(c.key()), c.recno());
      EXPECT_TRUE(c.next().isOk());
    }
    return out;
  };
  const auto direct = entries("DIRECT");
  // With no FOR condition, each of the 384 records gets one entry.
  EXPECT_EQ(direct.size(), fields.size());
  EXPECT_EQ(direct, entries("EVALUATED"));
  EXPECT_TRUE(check().empty());
}

}  // namespace
}  // namespace dbe
