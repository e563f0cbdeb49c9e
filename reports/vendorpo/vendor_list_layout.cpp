/*
 * Lays out the Vendor list on a PageTarget. Each call to add either holds a vendor or prints the
 * held vendor and the new one as a seven-row pair. Finish prints a vendor still held on its own
 * and then the totals row. counter_ is the next print row, and every method shares it. startPage
 * sets counter_ to row 4 and advances page_, and the starting value 100 both forces the first
 * heading and marks that no page has been started yet. Masked fields go through rt::applyPicture.
 */
#include "vendor_list_layout.h"

#include <utility>

#include "runtime/picture.h"
#include "runtime/value.h"

namespace vendorpo {

namespace {

using printer::Align;

constexpr char kRuleCode = static_cast<char>(220);  // a lower-half block in the DOS code page
constexpr int kRuleLength = 125;
constexpr int kSeparatorLength = 80;
constexpr std::string_view kZipMask = "99999-99999";
constexpr std::string_view kPhoneMask = "(999)999-9999";
constexpr std::string_view kAccountMask = "999999";

// substr clamps the count, so a text shorter than n comes back whole.
std::string head(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// Removes trailing spaces only. Other whitespace stays.
std::string trimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

}  // namespace

std::string masked(std::string_view text, std::string_view mask) {
  return rt::applyPicture(rt::Value(text), mask);
}

std::string maskedNumber(double n, std::string_view mask) {
  return rt::applyPicture(rt::Value(n), mask);
}

VendorListLayout::VendorListLayout(PageTarget& page, ListHeading heading)
    : page_target_(page), heading_(std::move(heading)) {}

void VendorListLayout::add(const VendorRecord& vendor) {
  // Checked for every vendor, also one that is only held: a page may start with its heading and
  // then wait for the partner of its first vendor.
  startPageIfFull();
  page_target_.setFont(heading_.stdFont);
  if (!holding_) {
    held_ = vendor;
    holding_ = true;
    // A vendor is counted when it is held, so a vendor that ends up printed alone is counted too.
    ++listed_;
    return;
  }
  // A pair takes rows r to r+6, its dashes take r+7, and the next block starts at r+8. The first
  // pair has r = 4, dashes on 11 and next row 12. The seventh pair has r = 52, dashes on 59, and
  // counter_ becomes 60, which is above kLastBlockRow, so the next vendor opens a new page.
  const int r = counter_;
  printPair(vendor, r);
  ++listed_;
  holding_ = false;
  page_target_.atSay(r + 7, 0, std::string(kSeparatorLength, '-'));
  counter_ = r + 8;
}

void VendorListLayout::finish() {
  if (holding_) {
    startPageIfFull();
    page_target_.setFont(heading_.stdFont);
    printLone(counter_);
    // A lone block takes rows r to r+5 and leaves r+6 blank. One vendor alone at row 4 gives
    // counter_ = 11, so the totals land on row 12.
    counter_ += 7;
    holding_ = false;
  }
  printTotals();
}

void VendorListLayout::startPageIfFull() {
  // The first call always starts a page, because counter_ begins at 100.
  if (counter_ > kLastBlockRow) startPage();
}

void VendorListLayout::startPage() {
  // While counter_ is still 100 no page exists yet, so the first heading goes onto the target's
  // current page without an eject.
  if (counter_ != 100) page_target_.eject();
  PageTarget& p = page_target_;
  p.setFont(heading_.boldFont);
  p.atSay(0, 0, "Report:  VENDORPO");
  p.atSay(0, 18, heading_.date ? heading_.date() : std::string());
  p.atSay(0, 30, heading_.time ? heading_.time() : std::string());
  // The company line is also printed when the code is empty, because only a first character that
  // is a blank leaves it out.
  if (heading_.companyCode.empty() || heading_.companyCode.front() != ' ') {
    p.atSay(1, 40, trimRight(heading_.companyName), Align::kCenter);
  }
  p.atSay(2, 40, heading_.activeOnly ? "ACTIVE VENDOR LIST" : "VENDOR LIST", Align::kCenter);
  p.atSay(2, 71, "PAGE");
  // page_ starts at 1 and is the number printed here, so the first page shows "   1" and page_
  // then moves on to 2.
  p.atSay(2, 76, maskedNumber(page_, "9999"));
  p.atSay(3, 0, std::string(kRuleLength, kRuleCode));
  counter_ = kFirstBodyRow;
  ++page_;
}

void VendorListLayout::printPair(const VendorRecord& v, int r) {
  PageTarget& p = page_target_;
  const VendorRecord& h = held_;
  // The ":" divider on column 39 runs down all seven rows of the pair, between the held vendor on
  // the left and the new one on the right.
  for (int row = r; row <= r + 6; ++row) p.atSay(row, 39, ":");

  p.atSay(r, 5, h.number, Align::kRight);
  p.atSay(r, 7, head(h.name, 32));
  p.atSay(r, 46, masked(v.number, "999999"), Align::kRight);
  p.atSay(r, 48, head(v.name, 32));

  p.atSay(r + 1, 0, head(h.address, 38));
  p.atSay(r + 1, 41, head(v.address, 38));

  p.atSay(r + 2, 0, head(h.box, 38));
  p.atSay(r + 2, 41, head(v.box, 38));

  p.atSay(r + 3, 0, h.city);
  p.atSay(r + 3, 25, h.state);
  p.atSay(r + 3, 38, masked(h.zip, kZipMask), Align::kRight);
  p.atSay(r + 3, 41, v.city);
  p.atSay(r + 3, 66, v.state);
  p.atSay(r + 3, 79, masked(v.zip, kZipMask), Align::kRight);

  p.atSay(r + 4, 0, "ACCOUNT# " + h.account);
  p.atSay(r + 4, 41, "ACCOUNT# " + v.account);

  p.atSay(r + 5, 0, head(h.contact, 24));
  p.atSay(r + 5, 25, masked(h.phone, kPhoneMask));
  p.atSay(r + 5, 41, head(v.contact, 24));
  p.atSay(r + 5, 66, masked(v.phone, kPhoneMask));

  p.atSay(r + 6, 0, "ACCOUNT");
  p.atSay(r + 6, 14, maskedNumber(h.defAccount, kAccountMask), Align::kRight);
  p.atSay(r + 6, 20, "FAX");
  p.atSay(r + 6, 25, masked(h.fax, kPhoneMask));
  p.atSay(r + 6, 41, "ACCOUNT");
  p.atSay(r + 6, 55, maskedNumber(v.defAccount, kAccountMask), Align::kRight);
  p.atSay(r + 6, 61, "FAX");
  p.atSay(r + 6, 66, masked(v.fax, kPhoneMask));
}

void VendorListLayout::printLone(int r) {
  PageTarget& p = page_target_;
  const VendorRecord& h = held_;
  p.atSay(r, 5, h.number, Align::kRight);
  p.atSay(r, 7, head(h.name, 32));
  p.atSay(r + 1, 0, h.address);
  p.atSay(r + 2, 0, h.box);
  p.atSay(r + 3, 0, h.city);
  p.atSay(r + 3, 25, h.state);
  p.atSay(r + 3, 38, masked(h.zip, kZipMask), Align::kRight);
  p.atSay(r + 4, 0, head(h.contact, 24));
  p.atSay(r + 4, 25, masked(h.phone, kPhoneMask));
  p.atSay(r + 5, 0, "ACCOUNT");
  p.atSay(r + 5, 14, maskedNumber(h.defAccount, kAccountMask), Align::kRight);
  p.atSay(r + 5, 20, "FAX");
  p.atSay(r + 5, 25, masked(h.fax, kPhoneMask));
}

void VendorListLayout::printTotals() {
  // One blank row above the count; when that puts it below the page, it opens the next page.
  if (counter_ + 1 >= kPageRows) startPage();
  ++counter_;
  PageTarget& p = page_target_;
  p.setFont(heading_.boldFont);
  p.atSay(counter_, 14, maskedNumber(static_cast<double>(listed_), "99999"), Align::kRight);
  p.atSay(counter_, 17, "TOTAL VENDORS");
  // Sets the standard font again after the bold totals, so whatever the target writes next uses
  // the vendor-row font.
  p.setFont(heading_.stdFont);
}

}  // namespace vendorpo
