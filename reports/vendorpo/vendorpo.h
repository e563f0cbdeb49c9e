// The Vendor list report: VENDORPO, its dialog "Vendor Master File"; PrintReady, the output
// chooser again after every run until it is cancelled; PrintJob, one run of the list into a
// print session.
//
// VENDORPO runs on a report thread of its own (the menu's "Test Program" hands it to the
// child-window runner). It creates the privates that the print job reads by name:
//
//   VDCMPY      the session's company code (qcomp); the heading shows the company name only
//               when it does not begin with a blank
//   COMPHOLD    "TEST", the company name of the heading
//   activeonly  true: only active vendors (the check box)
//   aSType      the order choices {{"Alphabetical" padded to 20, "A"}, {"Vendor Number" padded
//               to 20, "B"}}, with aList (the texts) and cList (the codes) made from it
//   cStyp       the chosen order text (the drop-down list), "Alphabetical" at first
//   CORRECT     the order code: "A" name order, "B" vendor-number order
//
// The dialog is a child window of the main window's drawing area (oMainDialog) with "Select
// Order" and its drop-down list on row 1, "Active Only" and its check box on row 3, and the
// dialog library's OK and Cancel. Picking an order sets CORRECT to the code of the first entry
// that equals the chosen text and redisplays the dialog.
//
// PrintJob calls PrintOn("vendorpo", @oPrinter) and, when a session is open, writes the list
// (vendor_list_layout.h) of APMSTRFL (vendor_table.h) through the printer object, then calls
// PrintOff(oPrinter). Print_Choice, PrintOn and PrintOff are called by name.
//
// Errors: a table, index file or field that is missing is a runtime error for the error handler
// in force; a missing tag stops the report through SetTagOrder.
//
// Thread safety: every routine runs on the calling thread, with that thread's privates and work
// areas; several reports may run at once on their own threads.
#pragma once

#include <functional>

#include "runtime/value.h"

namespace vendorpo {

// What one run of the print job did.
struct PrintJobOutcome {
  bool sessionOpened = false;  // PrintOn opened a session (and PrintOff was called)
  bool stopped = false;        // the job stopped before the last vendor (DC_PRINTEROK false)
  long listed = 0;             // vendors counted
  int pages = 0;               // pages started
};

struct PrintJobHooks {
  // Called every `progressEvery` vendors with the count so far and the pages started.
  std::function<void(long listed, int pages)> progress;
  long progressEvery = 10000;
};

// VENDORPO(XMENU): the dialog, then PrintReady when it is confirmed; closes the thread's tables
// and selects work area 1 before it returns. XMENU (the menu code, "A") is not used.
void VENDORPO(const rt::Value& XMENU);

// Print_Choice("vendorpo", 1, 25 blanks, .F.), then PrintJob, until the chooser is cancelled.
// REQUIRES the privates of VENDORPO (or of a caller that made them) to be visible.
void PrintReady();

// One run of the list. REQUIRES the privates CORRECT, activeonly, VDCMPY and COMPHOLD.
void PrintJob();
PrintJobOutcome runPrintJob(const PrintJobHooks& hooks = {});

// Registers VENDORPO, PrintReady and PrintJob by name (replacing a stand-in VENDORPO).
void registerRoutines();

}  // namespace vendorpo
