%{
// Expression grammar. Values are signed 64-bit while the expression is
// evaluated; registers and memory words enter zero-extended, literals
// sign-extended from 32 bits.
#include "parser.tab.h"

#include "cpu/reg.h"
#include "monitor/expr.h"

#include <stdexcept>
#include <string>

// Grown copies of the parse stack live in yyparse's frame, so nothing is
// left behind when an action, the lexer or yyerror throws out of it.
#define YYSTACK_USE_ALLOCA 1
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

int yylex();

static int64_t divide(int64_t dividend, int64_t divisor) {
  if (divisor == 0) throw std::runtime_error("Division by zero");
  if (dividend == INT64_MIN && divisor == -1)
    throw std::runtime_error("Division overflow: -9223372036854775808 / -1");
  return dividend / divisor;
}

// Wrapping arithmetic of the 64-bit values.
static int64_t wrap(uint64_t value) { return (int64_t)value; }
%}

%code requires {
#include <cstdint>
#include <string>
}

%code provides {
void yyerror(int64_t *result, const std::string &message);
uint32_t pexp_read_cpu_reg_value(int64_t reg_code);
uint32_t pexp_read_memory_value(uint32_t addr);
}

%define api.value.type {int64_t}
%parse-param {int64_t *result}

%token NUMBER REGISTER AND EQ NEQ

%left AND
%left EQ NEQ
%left '+' '-'
%left '*' '/'

%%

input
  : %empty                { *result = 0; }
  | expr                  { *result = $1; }
  ;

expr
  : NUMBER                { $$ = $1; }
  | expr '+' expr         { $$ = wrap((uint64_t)$1 + (uint64_t)$3); }
  | expr '-' expr         { $$ = wrap((uint64_t)$1 - (uint64_t)$3); }
  | expr '*' expr         { $$ = wrap((uint64_t)$1 * (uint64_t)$3); }
  | expr '/' expr         { $$ = divide($1, $3); }
  | expr EQ expr          { $$ = $1 == $3; }
  | expr NEQ expr         { $$ = $1 != $3; }
  | expr AND expr         { $$ = $1 != 0 && $3 != 0; }
  | '(' expr ')'          { $$ = $2; }
  | '-' expr              { $$ = wrap(-(uint64_t)$2); }
  | '*' expr              { $$ = pexp_read_memory_value((uint32_t)$2); }
  | REGISTER              { $$ = pexp_read_cpu_reg_value($1); }
  ;

%%

void yyerror(int64_t *, const std::string &message) {
  throw std::runtime_error("Parse error:" + message);
}

uint32_t pexp_read_cpu_reg_value(int64_t reg_code) {
  switch (reg_code) {
  case 0x6178: return cpu.eax;
  case 0x6378: return cpu.ecx;
  case 0x6478: return cpu.edx;
  case 0x6278: return cpu.ebx;
  case 0x7370: return cpu.esp;
  case 0x6270: return cpu.ebp;
  case 0x7369: return cpu.esi;
  case 0x6469: return cpu.edi;
  case 0x6970: return cpu.eip;
  default: throw std::invalid_argument("Invalid register name.");
  }
}

uint32_t pexp_read_memory_value(uint32_t addr) { return console_read(addr, 4); }
