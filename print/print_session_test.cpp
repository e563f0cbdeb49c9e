// The print session start: what PrintOn works out from the print options record (printer or
// driver, file name and full path, grid, font, margin, job settings) for each output mode, and
// the job it starts.
#include "print/print_session.h"

#include <gtest/gtest.h>

#include "print/print_test_util.h"

namespace print {
namespace {

using rt::Value;

// One row of the plan table. The fields before "What comes out" fill the print options record or
// give the title argument. The rest are the settings the plan must hold. The defaults describe a
// portrait text report "vendorpo" on the default printer, so each case spells out only what
// differs from that.
struct PlanCase {
  const char* name;
  // The record and the arguments.
  double mode = kModeDefaultPrinter;
  // Goes into the text-format slot. In the file and email modes it decides between plain-text
  // output (true) and a PDF driver (false), as the file and email cases show.
  bool text = true;
  // Padded to 45 characters before it goes into the record. The case with leading blanks shows
  // that the name is trimmed before use.
  std::string fileName{};
  // Padded to 100 characters for the recipients slot. In the email cases, an empty value decides
  // whether a text file is made at all.
  std::string recipients{};
  // A double, so that 1.5 can test a value lying between the table's entries. The cases expect 2
  // to give landscape, and 1.5, 3 and 9 all to give the condensed portrait page.
  double layout = 1;
  std::string font = "11.Lucida Console Bold";
  // A Value, so that the case without a title can pass nil.
  Value title = Value("vendorpo");
  // The installed printers the module sees. With none, the PDF cases get Win2PDF. With both
  // drivers installed, Bullzip PDF Printer is chosen.
  std::vector<std::string> printers{};
  // What comes out.
  std::string printerName{};
  // The expected output file, in the output-file slot and in outFile alike. Empty means no file,
  // so toFile must be false.
  std::string slot7{};
  int rows = 60;
  int columns = 84;
  // The default page font differs from the record's font. Only the spreadsheet cases keep the
  // record's font.
  std::string jobFont = "9.Arial";
  int orientation = 1;
  // 3 for the preview and the printers. 0 for every mode that writes a file, and also for the
  // blank file case.
  double margin = 3;
  bool plainText = false;
  // True for the PDF preview and for the email files.
  bool temporary = false;
  std::string slot3{};  // when not empty: slot 3 afterwards (trimmed)
  // "Print Job: " and the trimmed title. The bad characters stay in it, unlike in the file name.
  std::string jobTitle = "Print Job: vendorpo";
};

class PlanTest : public PrintFixture, public ::testing::WithParamInterface<PlanCase> {};

// Each case fills the record, then plans with nil layout, font and copies arguments, so only the
// record and the title decide.
TEST_P(PlanTest, TheRecordBecomesTheJobSettings) {
  const PlanCase& c = GetParam();
  // Set before planning, because the printer choice reads the installed names.
  printers(c.printers);
  setSlot(kSlotMode, Value(c.mode));
  setSlot(kSlotTextFormat, Value(c.text));
  setSlot(kSlotFileName, Value(padRight(c.fileName, 45)));
  setSlot(kSlotRecipients, Value(padRight(c.recipients, 100)));
  setSlot(kSlotLayout, Value(c.layout));
  setSlot(kSlotFont, Value(c.font));
  // Copies 2 in the record, so the check that copies equals 2 shows that nil arguments fall back
  // to the record.
  setSlot(kSlotCopies, Value(2));
  // Seeds the output-file slot with an old name. An empty expected slot7 then proves the plan
  // cleared the slot, not merely left it alone.
  setSlot(kSlotOutputFile, Value("C:\\vadnorel\\last.PDF"));

  // The arguments are title, layout, font and copies, in that order.
  const PrintJobPlan plan = planPrintJob(c.title, Value(), Value(), Value());
  const printer::JobSettings& s = plan.settings;
  EXPECT_EQ(s.printerName, c.printerName);
  EXPECT_EQ(slot(kSlotOutputFile).text(), c.slot7);
  EXPECT_EQ(s.outFile, c.slot7);
  // Printing to a file follows only from having an output file name.
  EXPECT_EQ(s.toFile, !c.slot7.empty());
  EXPECT_EQ(s.rows, c.rows);
  EXPECT_EQ(s.columns, c.columns);
  EXPECT_EQ(s.font, c.jobFont);
  EXPECT_EQ(s.orientation, c.orientation);
  EXPECT_EQ(s.margin, c.margin);
  EXPECT_EQ(s.plainText, c.plainText);
  EXPECT_EQ(plan.temporary, c.temporary);
  EXPECT_EQ(s.copies, 2);
  // Each of these four flags is true for exactly one mode constant.
  EXPECT_EQ(s.preview, c.mode == kModePreview);
  EXPECT_EQ(s.defaultPrinter, c.mode == kModeDefaultPrinter);
  EXPECT_EQ(s.acrobat, c.mode == kModePdfPreview);
  EXPECT_EQ(s.excel, c.mode == kModeSpreadsheet);
  // Every case expects the same scale, whatever the mode or layout.
  EXPECT_EQ(s.scale, 1.6);
  EXPECT_EQ(s.title, c.jobTitle);
  EXPECT_EQ(s.progressMessage, "Please Wait.............");
  // Only the spreadsheet cases set slot3. There the file-name slot is rewritten: "vendors" gains
  // ".xls", while "book.Xlsx" is left as it is.
  if (!c.slot3.empty()) {
    EXPECT_EQ(allTrim(slot(kSlotFileName).text()), c.slot3);
  }
}

// The _201603091405 stamp in the names comes from the fixture's fixed clock. The file name is
// built from the title with its blanks removed: " Ven dor " becomes "Vendor". In email mode a
// slash also becomes a dash: "A/B report" becomes "A-Breport". For the PDF preview the bad
// characters are kept. An email PDF with recipients gets no stamp, but one without recipients is
// still stamped. An email text without recipients gets no file. In file mode, a bare name is
// completed with \vadnorel, and a path without a drive gets C:. A UNC path is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlanTest,
    ::testing::Values(PlanCase{.name = "preview", .mode = 1},
                      PlanCase{.name = "pdf_preview_time_stamped",
                               .mode = 2,
                               .text = false,
                               .printerName = "Win2PDF",
                               .slot7 = "C:\\vadnorel\\vendorpo_201603091405.PDF",
                               .margin = 0,
                               .temporary = true},
                      PlanCase{.name = "pdf_preview_title_blanks_removed_bad_chars_kept",
                               .mode = 2,
                               .text = false,
                               .title = Value(" Ven dor "),
                               .printerName = "Win2PDF",
                               .slot7 = "C:\\vadnorel\\Vendor_201603091405.PDF",
                               .margin = 0,
                               .temporary = true,
                               .jobTitle = "Print Job: Ven dor"},
                      PlanCase{.name = "both_drivers_give_bullzip",
                               .mode = 2,
                               .text = false,
                               .printers = {"Win2PDF", "Bullzip PDF Printer"},
                               .printerName = "Bullzip PDF Printer",
                               .slot7 = "C:\\vadnorel\\vendorpo_201603091405.PDF",
                               .margin = 0,
                               .temporary = true},
                      PlanCase{.name = "selected_printer_landscape",
                               .mode = 3,
                               .layout = 2,
                               .rows = 44,
                               .columns = 150,
                               .jobFont = "8.Arial",
                               .orientation = 2},
                      PlanCase{.name = "default_printer_condensed_is_portrait",
                               .mode = 4,
                               .layout = 3,
                               .columns = 132,
                               .jobFont = "7.Arial"},
                      PlanCase{.name = "layout_between_table_values_is_condensed",
                               .mode = 3,
                               .layout = 1.5,
                               .columns = 132,
                               .jobFont = "7.Arial"},
                      PlanCase{.name = "layout_out_of_table_is_condensed",
                               .mode = 4,
                               .layout = 9,
                               .columns = 132,
                               .jobFont = "7.Arial"},
                      PlanCase{.name = "file_unc_path_kept",
                               .mode = 5,
                               .text = false,
                               .fileName = "\\\\server\\share\\out.pdf",
                               .printerName = "Win2PDF",
                               .slot7 = "\\\\server\\share\\out.pdf",
                               .margin = 0},
                      PlanCase{.name = "file_bare_name_completed",
                               .mode = 5,
                               .fileName = "  out.txt",
                               .slot7 = "C:\\vadnorel\\out.txt",
                               .margin = 0,
                               .plainText = true},
                      PlanCase{.name = "file_path_without_drive_gets_the_drive",
                               .mode = 5,
                               .fileName = "\\reports\\out.txt",
                               .slot7 = "C:\\reports\\out.txt",
                               .margin = 0,
                               .plainText = true},
                      PlanCase{.name = "file_blank_name_neither_printer_nor_file",
                               .mode = 5,
                               .text = false,
                               .margin = 0},
                      PlanCase{.name = "email_text_time_stamped_bad_chars_replaced",
                               .mode = 6,
                               .recipients = "ap@example.com",
                               .title = Value("A/B report"),
                               .printerName = "TextFile",
                               .slot7 = "C:\\vadnorel\\A-Breport_201603091405.TXT",
                               .margin = 0,
                               .plainText = true,
                               .temporary = true,
                               .jobTitle = "Print Job: A/B report"},
                      PlanCase{.name = "email_pdf_without_time_stamp",
                               .mode = 6,
                               .text = false,
                               .recipients = "ap@example.com",
                               .title = Value("A/B report"),
                               .printerName = "Win2PDF",
                               .slot7 = "C:\\vadnorel\\A-Breport.PDF",
                               .margin = 0,
                               .temporary = true,
                               .jobTitle = "Print Job: A/B report"},
                      PlanCase{.name = "email_text_without_recipients_no_file",
                               .mode = 6,
                               .margin = 0,
                               .plainText = true},
                      PlanCase{.name = "email_pdf_without_recipients_still_time_stamped",
                               .mode = 6,
                               .text = false,
                               .printerName = "Win2PDF",
                               .slot7 = "C:\\vadnorel\\vendorpo_201603091405.PDF",
                               .margin = 0,
                               .temporary = true},
                      PlanCase{.name = "spreadsheet_portrait_cells_from_the_font",
                               .mode = 8,
                               .fileName = "vendors",
                               .slot7 = "C:\\vadnorel\\vendors.xls",
                               .rows = 66,
                               .columns = 80,
                               .jobFont = "11.Lucida Console Bold",
                               .margin = 0,
                               .slot3 = "vendors.xls"},
                      PlanCase{.name = "spreadsheet_landscape_name_with_xls_kept",
                               .mode = 8,
                               .fileName = "book.Xlsx",
                               .layout = 2,
                               .font = "10.Arial",
                               .slot7 = "C:\\vadnorel\\book.Xlsx",
                               .rows = 51,
                               .columns = 114,
                               .jobFont = "10.Arial",
                               .orientation = 2,
                               .margin = 0,
                               .slot3 = "book.Xlsx"},
                      PlanCase{.name = "no_title_gives_print_job",
                               .mode = 4,
                               .title = Value(),
                               .jobTitle = "Print Job: Print_Job"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The record asks for a landscape spreadsheet "book" at 8 points with 4 copies. The arguments are
// then tried against it.
TEST_F(PrintFixture, ArgumentsOfTheRightTypeWinOverTheRecord) {
  setSlot(kSlotMode, Value(kModeSpreadsheet));
  setSlot(kSlotFileName, Value(padRight("book", 45)));
  setSlot(kSlotLayout, Value(2));
  setSlot(kSlotFont, Value("8.Arial"));
  setSlot(kSlotCopies, Value(4));
  // Layout 1 and copies 3 from the arguments; an empty font becomes Courier New at 11 points.
  PrintJobPlan plan = planPrintJob(Value("vendorpo"), Value(1), Value(""), Value(3));
  // An empty font string is not kept: it becomes 11-point Courier New. Portrait at 11 points then
  // gives 66 rows by 80 columns.
  EXPECT_EQ(plan.settings.font, "11.Courier New");
  EXPECT_EQ(plan.settings.rows, 66);
  EXPECT_EQ(plan.settings.columns, 80);
  EXPECT_EQ(plan.settings.copies, 3);
  EXPECT_EQ(plan.settings.orientation, 1);
  // Arguments of another type fall back to the record; a font without a size counts as 11
  // points.
  setSlot(kSlotFileName, Value(padRight("book", 45)));
  // A number title, a string layout and a boolean copies are each of the wrong type and are
  // ignored. A string font is taken as given.
  plan = planPrintJob(Value(7), Value("1"), Value("Arial"), Value(true));
  EXPECT_EQ(plan.settings.title, "Print Job: Print_Job");
  // The font is kept without a size. The cell counts below still treat it as 11 points.
  EXPECT_EQ(plan.settings.font, "Arial");
  EXPECT_EQ(plan.settings.rows, 46);      // 510 / 11, landscape from slot 2
  EXPECT_EQ(plan.settings.columns, 104);  // 1139 / 11
  // Copies comes from the record's 4, because the boolean argument does not count.
  EXPECT_EQ(plan.settings.copies, 4);
  EXPECT_EQ(plan.settings.orientation, 2);
}

}  // namespace
}  // namespace print
