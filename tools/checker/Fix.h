// Rewriting reversed calls in the order the engine reads forward. Each
// argument keeps its text, only moved; a field the forward order needs and
// the call did not give is written as the value the reader used. Every
// rewrite is proven before it is offered: the new call is read again by the
// module, and a whole file is written only when it compiles after and every
// call in it reads as before.
#ifndef SKRIBARGS_FIX_H
#define SKRIBARGS_FIX_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"

// Reads argument text in the call's own scope, as the engine would.
using ArgumentRereader = std::function<Explained(std::string_view args)>;

// The rewrite of one call that was read reversed (call.reading.reversed),
// or why there is none: the call has no parentheses, a comment lies inside
// them, an argument the reversed order does not read would be lost, or the
// new call, read again, cannot be read, would read a different record,
// would itself be read reversed, or would raise an order warning
// (ambiguous, reversed-missed, implausible).
FixPlan PlanFix(const CheckedCall& call, std::string_view source, const ArgumentRereader& reread);

struct RefusedFix {
  int line = 0;
  int column = 0;
  std::string call;  // the call's name
  std::string why;
};

struct FileFix {
  bool ok = false;                  // the new text is proven, or nothing needed fixing
  std::string text;                 // the new text when ok, else the source as it was
  size_t fixed = 0;                 // calls rewritten
  size_t removed = 0;               // suppressions that silenced nothing, removed
  std::vector<RefusedFix> refused;  // reversed calls left as they are
  int errorLine = 0;
  std::string error;  // why nothing can be written, when !ok
};

// Every fixable call of the source rewritten, and every suppression that
// silences nothing removed (Suppression.h), also one that silenced only a
// warning the rewrite mends; everything else is kept byte for byte. Not ok
// when the source does not compile, or when the new text does not compile
// or a call in it reads otherwise than before (a fixed call: the same
// record, read forward; any other: its warnings silenced as before).
FileFix FixSource(std::string_view source, const CheckSettings& settings);

// The codes of the order warnings: a proven rewrite into the forward order
// mends exactly these.
bool IsOrderCode(std::string_view code);

// A unified diff of two texts, with the path as both file names (a/PATH and
// b/PATH, quoted as git quotes names, for patch -p1 and git apply); empty
// when they are equal.
std::string UnifiedDiff(const std::string& path, std::string_view before, std::string_view after);

#endif
