// libFuzzer target: any bytes as a script file for skribargs-explain
// --check --fix. The fix may refuse, but what it writes must be what it
// promises: a text that does not compile is never rewritten; a rewritten
// text compiles, and holds the same calls in the same order, each reading
// the same record as before and in the same order as before, except that
// each reversed call that was fixed now reads forward; a call not fixed
// keeps its findings, silenced as before; every reversed call is either
// fixed or refused with a reason.
#include <algorithm>
#include <string_view>

#include "Check.h"
#include "Fix.h"
#include "Require.h"

namespace {

bool IsReversed(const CheckedCall& c) { return c.skipped == nullptr && c.reading.ok && c.reading.reversed; }

bool WasRefused(const FileFix& fix, const CheckedCall& c) {
  return std::any_of(fix.refused.begin(), fix.refused.end(), [&c](const RefusedFix& r) {
    return r.line == c.site.nameRange.line && r.column == c.site.nameRange.column && r.call == c.site.name;
  });
}

// The record's fields but its order, which a fix changes.
bool SameRecord(const Explained& a, const Explained& b) {
  const auto notOrder = [](const RecordField& f) { return std::string_view(f.name) != "reversed"; };
  std::vector<RecordField> x;
  std::vector<RecordField> y;
  std::copy_if(a.fields.begin(), a.fields.end(), std::back_inserter(x), notOrder);
  std::copy_if(b.fields.begin(), b.fields.end(), std::back_inserter(y), notOrder);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const RecordField& f, const RecordField& g) {
    return std::string_view(f.name) == g.name && f.value == g.value && f.isBool == g.isBool;
  });
}

void CheckReadsAsBefore(const CheckedCall& before, const CheckedCall& after, bool fixed) {
  Require(before.site.name == after.site.name && before.site.reader == after.site.reader,
          "a rewritten text with another call");
  const std::string_view skippedBefore = before.skipped != nullptr ? before.skipped : "";
  const std::string_view skippedAfter = after.skipped != nullptr ? after.skipped : "";
  Require(skippedBefore == skippedAfter, "a call skipped otherwise after the rewrite");
  if (before.skipped != nullptr) return;
  Require(before.reading.ok == after.reading.ok && SameRecord(before.reading, after.reading),
          "a call that reads another record after the rewrite");
  Require(after.reading.reversed == (before.reading.reversed && !fixed), "a call whose order reads otherwise");
  if (fixed) return;
  Require(std::equal(before.findings.begin(), before.findings.end(), after.findings.begin(), after.findings.end(),
                     [](const Finding& f, const Finding& g) { return f.code == g.code && f.silenced == g.silenced; }),
          "a call not fixed whose findings or their silencing changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const FileFix fix = FixSource(source, {});
  const bool changed = fix.text != source;
  Require(fix.ok || (!fix.error.empty() && !changed), "a fix that failed without a reason, or changed the text");
  Require(changed == (fix.fixed > 0 || fix.removed > 0),
          "something fixed and the text unchanged, or changed with nothing fixed");
  for (const RefusedFix& r : fix.refused) Require(!r.why.empty(), "a refusal without a reason");
  const CheckedFile before = CheckSourceAll(source);
  if (!before.status.ok) {
    Require(!fix.ok && !changed, "a text that does not compile was fixed");
    return 0;
  }
  if (!fix.ok) return 0;  // the fix refused: nothing written
  const CheckedFile after = CheckSourceAll(fix.text);
  Require(after.status.ok, "a rewritten text that does not compile");
  Require(after.calls.size() == before.calls.size(), "a rewritten text with more or fewer calls");
  size_t reversed = 0;
  for (size_t i = 0; i < before.calls.size(); ++i) {
    const CheckedCall& b = before.calls[i];
    const bool refused = WasRefused(fix, b);
    Require(!refused || IsReversed(b), "a refusal for a call that is not reversed");
    if (IsReversed(b)) ++reversed;
    CheckReadsAsBefore(b, after.calls[i], IsReversed(b) && !refused);
  }
  Require(fix.fixed + fix.refused.size() == reversed, "a reversed call neither fixed nor refused");
  return 0;
}
