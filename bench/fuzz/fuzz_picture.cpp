// libFuzzer target for picture masks and expressions over values that come from table data.
//
// The input holds a mask, then (after a NUL) the bytes of a character field as another
// program may have stored them (any byte, any length), then eight bytes read as a numeric
// field's value (any bit pattern: NaN and infinities included) and four as a date's day number.
// Checks: a masked text or number is always as long as its mask; the suite's own key, FOR and
// filter expressions, evaluated over a record holding those values, give a value of the type
// the compiler promised (of the promised length for fixed-length texts) or a Status with a
// message, and never a NaN. A crash, a sanitizer report or a failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dbe/expr/expression.h"
#include "dbe/expr/result_claims.h"
#include "dbe/expr/value_context.h"
#include "runtime/picture.h"

namespace {

using dbe::expr::Type;

// A failed check names itself on standard error, then stops the run.
void checkAt(bool ok, const char* what, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
  std::abort();
}
#define check(cond) checkAt((cond), #cond, __LINE__)

// Expressions of the suite's tables and reports.
constexpr const char* kExpressions[] = {
    "UPPER(NAME)",
    "NUMBER",
    "vendinact<>.t.",
    "!VENDINACT .AND. !DELETED()",
    "filecode+filekey+DTOS(filedate)+filetime",
    "TRIM(NAME)+', '+ALLTRIM(NUMBER)",
    "VAL(NUMBER)",
    "STR(AMOUNT,10,2)",
    "STR(VAL(NAME))",
    "CTOD(NAME)",
    "DTOC(filedate)",
    "YEAR(filedate)+MONTH(filedate)+DAY(filedate)",
    "SUBSTR(NAME,2,3)+LEFT(NAME,4)+RIGHT(NAME,2)",
    "PADL(NUMBER,12)+PADR(NAME,5)",
    "LEFT(NAME,VAL(NUMBER))",
    "IIF(EMPTY(NAME),'-',LOWER(NAME))",
    "LEN(RTRIM(NAME))+LEN(LTRIM(NAME))",
    "AMOUNT+VAL(NUMBER)-AMOUNT",
    "NAME=NUMBER .OR. NAME==NUMBER .OR. NAME>=NUMBER",
    "filedate+AMOUNT",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = in.find('\0');
  const std::string_view mask = in.substr(0, cut);
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  double number = 0;
  std::int32_t day = 0;
  if (rest.size() >= sizeof number) {
    std::memcpy(&number, rest.data() + rest.size() - sizeof number, sizeof number);
    rest.remove_suffix(sizeof number);
  }
  if (rest.size() >= sizeof day) {
    std::memcpy(&day, rest.data() + rest.size() - sizeof day, sizeof day);
    rest.remove_suffix(sizeof day);
  }
  const std::string text(rest);

  check(rt::applyPicture(rt::Value(text), mask).size() == mask.size());
  check(rt::applyPicture(rt::Value(number), mask).size() == mask.size());

  dbe::expr::ValueRecordContext ctx("APMSTRFL");
  const auto name = ctx.addField("NAME", Type::kText, 40);
  const auto vendno = ctx.addField("NUMBER", Type::kText, 5);
  const auto amount = ctx.addField("AMOUNT", Type::kNumber);
  const auto inactive = ctx.addField("VENDINACT", Type::kLogical);
  const auto filecode = ctx.addField("filecode", Type::kText, 1);
  const auto filekey = ctx.addField("filekey", Type::kText, 10);
  const auto filedate = ctx.addField("filedate", Type::kDate);
  const auto filetime = ctx.addField("filetime", Type::kText, 4);
  // A character field holds exactly its width, as a table stores it.
  auto field = [](std::string_view bytes, std::size_t width) {
    std::string s(bytes.substr(0, width));
    s.resize(width, ' ');
    return rt::Value(s);
  };
  ctx.set(name, field(text, 40));
  ctx.set(vendno, field(mask, 5));
  ctx.set(amount, rt::Value(number));
  ctx.set(inactive, rt::Value((day & 1) != 0));
  ctx.set(filecode, field(text, 1));
  ctx.set(filekey, field(text, 10));
  ctx.set(filedate, rt::Value(rt::Date{day}));
  ctx.set(filetime, field(text, 4));
  ctx.setRecordNumber(static_cast<std::uint32_t>(day));

  for (const char* source : kExpressions) {
    dbe::Result<dbe::expr::Expression> compiled = dbe::expr::compile(source, ctx);
    check(compiled.isOk());  // the suite's expressions always compile
    const dbe::expr::TypeInfo type = compiled->type();
    dbe::expr::ValueView v;
    const dbe::Status s = compiled->evaluate(ctx, &v);
    if (!s.isOk()) {
      check(!s.detail().empty());
      continue;
    }
    check(dbe::expr::resultKeepsClaims(type, v));
  }
  return 0;
}
