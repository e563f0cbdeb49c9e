// VendorListLayout: the pages of the Vendor list on a 60-row page grid.
//
// Every page starts with the heading (report name, date and time, the company, the list's
// title, the page number and a rule of block graphics). The vendors follow two by two, side by
// side: a vendor is held until the next one arrives, and the pair is printed as one block of
// seven rows with a ":" between the halves and a row of dashes under it, so a page holds seven
// pairs, starting at rows 4, 12, ..., 52. A vendor still held at the end is printed alone. A
// totals row, one blank row below the last block, counts the vendors listed.
//
//   rows   block
//   0-3    heading: "Report:  VENDORPO", date, time / company (centred) / title (centred),
//          "PAGE" and its number / 125 characters of code 220
//   r..r+6 pair: number and name / address / second address line / city, state and ZIP /
//          "ACCOUNT# " and account / contact and phone / default account and fax
//   r+7    80 "-"
//   r..r+5 a lone vendor: the left half of a pair without its account-number row
//   n      totals: the count (mask 99999) right-aligned at column 14, "TOTAL VENDORS" at 17
//
// Whether a vendor is held is a flag of its own, not a blank held number, so a vendor with a
// blank NUMBER is listed like any other. A totals row that would fall below the page's last row
// (after a full page, or with nothing listed and no page started) goes onto a new page, so
// every run prints at least one page with its heading and the count.
//
// Thread safety: an instance belongs to the thread that writes the report.
#pragma once

#include <functional>
#include <string>

#include "page_target.h"

namespace vendorpo {

inline constexpr std::string_view kBoldFont = "10.Arial Bold";
inline constexpr std::string_view kStdFont = "9.Arial";
inline constexpr int kPageRows = 60;
// A block starts a new page when the next print row is beyond this one.
inline constexpr int kLastBlockRow = 54;
// The first print row under the heading.
inline constexpr int kFirstBodyRow = 4;

// The fields of one vendor that the list prints, as stored (texts with their trailing blanks).
struct VendorRecord {
  std::string number;   // NUMBER
  std::string name;     // NAME
  std::string address;  // ADDRESS
  std::string box;      // BOX
  std::string city;     // CITY
  std::string state;    // STATE
  std::string zip;      // ZIP
  std::string contact;  // CONTACT
  std::string phone;    // PHONE
  std::string fax;      // FAX
  std::string account;  // ACCOUNT
  double defAccount = 0;  // DEFACCOUNT
};

struct ListHeading {
  bool activeOnly = true;    // "ACTIVE VENDOR LIST", else "VENDOR LIST"
  std::string companyCode;   // the company line is left out when this begins with a blank
  std::string companyName;   // printed centred on row 1
  std::function<std::string()> date;  // MM/DD/YY, asked at every page heading
  std::function<std::string()> time;  // HH:MM:SS, asked at every page heading
  std::string boldFont = std::string(kBoldFont);  // heading and totals
  std::string stdFont = std::string(kStdFont);    // vendor rows
};

class VendorListLayout {
 public:
  VendorListLayout(PageTarget& page, ListHeading heading);

  // The next vendor in list order: held, or printed beside the one held.
  void add(const VendorRecord& vendor);
  // The vendor still held, then the totals row. Call once, after the last add.
  void finish();

  long listed() const { return listed_; }    // vendors counted so far
  int pagesStarted() const { return page_ - 1; }

 private:
  void startPageIfFull();
  void startPage();
  void printPair(const VendorRecord& right, int r);
  void printLone(int r);
  void printTotals();

  PageTarget& page_target_;
  ListHeading heading_;
  VendorRecord held_;
  bool holding_ = false;
  long listed_ = 0;
  int counter_ = 100;  // the next print row; 100: no page started
  int page_ = 1;       // the number of the next page
};

// The value laid over its mask as the printed columns show it (rt::applyPicture).
std::string masked(std::string_view text, std::string_view mask);
std::string maskedNumber(double n, std::string_view mask);

}  // namespace vendorpo
