// How the engine reads one script call. A call's arguments must be constant
// expressions, checked on the token stream of a Lua lexer; their values go
// to the matching reader of the module. Literals are read directly; any
// other constant expression is evaluated by Lua in a state with no library
// opened and a memory budget. The work is bounded by the call's length.
#ifndef SKRIBARGS_EXPLAIN_H
#define SKRIBARGS_EXPLAIN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DrovanSkribArgs.h"
#include "LuaLexer.h"

// The longest call, in bytes, that skribargs-explain takes.
constexpr size_t kMaxCallBytes = 65536;

struct ExplainLimits {
  size_t memoryBytes = size_t{8} << 20;  // all the evaluating state may allocate
  double seconds = 1.0;                  // wall-clock deadline per call, a second line of defence
};

// The module's readers, one per engine call.
enum class Reader { kPartyItems, kContItems, kFindObject, kFindNearby };

// "party_items", "cont_items", "find_object" or "find_nearby".
const char* ReaderName(Reader r);
bool FindReader(std::string_view name, Reader* r);
const char* ReaderNames();  // "party_items, cont_items, find_object, find_nearby"

// One argument position of an order: the record field it feeds
// ("containerId", ...; "flag" for party items' leading flag, which feeds
// none) and the short label editors show ("container", ...).
struct OrderSlot {
  const char* field;
  const char* label;
};

// The order a reader reads a call of `argumentCount` arguments in, forward
// or reversed, argument by argument; positions past the order are not read.
std::vector<OrderSlot> ReadingOrder(Reader r, bool reversed, size_t argumentCount);

// Every order the reader knows, forward first, for showing a call's
// signatures.
std::vector<std::vector<OrderSlot>> ReaderOrders(Reader r);

// One field of a record, as JSON and the tools show it.
struct RecordField {
  const char* name;  // count, containerId, objectRef, shape, ... reversed, anyShape
  int32_t value;
  bool isBool;
};

// The field of that name, or null.
const RecordField* FindField(const std::vector<RecordField>& fields, std::string_view name);

struct Explained {
  bool ok = false;
  Reader reader = Reader::kPartyItems;
  std::string text;                 // the record's text form
  std::vector<RecordField> fields;  // the record's fields, reversed (and anyShape) last
  bool reversed = false;
  std::vector<SkribFinding> findings;  // where the reading may not be what the script meant
  std::string error;                   // what went wrong, when !ok
};

struct CallNames;  // Config.h

// One call as a script writes it, e.g. "find_nearby(0, 20, 377, 204118)";
// its name one of `names`, or of the four readers' own names when null.
Explained ExplainCall(std::string_view input, const ExplainLimits& limits = {}, const CallNames* names = nullptr);

// A constant value as Lua holds it.
struct LuaValue {
  enum Kind { kNil, kBoolean, kInteger, kFloat, kString } kind = kNil;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string string;
};

// How the value is shown: 641, 2.5, "abc", true.
std::string LuaValueText(const LuaValue& v);

struct NamedValue;  // Values.h

// What a name means where a call stands: a local, and what it holds when
// the checker can prove it: a constant, or a table of them (`named`), or
// why not. Names that are no local are globals; a global the engine
// defines as a constant has `named` too.
struct NameBinding {
  bool local = false;
  const LuaValue* constant = nullptr;  // the value, when it is one: named->value
  const NamedValue* named = nullptr;
  const char* global = nullptr;  // for a global whose value is unknown here (a rebound _ENV): why
};
using NameResolver = std::function<NameBinding(std::string_view name)>;

// The tokens between a call's parentheses: null when each is part of a
// constant expression, else the first that is not, with why in *why. A name
// is constant when it is a table key, a name whose value is known (a local,
// or a field path from a table of known values: SHAPES.SWORD,
// SHAPES["SWORD"], SHAPES[1]), or math.huge, math.maxinteger,
// math.mininteger or math.pi while `math` is no local and globals are known
// (no rebound _ENV). `why` may be null when only the answer is wanted.
const Token* FirstNonConstant(std::span<const Token> args, const NameResolver& names, std::string* why);

// Reusable interpreter states for reading many calls, one after another.
struct Evaluator;
struct EvaluatorDeleter {
  void operator()(Evaluator* e) const;
};
using EvaluatorPtr = std::unique_ptr<Evaluator, EvaluatorDeleter>;
EvaluatorPtr MakeEvaluator(const ExplainLimits& limits = {});

// The plain state, with nothing on its stack between uses: a file may be
// compiled in it first. Null when it could not be made.
struct lua_State;
lua_State* PlainState(Evaluator& ev);

// Whether ReadArguments fills Explained::text (it does unless told not to:
// a run that shows only findings needs no record text).
void SetRecordText(Evaluator& ev, bool withText);

// Reads argument tokens that FirstNonConstant accepted with the given
// reader; each named value used is added to *constants as
// "NAME = VALUE (ORIGIN)", ORIGIN as OriginText gives it.
Explained ReadArguments(Evaluator& ev, Reader reader, std::span<const Token> args, const NameResolver& names,
                        std::vector<std::string>* constants);

// The value of one constant expression (the tokens of a <const> local's
// value); false when it has none: an error, several values, or a table.
bool EvaluateConstant(Evaluator& ev, std::span<const Token> expr, const NameResolver& names, LuaValue* out);

#endif
