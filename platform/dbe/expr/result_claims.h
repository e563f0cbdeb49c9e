// What the compiler promised of an expression's results, checked against one result: its type
// (unless any type was allowed), its length for a fixed-length text, and never NaN for a number.
// Used by the fuzz targets that evaluate expressions over made-up records.
#pragma once

#include <cstddef>

#include "dbe/expr/expression.h"

namespace dbe::expr {

inline bool resultKeepsClaims(const TypeInfo& claimed, const ValueView& v) {
  if (claimed.type != Type::kAny && v.type != claimed.type) return false;
  if (v.type == Type::kText && claimed.length != kVariableLength &&
      v.text.size() != static_cast<std::size_t>(claimed.length)) {
    return false;
  }
  return v.type != Type::kNumber || v.number == v.number;  // NaN is never equal to itself
}

}  // namespace dbe::expr
