#include "print/print_loop.h"

#include "print/print_choice.h"

namespace print {

using rt::Value;

namespace {

void runJob(const Value& bEval) {
  if (bEval.isCallable()) (void)bEval.call();
}

}  // namespace

bool Print_Loop(const Value& cTitle, const Value& nCopies, const Value& lEmail,
                const Value& bEval) {
  if (rt::guarded(lEmail, Value(false)).logical()) {
    // One pass: the recipient argument is no text, so the field starts blank.
    if (Print_Choice(cTitle, nCopies, Value(true), Value(false)).isTrue()) runJob(bEval);
    return true;
  }
  for (;;) {
    const Value nExit = Print_Choice(cTitle, nCopies, Value(false), Value(true));
    if (nExit.isEmpty()) break;
    runJob(bEval);
    if (!nExit.isNumber() || nExit.number() == 1) break;
  }
  return true;
}

}  // namespace print
