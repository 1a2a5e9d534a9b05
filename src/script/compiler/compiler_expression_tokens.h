#pragma once
// The tokens of a QuarnScript expression: their kinds, roles and precedences, and the operator
// codes that the evaluator stacks. The tokenizer (ScriptCompiler::tokenizeExpression) cuts the
// expression text into a token list framed by "(" and ")", checking each token against what
// may follow the one before it.

#include <cstdint>

#include "runtime/dyn_string.h"
#include "runtime/vector.h"
#include "text/lexer.h"

enum ExprTokenKind : int32_t {
    ExprOperand = 0,  // name, number or literal
    ExprFunction = 1,
    ExprPlus = 2,
    ExprIncrement = 3,
    ExprUnaryPlus = 4,
    ExprMinus = 5,
    ExprDecrement = 6,
    ExprUnaryMinus = 7,
    ExprMultiply = 8,
    ExprDivide = 9,
    ExprBitAnd = 10,
    ExprBitOr = 11,
    ExprNot = 12,
    ExprXor = 13,
    ExprInvert = 14,
    ExprModulo = 15,
    ExprShiftLeft = 16,
    ExprShiftRight = 17,
    ExprDot = 18,
    ExprComma = 19,
    ExprOpen = 20,
    ExprClose = 21,
    ExprIndexOpen = 22,
    ExprIndexClose = 23,
    ExprGreater = 24,
    ExprGreaterEqual = 25,
    ExprLess = 26,
    ExprLessEqual = 27,
    ExprNotEqual = 28,
    ExprAssign = 29,
    ExprEqual = 30,
    ExprLogicalAnd = 31,
    ExprLogicalOr = 32,
    ExprDereference = 33,
    ExprAddress = 34,
    ExprArrow = 35,
    ExprToInt = 36,
    ExprToFloat = 37,
    ExprToString = 38,
    ExprToMemory = 39,
    ExprStrlen = 40,
    ExprMemlen = 41,
};

enum ExprRole : int32_t {
    RoleUnary = 0,  // unary operator or conversion
    RoleBinary = 1,
    RoleBracket = 2,  // bracket or literal
    RoleNumber = 3,
    RoleVariable = 4,
    RoleFunction = 5,
};

struct ExprToken {
    int32_t kind = ExprOperand;
    int32_t role = RoleBracket;
    uint8_t precedence = 255;  // lower binds tighter; 255 is no operator
    DynString text;
};

// The codes of the operators on the evaluator's operator stack.
enum OperatorCode : int32_t {
    OpAdd = 0,
    OpIncrement = 1,
    OpUnaryPlus = 2,
    OpSubtract = 3,
    OpDecrement = 4,
    OpNegate = 5,
    OpMultiply = 6,
    OpDivide = 7,
    OpBitAnd = 8,
    OpBitOr = 9,
    OpNot = 10,
    OpXor = 11,
    OpInvert = 12,
    OpModulo = 13,
    OpShiftLeft = 14,
    OpShiftRight = 15,
    OpComma = 16,
    OpGreater = 17,
    OpGreaterEqual = 18,
    OpLess = 19,
    OpLessEqual = 20,
    OpNotEqual = 21,
    OpAssign = 22,
    OpEqual = 23,
    OpLogicalAnd = 24,
    OpLogicalOr = 25,
    OpDereference = 26,
    OpAddress = 27,
    OpMember = 28,
    OpIndex = 29,
    OpArrow = 30,
    OpToInt = 31,
    OpToString = 32,
    OpToFloat = 33,
    OpToMemory = 34,
    OpStrlen = 35,
    OpMemlen = 36,
};

// Precedence of an operator by its text and use: unary "&", "*", "+", "-" 2, binary "&" 8,
// binary "*" 3, binary "+" and "-" 4, the others as their token kinds have it.
int32_t operatorRank(const char* text, bool binary);
// Precedence of a token kind (255 for operands, function names and other non-operators).
int32_t precedenceOfKind(int32_t kind);
// The operator code stacked for a token kind; -1 for tokens that stack nothing.
int32_t operatorCodeOfKind(int32_t kind);
// The expression lexer: the program's delimiters plus "|" and ".", numbers keep their point.
void configureExpressionLexer(Lexer& lexer);
// Frees every token's text and the list.
void releaseTokens(Vector& tokens);
// Frees the tokens' own texts and empties the list, keeping its block.
void clearTokens(Vector& tokens);
