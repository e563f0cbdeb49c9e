/*
 * Tests VendorListLayout by running made-up vendor lists onto a RecordingPage. The tests check the
 * rows, columns, alignment and font of each item, where pages break, how masks print and where the
 * totals row falls. They also compare the rendered text with expected fixture files.
 * RealTextOutput runs the same lists through the print layer's plain-text file output and compares
 * the result with the same fixtures, so both paths must produce identical bytes.
 */
#include "vendor_list_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "printer/printer.h"
#include "printer_page.h"
#include "recording_page.h"

namespace vendorpo {
namespace {

using printer::Align;

// Vendor n of a made-up list: numbers 1000 + n, every text field at its stored width.
VendorRecord vendor(int n) {
  // resize both pads and cuts, so every text has its stored width with trailing blanks, as stored
  // data does. Vendor 3's number is therefore "1003 ".
  auto field = [](std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
  };
  VendorRecord v;
  v.number = field(std::to_string(1000 + n), 5);
  v.name = field("Vendor " + std::to_string(n) + " Truck Parts & Service Company", 40);
  v.address = field(std::to_string(100 + n) + " Industrial Blvd", 40);
  // The fields vary with n so both kinds of value show up: even vendors get a box, a five-digit
  // ZIP and a phone stored with its punctuation. A fax is blank for every third vendor.
  v.box = field(n % 2 == 0 ? "P.O. Box " + std::to_string(n) : "", 40);
  v.city = field("Amarillo", 20);
  v.state = "TX";
  v.zip = field(n % 2 == 0 ? "79101" : "79101-2345", 10);
  v.contact = field("Contact " + std::to_string(n), 20);
  v.phone = field(n % 2 == 0 ? "(806)555-0100" : "8065550100", 13);
  v.fax = field(n % 3 == 0 ? "" : "(806)555-0199", 13);
  v.account = field("AP-" + std::to_string(n), 15);
  v.defAccount = 5000 + n;
  return v;
}

ListHeading heading(bool activeOnly = true, std::string companyCode = "B") {
  ListHeading h;
  h.activeOnly = activeOnly;
  h.companyCode = std::move(companyCode);
  h.companyName = "TEST";
  // A fixed date and time keep the rendered pages byte-identical between runs, which the fixture
  // comparison needs.
  h.date = [] { return std::string("03/09/16"); };
  h.time = [] { return std::string("14:05:33"); };
  return h;
}

// The list of `vendors` on a recording page.
struct ListRun {
  RecordingPage page;
  long listed = 0;
  int pages = 0;
};

void runList(ListRun& run, const std::vector<VendorRecord>& vendors, const ListHeading& h) {
  VendorListLayout layout(run.page, h);
  for (const VendorRecord& v : vendors) layout.add(v);
  layout.finish();
  run.listed = layout.listed();
  // pagesStarted is page_ - 1, which is how many headings were written.
  run.pages = layout.pagesStarted();
}

std::vector<VendorRecord> vendors(int count) {
  std::vector<VendorRecord> out;
  for (int n = 1; n <= count; ++n) out.push_back(vendor(n));
  return out;
}

// The rows of page `p` that hold the given text somewhere.
std::vector<int> rowsHolding(const RecordingPage& page, int p, const std::string& text) {
  std::vector<int> rows;
  for (const RecordedItem& i : page.items()) {
    // Only consecutive matches on the same row collapse into one. Both "ACCOUNT" items on a pair's
    // last row are counted once, because the items between them do not match the text.
    if (i.page == p && i.text == text && (rows.empty() || rows.back() != i.row)) {
      rows.push_back(i.row);
    }
  }
  return rows;
}

const std::string kSeparator(80, '-');

TEST(VendorListLayout, ThreeVendorsGiveAPairALoneVendorAndTheTotals) {
  ListRun run;
  runList(run, vendors(3), heading());
  EXPECT_EQ(run.listed, 3);
  EXPECT_EQ(run.pages, 1);
  // Three vendors: the pair uses rows 4 to 10 and its dashes row 11, so counter_ becomes 12. The
  // lone vendor uses rows 12 to 17, so counter_ becomes 19. The totals then go on row 20 after the
  // blank row.
  EXPECT_EQ(run.page.pageCount(), 1);
  // The pair at rows 4 to 11: the divider on 4..10, the dashes on 11.
  EXPECT_EQ(rowsHolding(run.page, 0, ":"), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(rowsHolding(run.page, 0, kSeparator), (std::vector<int>{11}));
  // The third vendor alone from row 12: number, name, ..., its account row at 17.
  EXPECT_EQ(rowsHolding(run.page, 0, "1003 "), (std::vector<int>{12}));
  EXPECT_EQ(rowsHolding(run.page, 0, "ACCOUNT"), (std::vector<int>{10, 17}));
  EXPECT_EQ(rowsHolding(run.page, 0, "TOTAL VENDORS"), (std::vector<int>{20}));
  expectFixture("three_vendors", run.page.text());
}

TEST(VendorListLayout, PairBlockPlacesEveryFieldAtItsColumn) {
  ListRun run;
  runList(run, vendors(2), heading());
  struct Want {
    int row, column;
    Align align;
    std::string text;
  };
  const VendorRecord a = vendor(1), b = vendor(2);
  // The expected masked texts are taken from the mask cases below. The right-hand number goes
  // through "999999", while the left-hand number is printed as stored.
  const std::vector<Want> wants = {
      {4, 5, Align::kRight, a.number},
      {4, 7, Align::kLeft, a.name.substr(0, 32)},
      {4, 46, Align::kRight, "1002  "},  // NUMBER laid over "999999"
      {4, 48, Align::kLeft, b.name.substr(0, 32)},
      {5, 0, Align::kLeft, a.address.substr(0, 38)},
      {5, 41, Align::kLeft, b.address.substr(0, 38)},
      {6, 41, Align::kLeft, b.box.substr(0, 38)},
      {7, 0, Align::kLeft, a.city},
      {7, 25, Align::kLeft, "TX"},
      {7, 38, Align::kRight, "79101-2345 "},
      {7, 66, Align::kLeft, "TX"},
      {7, 79, Align::kRight, "79101-     "},
      {8, 0, Align::kLeft, "ACCOUNT# " + a.account},
      {8, 41, Align::kLeft, "ACCOUNT# " + b.account},
      {9, 0, Align::kLeft, a.contact.substr(0, 24)},
      {9, 25, Align::kLeft, "(065)501-0   "},  // ten bare digits under the mask
      {9, 66, Align::kLeft, "(806)555-0100"},  // stored with its punctuation: unchanged
      {10, 14, Align::kRight, "  5001"},
      {10, 20, Align::kLeft, "FAX"},
      {10, 55, Align::kRight, "  5002"},
      {10, 61, Align::kLeft, "FAX"},
      {11, 0, Align::kLeft, kSeparator},
  };
  for (const Want& w : wants) {
    bool found = false;
    for (const RecordedItem& i : run.page.row(0, w.row)) {
      if (i.column == w.column && i.align == w.align && i.text == w.text) found = true;
    }
    EXPECT_TRUE(found) << "row " << w.row << " column " << w.column << ": [" << w.text << "]";
  }
}

TEST(VendorListLayout, HeadingAndRule) {
  ListRun run;
  runList(run, vendors(1), heading());
  const std::vector<RecordedItem> items = run.page.items();
  // The first eight items are the heading, in the order startPage writes it. Index 3 is the
  // company line, which is present because the default code is "B".
  ASSERT_GE(items.size(), 8u);
  EXPECT_EQ(items[0].text, "Report:  VENDORPO");
  EXPECT_EQ(items[1].text, "03/09/16");
  EXPECT_EQ(items[1].column, 18);
  EXPECT_EQ(items[2].text, "14:05:33");
  EXPECT_EQ(items[2].column, 30);
  EXPECT_EQ(items[3].text, "TEST");
  EXPECT_EQ(items[3].align, Align::kCenter);
  EXPECT_EQ(items[4].text, "ACTIVE VENDOR LIST");
  EXPECT_EQ(items[5].text, "PAGE");
  EXPECT_EQ(items[6].text, "   1");
  EXPECT_EQ(items[6].column, 76);
  // The rule: 125 characters of code 220, a block graphic.
  EXPECT_EQ(items[7].row, 3);
  EXPECT_EQ(items[7].text, std::string(125, static_cast<char>(220)));
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(items[k].font, "10.Arial Bold") << k;
}

TEST(VendorListLayout, VendorRowsInTheStandardFontTotalsInBold) {
  ListRun run;
  runList(run, vendors(3), heading());
  for (const RecordedItem& i : run.page.items()) {
    // Only the four heading rows, the count "    3" and its label are written in the bold font.
    // Everything else is written in the standard font.
    const bool bold = i.row <= 3 || i.text == "TOTAL VENDORS" || i.text == "    3";
    EXPECT_EQ(i.font, bold ? "10.Arial Bold" : "9.Arial") << "row " << i.row << " " << i.text;
  }
}

TEST(VendorListLayout, FourteenVendorsFillOnePageAndAFifteenthStartsPageTwo) {
  ListRun fourteen;
  runList(fourteen, vendors(14), heading());
  // Fourteen vendors make seven pairs, with dashes every eight rows from 11 to 59. That fills page
  // 0 exactly.
  EXPECT_EQ(rowsHolding(fourteen.page, 0, kSeparator),
            (std::vector<int>{11, 19, 27, 35, 43, 51, 59}));
  ListRun fifteen;
  runList(fifteen, vendors(15), heading());
  EXPECT_EQ(fifteen.page.pageCount(), 2);
  EXPECT_EQ(fifteen.listed, 15);
  // The fifteenth vendor is added when counter_ is 60, so the second page's heading comes before
  // that vendor is even paired. It then prints alone at row 4, and the totals follow on row 12.
  EXPECT_EQ(rowsHolding(fifteen.page, 1, "   2"), (std::vector<int>{2}));
  EXPECT_EQ(rowsHolding(fifteen.page, 1, "1015 "), (std::vector<int>{4}));
  EXPECT_EQ(rowsHolding(fifteen.page, 1, "TOTAL VENDORS"), (std::vector<int>{12}));
  expectFixture("fifteen_vendors", fifteen.page.text());
}

struct TitleCase {
  bool activeOnly;
  const char* title;
};

// Shown in the test's name listing.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.title; }

class VendorListTitle : public ::testing::TestWithParam<TitleCase> {};

// On every page, also on one that is started only for the last, unpaired vendor.
TEST_P(VendorListTitle, OnEveryPage) {
  ListRun run;
  runList(run, vendors(15), heading(GetParam().activeOnly));
  ASSERT_EQ(run.page.pageCount(), 2);
  for (int p = 0; p < 2; ++p) {
    // The title is on row 2 of each page, including the page started only for the unpaired
    // fifteenth vendor.
    EXPECT_EQ(rowsHolding(run.page, p, GetParam().title), (std::vector<int>{2})) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Titles, VendorListTitle,
                         ::testing::Values(TitleCase{true, "ACTIVE VENDOR LIST"},
                                           TitleCase{false, "VENDOR LIST"}));

struct CompanyCase {
  const char* code;
  bool shown;
};

// Shown in the test's name listing.
void PrintTo(const CompanyCase& c, std::ostream* os) { *os << "\"" << c.code << "\""; }

class CompanyLine : public ::testing::TestWithParam<CompanyCase> {};

TEST_P(CompanyLine, ShownUnlessTheCodeBeginsWithABlank) {
  ListRun run;
  runList(run, vendors(1), heading(true, GetParam().code));
  // Row 1 holds nothing but the company line, so counting its items is enough to tell whether the
  // line was printed. An empty code shows the line, because only a first character that is a blank
  // hides it.
  EXPECT_EQ(run.page.row(0, 1).size(), GetParam().shown ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, CompanyLine,
                         ::testing::Values(CompanyCase{"B", true}, CompanyCase{" B", false},
                                           CompanyCase{" ", false}, CompanyCase{"", true}));

struct MaskCase {
  const char* value;
  const char* mask;
  const char* printed;
};

// The printed column is what applyPicture gives for each value and mask. The pair test uses the
// same results for its ZIP and phone items.
constexpr MaskCase kMasks[] = {
    {"(806)555-0134", "(999)999-9999", "(806)555-0134"},  // stored with punctuation
    {"8065550134", "(999)999-9999", "(065)501-4   "},     // ten bare digits
    {"", "(999)999-9999", "(   )   -    "},
    {"79101", "99999-99999", "79101-     "},
    {"79101-2345", "99999-99999", "79101-2345 "},
    {"1002 ", "999999", "1002  "},
};

TEST(VendorListLayout, MasksLayTheValueOverTheMask) {
  for (const MaskCase& c : kMasks) {
    EXPECT_EQ(masked(c.value, c.mask), c.printed) << c.value << " / " << c.mask;
  }
  EXPECT_EQ(maskedNumber(5010, "999999"), "  5010");
  EXPECT_EQ(maskedNumber(3, "99999"), "    3");
}

// A vendor with a blank NUMBER is counted and printed like any other.
TEST(VendorListLayout, BlankNumberVendorIsPrinted) {
  std::vector<VendorRecord> list = vendors(3);
  list[0].number = "     ";
  ListRun run;
  runList(run, list, heading());
  EXPECT_EQ(run.listed, 3);
  for (const VendorRecord& v : list) {
    EXPECT_EQ(rowsHolding(run.page, 0, v.name.substr(0, 32)).size(), 1u) << v.name;
  }
  // Which vendor is held depends on a flag, not on its number, so a blank number still opens the
  // first pair. It is printed as stored at row 4.
  EXPECT_EQ(rowsHolding(run.page, 0, "     "), (std::vector<int>{4}));
  EXPECT_EQ(rowsHolding(run.page, 0, "TOTAL VENDORS"), (std::vector<int>{20}));
  expectFixture("blank_number", run.page.text());
}

TEST(VendorListLayout, EmptyListPrintsOnePageWithTheHeadingAndZero) {
  ListRun run;
  runList(run, {}, heading());
  EXPECT_EQ(run.page.pageCount(), 1);
  EXPECT_EQ(rowsHolding(run.page, 0, "ACTIVE VENDOR LIST"), (std::vector<int>{2}));
  // Nothing is held at the end, so finish goes straight to the totals. Since counter_ is still 100
  // they open the first page, and the count "    0" goes on row 5.
  EXPECT_EQ(rowsHolding(run.page, 0, "    0"), (std::vector<int>{5}));
  expectFixture("empty", run.page.text());
}

struct TotalsCase {
  int vendors;
  int totalsPage;
  int totalsRow;
};

// The totals row never falls below the page's last row (59): after a full page, or after a lone
// vendor at row 52, it opens a new page with its heading.
constexpr TotalsCase kTotals[] = {
    {0, 0, 5},  {1, 0, 12}, {2, 0, 13}, {12, 0, 53}, {13, 1, 5},
    {14, 1, 5}, {15, 1, 12}, {28, 2, 5}, {29, 2, 12},
};

TEST(VendorListLayout, TotalsRowStaysOnThePage) {
  for (const TotalsCase& c : kTotals) {
    ListRun run;
    runList(run, vendors(c.vendors), heading());
    const RecordedItem& last = run.page.items().back();
    EXPECT_EQ(last.text, "TOTAL VENDORS") << c.vendors;
    EXPECT_EQ(last.page, c.totalsPage) << c.vendors;
    EXPECT_EQ(last.row, c.totalsRow) << c.vendors;
    EXPECT_EQ(run.page.pageCount(), c.totalsPage + 1) << c.vendors;
    EXPECT_EQ(rowsHolding(run.page, c.totalsPage, "Report:  VENDORPO"), (std::vector<int>{0}))
        << c.vendors;
    // No item may be placed on row 60 or below, on any page.
    for (const RecordedItem& i : run.page.items()) EXPECT_LT(i.row, kPageRows) << c.vendors;
  }
}

// The same lists through the print layer's plain-text output give the same files as the
// recording page: the expected outputs hold for the program's real text files.
struct FixtureCase {
  const char* fixture;
  int vendors;
  bool blankFirstNumber;
  bool activeOnly = true;
  const char* companyCode = "B";
};

// Shown in the test's name listing.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.fixture; }

class RealTextOutput : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RealTextOutput, MatchesTheExpectedFile) {
  // mkdtemp replaces the trailing XXXXXX inside the buffer, so dir holds the name of the created
  // directory afterwards.
  std::string dir = (std::filesystem::temp_directory_path() / "vendorpo_text_XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(dir) / "list.txt";
  printer::JobSettings s;
  s.plainText = true;
  s.toFile = true;
  s.outFile = file.string();
  s.font = "9.Arial";
  s.progressMessage.clear();
  const printer::PrinterRef p = printer::dcPrinterOn(s);
  ASSERT_TRUE(p->lActive());
  {
    PrinterPage page(p);
    std::vector<VendorRecord> list = vendors(GetParam().vendors);
    if (GetParam().blankFirstNumber) list[0].number = "     ";
    VendorListLayout layout(page, heading(GetParam().activeOnly, GetParam().companyCode));
    for (const VendorRecord& v : list) layout.add(v);
    layout.finish();
  }
  ASSERT_TRUE(p->destroy().isOk());
  printer::dcPrinterObject(nullptr, /*release=*/true);
  // The file is read only after destroy and the release have returned.
  const std::string text = readFile(file.string());
  // The directory is removed before the comparison, so a failing fixture still leaves no temporary
  // files behind.
  std::filesystem::remove_all(dir);
  expectFixture(GetParam().fixture, text);
}

// The fixture name becomes the test name, so each name may use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Fixtures, RealTextOutput,
                         ::testing::Values(FixtureCase{"three_vendors", 3, false},
                                           FixtureCase{"fifteen_vendors", 15, false},
                                           FixtureCase{"blank_number", 3, true},
                                           FixtureCase{"empty", 0, false},
                                           // "VENDOR LIST" on both pages, also on the one
                                           // started for the last, unpaired vendor, and no
                                           // company line under a code that begins with a blank
                                           FixtureCase{"fifteen_all_no_company", 15, false,
                                                       false, " B"}),
                         [](const auto& param) { return std::string(param.param.fixture); });

}  // namespace
}  // namespace vendorpo
