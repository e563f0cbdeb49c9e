// MSTRCHEK: the site's module switches, copied from the master control table MSTRCTRL into
// session-wide variables so that every module can test a switch without opening the table.
//
// The fields are copied as stored (no conversion), from the record the table stands on after
// opening, in this order:
//
//   PAYROLL->QPAYROLL   REEFER->QREEFER     MAINT->QMAINT       FUELTAX->QFUELTAX
//   COLOR->QQCOLOR      CLAIMCUST->QCLAIM   HWYMSTR->QHWYMSTR   XDATE->QXDATE
//   ADVANCE->QADV       MILEAGE->QMLGDIR    EDI->QEDI           SELPRINT->QSELPRNT
//   CKPRINTER->QCKPRINT CONTAINER->QCONTR   CONTAINER->qlocalc  TRACQTR->SPECTRAC
//   pallets->qpallets   directions->qdirect localop->localx     roundtrip->qqround
//   product->qprod      series->qqseries    email->qqemail      doubles->qqdoubles
//   stdetail->qqdetail
//
// CONTAINER carries two switches in one value: "B" (any text beginning with B) means containers
// "Y" and local containers "L". The colour and company settings (QCOLOR) declare the variables
// and then call this; called elsewhere, a variable nobody declared lives as a private of the
// running procedure.
//
// The table stays open in the current work area, which it took over (what was open there is
// closed); the caller closes it. A missing table or field goes to the error handler in force.
//
// Thread safety: the calling thread's work areas and hot keys; the variables are session-wide.
#pragma once

#include <span>
#include <string_view>

namespace settings {

struct FlagCopy {
  std::string_view field;
  std::string_view variable;
};

// The 25 copies in their order.
std::span<const FlagCopy> masterFlagCopies();

void MSTRCHEK();

}  // namespace settings
