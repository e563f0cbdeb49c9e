/*
 * Turns an expression text into an Expression's node vector in a single pass of precedence
 * climbing over the lexer's tokens. parseExpression handles binary operators, parseUnary handles
 * prefix operators, and parsePrimary handles literals and parentheses. parseName and parseCall
 * resolve fields through the RecordContext and functions through the function table. makeUnary,
 * makeBinary and parseCall check operand types as soon as the operands are parsed. add() then
 * appends the node after its children, so nodes_ is in postorder and each node carries its height.
 * fail() keeps only the first error. run() turns that error into the InvalidArgument Status, or on
 * success fills in the root, the result type and the single-field and mapped-text shortcuts. run()
 * moves expr_ out, so each Parser compiles once.
 */
#include "parser.h"

#include <algorithm>
#include <utility>

#include "dbe/expr/functions.h"

namespace dbe::expr {

namespace {

constexpr TypeInfo kNumberType{Type::kNumber, 8};
constexpr TypeInfo kDateType{Type::kDate, 8};
constexpr TypeInfo kLogicalType{Type::kLogical, 1};
constexpr TypeInfo kAnyType{Type::kAny, kVariableLength};

// Longer texts are refused before parsing: every position must fit the node's 32 bits, and
// no key, FOR or filter text comes anywhere near this.
constexpr std::size_t kMaxTextLength = 1 << 20;

constexpr int kPrecedenceOr = 1;
constexpr int kPrecedenceAnd = 2;
constexpr int kPrecedenceRelation = 4;  // also the operand of .NOT.
constexpr int kPrecedenceSum = 5;
constexpr int kPrecedenceProduct = 6;

// The binary operator a token stands for, and how tightly it binds (0: none).
int binaryPrecedence(Tok t, Op* op) {
  switch (t) {
    case Tok::kOr:
      *op = Op::kOr;
      return kPrecedenceOr;
    case Tok::kAnd:
      *op = Op::kAnd;
      return kPrecedenceAnd;
    case Tok::kEqual:
      *op = Op::kEqual;
      return kPrecedenceRelation;
    case Tok::kExactEqual:
      *op = Op::kExactEqual;
      return kPrecedenceRelation;
    case Tok::kNotEqual:
      *op = Op::kNotEqual;
      return kPrecedenceRelation;
    case Tok::kLess:
      *op = Op::kLess;
      return kPrecedenceRelation;
    case Tok::kLessEqual:
      *op = Op::kLessEqual;
      return kPrecedenceRelation;
    case Tok::kGreater:
      *op = Op::kGreater;
      return kPrecedenceRelation;
    case Tok::kGreaterEqual:
      *op = Op::kGreaterEqual;
      return kPrecedenceRelation;
    case Tok::kPlus:
      *op = Op::kAdd;
      return kPrecedenceSum;
    case Tok::kMinus:
      *op = Op::kSubtract;
      return kPrecedenceSum;
    case Tok::kStar:
      *op = Op::kMultiply;
      return kPrecedenceProduct;
    case Tok::kSlash:
      *op = Op::kDivide;
      return kPrecedenceProduct;
    case Tok::kPercent:
      *op = Op::kModulo;
      return kPrecedenceProduct;
    default:
      return 0;
  }
}

// This gives the leading words of the message formatExpressionError builds. The return after the
// switch covers a value outside the enumerators.
const char* errorTitle(ErrorKind k) {
  switch (k) {
    case ErrorKind::kNone:
      return "No error";
    case ErrorKind::kSyntax:
      return "Syntax error";
    case ErrorKind::kUnknownFunction:
      return "Unknown function";
    case ErrorKind::kUnknownField:
      return "Unknown field";
    case ErrorKind::kUnknownAlias:
      return "Unknown alias";
    case ErrorKind::kArgumentCount:
      return "Wrong number of arguments";
    case ErrorKind::kTypeMismatch:
      return "Type mismatch";
    case ErrorKind::kTooComplex:
      return "Expression too complex";
  }
  return "Error";
}

// Only a-z are mapped, so field and function names match in any ASCII case whatever case table is
// in use. Bytes from 0x80 up stay as they are.
std::string upperAscii(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// For example, with minArgs 1 and maxArgs 2 the text is "X takes 1 or 2 arguments", and with 1 and
// 3 it is "takes 1 to 3 arguments". When minArgs and maxArgs are both 1 it is "takes 1 argument",
// and when maxArgs is 0 it is "takes no arguments".
std::string argumentCountText(const FunctionSpec& f) {
  std::string s(f.name);
  if (f.maxArgs == 0) return s + " takes no arguments";
  s += " takes " + std::to_string(f.minArgs);
  if (f.maxArgs != f.minArgs) {
    s += (f.maxArgs == f.minArgs + 1 ? " or " : " to ") + std::to_string(f.maxArgs);
  }
  return s + (f.maxArgs == 1 ? " argument" : " arguments");
}

// A kAny operand passes every static check. Its real type is only checked when the expression is
// evaluated.
bool isOrAny(Type a, Type t) { return a == t || a == Type::kAny; }

}  // namespace

Parser::Parser(std::string_view text, const RecordContext& ctx, const CompileOptions& options)
    : text_(text), ctx_(ctx), options_(options), lexer_(text) {
  expr_.text_ = std::string(text);
  // A null case table in the options falls back to the ASCII one, so evaluation never finds
  // caseTable_ null.
  expr_.caseTable_ = options.caseTable ? options.caseTable : &asciiCaseTable();
}

// Only the first error is recorded, because a failure unwinds through callers that may call fail()
// again. The offset is stored 1-based. Returning false lets callers write `return fail(...)`.
bool Parser::fail(ErrorKind kind, std::size_t offset, std::string detail) {
  if (error_.kind == ErrorKind::kNone) {
    error_.kind = kind;
    error_.position = static_cast<int>(offset + 1);
    error_.detail = std::move(detail);
  }
  return false;
}

bool Parser::failUnexpected() {
  if (tok_.kind == Tok::kError) {
    std::string why = tok_.error;
    // For a lexer error, the offending byte is described rather than copied, so the message stays
    // printable.
    if (!tok_.text.empty()) {
      char buf[16];
      why += ' ';
      why += describeByte(static_cast<unsigned char>(tok_.text.front()), buf, sizeof buf);
    }
    return fail(ErrorKind::kSyntax, tok_.offset, std::move(why));
  }
  if (tok_.kind == Tok::kEnd) return fail(ErrorKind::kSyntax, tok_.offset, "unexpected end");
  // For a text token, the token text does not include its delimiters. Taking size+2 bytes from the
  // source shows the literal with its quotes, as it was written.
  const std::string_view shown =
      tok_.kind == Tok::kText ? text_.substr(tok_.offset, tok_.text.size() + 2) : tok_.text;
  return fail(ErrorKind::kSyntax, tok_.offset, "unexpected " + std::string(shown));
}

bool Parser::add(Node n, int* out) {
  int height = 0;
  // A node's height is one more than its tallest child. Leaves get height 1. Evaluation recurses
  // once per level, so rejecting heights above kMaxNesting bounds the evaluation stack.
  for (int i = 0; i < n.argc; ++i) height = std::max(height, node(n.args[i]).height);
  n.height = height + 1;
  if (n.height > kMaxNesting) {
    // n.position is already 1-based, and fail() adds one again, hence the - 1.
    return fail(ErrorKind::kTooComplex, n.position - 1,
                "nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  expr_.nodes_.push_back(std::move(n));
  *out = static_cast<int>(expr_.nodes_.size() - 1);
  return true;
}

Result<Expression> Parser::run(CompileError* error) {
  int root = -1;
  bool ok;
  // The length is checked before any token is read, so that every offset fits the node's position
  // field.
  if (text_.size() > kMaxTextLength) {
    ok =
        fail(ErrorKind::kTooComplex, 0, "longer than " + std::to_string(kMaxTextLength) + " bytes");
  } else {
    advance();
    ok = parseExpression(kPrecedenceOr, &root);
    // Anything left after a complete expression, such as "1 2", is an error at the first leftover
    // token.
    if (ok && tok_.kind != Tok::kEnd) ok = failUnexpected();
  }
  if (ok && options_.requireLogical) {
    const Type t = node(root).type.type;
    // kAny is let through because its type is only known at run time. test() rejects a non-logical
    // result then.
    if (t != Type::kLogical && t != Type::kAny) {
      ok = typeMismatch(0, std::string("the condition must be logical, got ") + typeName(t));
    }
  }
  if (!ok) {
    // If a step returned false without calling fail(), a generic syntax error is recorded, so the
    // Status always has a detail.
    if (error_.kind == ErrorKind::kNone) fail(ErrorKind::kSyntax, tok_.offset, "not understood");
    if (error) *error = error_;
    return Status::invalidArgument(formatExpressionError(
        errorTitle(error_.kind), text_, static_cast<std::size_t>(error_.position), error_.detail));
  }
  if (error) *error = CompileError{};
  expr_.root_ = root;
  expr_.type_ = node(root).type;
  // A single node can only be a literal or a field, because parentheses and unary '+' add no
  // nodes. rootIsPlainField_ tells "NAME" apart from "AP->NAME".
  if (expr_.nodes_.size() == 1 && node(root).op == Op::kField && rootIsPlainField_) {
    expr_.singleField_ = true;
    expr_.singleFieldInfo_ =
        FieldInfo{node(root).field, node(root).type.type, node(root).type.length};
  }
  // One text field, alone or through UPPER()/LOWER(): the nodes are [field] or [field, call].
  const Node& first = node(0);
  // On success, node 0 always exists. Only the shapes [field] and [field, UPPER/LOWER call with
  // argument 0] qualify. For [field] the map stays null, meaning the bytes are used unchanged.
  if (rootIsPlainField_ && first.op == Op::kField && first.type.type == Type::kText) {
    const Node& top = node(root);
    if (root == 0) {
      expr_.mappedText_ = true;
    } else if (root == 1 && top.op == Op::kCall && top.argc == 1 && top.args[0] == 0 &&
               (top.func == Func::kUpper || top.func == Func::kLower)) {
      expr_.mappedText_ = true;
      expr_.mappedTextInfo_.map =
          top.func == Func::kUpper ? &expr_.caseTable_->upper : &expr_.caseTable_->lower;
    }
    if (expr_.mappedText_) {
      expr_.mappedTextInfo_.field = FieldInfo{first.field, first.type.type, first.type.length};
    }
  }
  return std::move(expr_);
}

bool Parser::parseExpression(int minPrecedence, int* out) {
  // depth_ counts the parser's own recursion. This is separate from node height, because
  // "((((x))))" nests the parser five levels deep but builds a node of height 1.
  if (depth_ >= kMaxNesting) {
    return fail(ErrorKind::kTooComplex, tok_.offset,
                "nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  ++depth_;
  int left = -1;
  bool ok = parseUnary(&left);
  while (ok) {
    Op op;
    const int precedence = binaryPrecedence(tok_.kind, &op);
    if (precedence == 0 || precedence < minPrecedence) break;
    // The operator token is kept so that its offset and its text as written can be used in the
    // node and in type errors.
    const Token at = tok_;
    advance();
    int right = -1;
    ok = parseExpression(precedence + 1, &right) && makeBinary(op, at, left, right, &left);
  }
  --depth_;
  *out = left;
  return ok;
}

bool Parser::parseUnary(int* out) {
  const Token at = tok_;
  if (at.kind == Tok::kNot || at.kind == Tok::kMinus || at.kind == Tok::kPlus) {
    advance();
    int operand = -1;
    if (at.kind == Tok::kNot) {
      // The operand of .NOT. is a whole expression at relation level. ".NOT. 1=2" negates the
      // comparison, but .AND. and .OR. end the operand.
      if (!parseExpression(kPrecedenceRelation, &operand)) return false;
      return makeUnary(Op::kNot, at, operand, out);
    }
    // A chain such as "----3" recurses through parseUnary alone, without passing through
    // parseExpression, so the depth guard is repeated here.
    if (depth_ >= kMaxNesting) {
      return fail(ErrorKind::kTooComplex, at.offset,
                  "nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    ++depth_;
    const bool ok = parseUnary(&operand);
    --depth_;
    if (!ok) return false;
    // Unary '+' only checks the type. It adds no node, so "+3" compiles to the literal 3.
    if (at.kind == Tok::kPlus) {
      if (!isOrAny(node(operand).type.type, Type::kNumber)) {
        return typeMismatch(at.offset, std::string("unary + needs a number, got ") +
                                           typeName(node(operand).type.type));
      }
      *out = operand;
      return true;
    }
    // A negative literal stays a literal, so that SUBSTR(x, -3) has a static length.
    Node& n = expr_.nodes_[static_cast<std::size_t>(operand)];
    // Negating a number literal changes it in place. "--3" stays the literal 3, and SUBSTR(x, -3)
    // still sees a constant argument. The position moves to the minus sign.
    if (n.op == Op::kLiteral && n.literal.type == Type::kNumber) {
      n.literal.number = -n.literal.number;
      n.position = at.offset + 1;
      *out = operand;
      return true;
    }
    return makeUnary(Op::kNegate, at, operand, out);
  }
  return parsePrimary(out);
}

bool Parser::parsePrimary(int* out) {
  const Token t = tok_;
  Node n;
  n.position = t.offset + 1;
  switch (t.kind) {
    case Tok::kNumber:
      n.literal = ValueView::ofNumber(t.number);
      n.type = kNumberType;
      advance();
      return add(std::move(n), out);
    case Tok::kText:
      n.literal.type = Type::kText;
      // The literal's bytes are copied into the node, so the Expression keeps them alive after the
      // source text is gone. The static length is the byte count, so '' has length 0.
      n.literalText = std::string(t.text);
      n.type = {Type::kText, static_cast<int>(t.text.size())};
      advance();
      return add(std::move(n), out);
    case Tok::kTrue:
    case Tok::kFalse:
      n.literal = ValueView::ofLogical(t.kind == Tok::kTrue);
      n.type = kLogicalType;
      advance();
      return add(std::move(n), out);
    case Tok::kLeftParen: {
      advance();
      // Parentheses produce no node of their own. They only reset the minimum precedence to the
      // lowest level.
      if (!parseExpression(kPrecedenceOr, out)) return false;
      if (tok_.kind != Tok::kRightParen)
        return fail(ErrorKind::kSyntax, tok_.offset, "')' expected");
      advance();
      return true;
    }
    case Tok::kName:
      return parseName(out);
    case Tok::kEnd:
      return fail(ErrorKind::kSyntax, t.offset, "operand expected");
    default:
      return failUnexpected();
  }
}

bool Parser::parseName(int* out) {
  const Token name = tok_;
  advance();
  // A name followed by '(' is a function call. Any other name is a field, optionally preceded by
  // an alias and '->'.
  if (tok_.kind == Tok::kLeftParen) return parseCall(name, out);
  std::string alias;
  std::string field = upperAscii(name.text);
  if (tok_.kind == Tok::kArrow) {
    advance();
    if (tok_.kind != Tok::kName) {
      return fail(ErrorKind::kSyntax, tok_.offset, "field name expected after '->'");
    }
    // In "VEND->VENDNO" the first name becomes the alias. Both names are upper-cased, as
    // resolveField expects.
    alias = std::move(field);
    field = upperAscii(tok_.text);
    advance();
  }
  FieldInfo info;
  switch (ctx_.resolveField(alias, field, &info)) {
    case RecordContext::Lookup::kFound:
      break;
    case RecordContext::Lookup::kNoSuchAlias:
      // Both lookup errors point at the first name written, which is the alias when there is one.
      return fail(ErrorKind::kUnknownAlias, name.offset, alias);
    case RecordContext::Lookup::kNoSuchField:
      return fail(ErrorKind::kUnknownField, name.offset,
                  alias.empty() ? field : alias + "->" + field);
  }
  Node n;
  n.op = Op::kField;
  n.position = name.offset + 1;
  n.field = info.handle;
  if (info.type == Type::kText) {
    // A negative width reported by the context is normalised to kVariableLength.
    n.type = {Type::kText, info.length < 0 ? kVariableLength : info.length};
  } else if (info.type == Type::kNumber) {
    n.type = kNumberType;
  } else if (info.type == Type::kDate) {
    n.type = kDateType;
  } else if (info.type == Type::kLogical) {
    n.type = kLogicalType;
  } else {
    n.type = kAnyType;
  }
  // Each field reference overwrites this flag. run() reads it only for shapes that contain one
  // field node.
  rootIsPlainField_ = alias.empty();
  return add(std::move(n), out);
}

bool Parser::parseCall(const Token& name, int* out) {
  const std::string upper = upperAscii(name.text);
  const FunctionSpec* spec = findFunction(upper);
  // The function is looked up before its arguments are parsed, so an unknown name is reported at
  // the name.
  if (!spec) return fail(ErrorKind::kUnknownFunction, name.offset, upper);
  advance();  // (
  Node n;
  n.op = Op::kCall;
  n.func = spec->func;
  n.position = name.offset + 1;
  std::size_t argOffsets[kMaxArgs] = {0, 0, 0};
  if (tok_.kind != Tok::kRightParen) {
    for (;;) {
      // Too many arguments is detected at the first token of the extra argument, before that
      // argument is parsed.
      if (n.argc == spec->maxArgs) {
        return fail(ErrorKind::kArgumentCount, tok_.offset, argumentCountText(*spec));
      }
      // Each argument's start offset is recorded, so that a type error points at that argument,
      // not at the function name.
      argOffsets[n.argc] = tok_.offset;
      int arg = -1;
      if (!parseExpression(kPrecedenceOr, &arg)) return false;
      n.args[n.argc++] = arg;
      if (tok_.kind == Tok::kComma) {
        advance();
        continue;
      }
      if (tok_.kind != Tok::kRightParen)
        return fail(ErrorKind::kSyntax, tok_.offset, "')' expected");
      break;
    }
  }
  advance();  // )
  if (n.argc < spec->minArgs) {
    return fail(ErrorKind::kArgumentCount, name.offset, argumentCountText(*spec));
  }
  const Node* args[kMaxArgs] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < n.argc; ++i) {
    args[i] = &node(n.args[i]);
    const Type want = spec->args[i];
    const Type got = args[i]->type.type;
    // Either side being kAny skips the check. A spec type of kAny accepts any argument.
    if (want != Type::kAny && got != Type::kAny && got != want) {
      return typeMismatch(argOffsets[i], std::string(spec->name) + " argument " +
                                             std::to_string(i + 1) + " must be " + typeName(want) +
                                             ", got " + typeName(got));
    }
  }
  n.type = inferCall(spec->func, args, n.argc);
  // The flags are set when the call appears anywhere in the text, even in an IIF branch that may
  // never run.
  if (spec->func == Func::kDeleted) expr_.usesDeleted_ = true;
  if (spec->func == Func::kRecno) expr_.usesRecordNumber_ = true;
  return add(std::move(n), out);
}

bool Parser::makeUnary(Op op, const Token& at, int operand, int* out) {
  const Type t = node(operand).type.type;
  const Type want = op == Op::kNot ? Type::kLogical : Type::kNumber;
  if (!isOrAny(t, want)) {
    // at.text is the operator as written, such as "!" or ".NOT.", so the message repeats the
    // user's spelling.
    return typeMismatch(
        at.offset, std::string(at.text) + " needs a " + typeName(want) + ", got " + typeName(t));
  }
  Node n;
  n.op = op;
  n.position = at.offset + 1;
  n.argc = 1;
  n.args[0] = operand;
  n.type = op == Op::kNot ? kLogicalType : kNumberType;
  return add(std::move(n), out);
}

bool Parser::makeBinary(Op op, const Token& at, int left, int right, int* out) {
  const TypeInfo l = node(left).type;
  const TypeInfo r = node(right).type;
  const bool anyL = l.type == Type::kAny;
  const bool anyR = r.type == Type::kAny;
  const bool dynamic = anyL || anyR;
  // When one side is kAny, `known` is the other side's type. When both are kAny, `known` is kAny
  // too.
  const Type known = anyL ? r.type : l.type;  // the one side that is known, if any
  bool ok = false;
  TypeInfo result = kAnyType;
  switch (op) {
    case Op::kAnd:
    case Op::kOr:
      ok = isOrAny(l.type, Type::kLogical) && isOrAny(r.type, Type::kLogical);
      result = kLogicalType;
      break;
    case Op::kEqual:
    case Op::kExactEqual:
    case Op::kNotEqual:
    case Op::kLess:
    case Op::kLessEqual:
    case Op::kGreater:
    case Op::kGreaterEqual:
      ok = dynamic || l.type == r.type;
      result = kLogicalType;
      break;
    case Op::kAdd:
    case Op::kSubtract:
      if (dynamic) {
        // With a side unknown until run time, only a logical known side can be ruled out now. The
        // result stays kAny.
        ok = known != Type::kLogical;
      } else if (l.type == Type::kText && r.type == Type::kText) {
        ok = true;
        // Both text '+' and text '-' keep the total length. For example, 'AB  ' (4) with 'CD' (2)
        // gives 6. Any variable-length side makes the result variable.
        result = {Type::kText, l.length == kVariableLength || r.length == kVariableLength
                                   ? kVariableLength
                                   : l.length + r.length};
      } else if (l.type == Type::kNumber && r.type == Type::kNumber) {
        ok = true;
        result = kNumberType;
      } else if (l.type == Type::kDate && r.type == Type::kNumber) {
        ok = true;
        result = kDateType;
      } else if (op == Op::kAdd && l.type == Type::kNumber && r.type == Type::kDate) {
        ok = true;
        result = kDateType;
      } else if (op == Op::kSubtract && l.type == Type::kDate && r.type == Type::kDate) {
        ok = true;
        result = kNumberType;
      }
      break;
    case Op::kMultiply:
    case Op::kDivide:
    case Op::kModulo:
      ok = isOrAny(l.type, Type::kNumber) && isOrAny(r.type, Type::kNumber);
      result = kNumberType;
      break;
    // Operators that are not binary never reach here. `ok` stays false for them.
    case Op::kLiteral:
    case Op::kField:
    case Op::kNegate:
    case Op::kNot:
    case Op::kCall:
      break;
  }
  if (!ok) {
    // For example, "'A'+1" produces the detail "text + number" at the '+' sign.
    return typeMismatch(at.offset, std::string(typeName(l.type)) + " " + std::string(at.text) +
                                       " " + typeName(r.type));
  }
  Node n;
  n.op = op;
  n.position = at.offset + 1;
  n.argc = 2;
  n.args[0] = left;
  n.args[1] = right;
  n.type = result;
  return add(std::move(n), out);
}

Result<Expression> compile(std::string_view text, const RecordContext& ctx,
                           const CompileOptions& options, CompileError* error) {
  // Each call builds its own Parser and shares no parser state, which is what lets compile() run
  // on several threads at once.
  Parser parser(text, ctx, options);
  return parser.run(error);
}

}  // namespace dbe::expr
