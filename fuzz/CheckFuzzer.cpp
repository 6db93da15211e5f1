// libFuzzer target: any bytes as a script file for skribargs-explain
// --check. No input may crash or hang the checker, and what it reports must
// hold together: a file either compiles and is scanned or gets one error
// with a line inside the text; calls come in the order of the text, each at
// a line and column inside it, named as one of the engine's calls, with an
// input that starts with that name; a call is either skipped with a reason
// or read, and then every finding carries a message. Read as a module or
// as the engine's constants, it gives values or says why not.
#include <string_view>

#include "Check.h"
#include "Require.h"

namespace {

int LineCount(std::string_view text) {
  int lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

}  // namespace

bool InsideText(const SourceRange& r, size_t size) { return r.begin <= r.end && r.end <= size && r.line >= 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CheckedFile file = CheckSourceAll(text);
  const int lines = LineCount(text);
  if (!file.status.ok) {
    Require(!file.status.error.empty(), "an error without a message");
    Require(file.status.errorLine >= 0 && file.status.errorLine <= lines, "an error line outside the text");
    Require(file.calls.empty() && file.notes.empty(), "calls reported for a file that failed");
    return 0;
  }
  size_t lastOffset = 0;
  bool first = true;
  for (const CheckedCall& call : file.calls) {
    const SourceRange& name = call.site.nameRange;
    Reader reader = Reader::kPartyItems;
    Require(FindReader(call.site.name, &reader) && reader == call.site.reader, "a call that is not an engine call");
    Require(InsideText(name, size) && name.line <= lines && name.column >= 1, "a call outside the text");
    Require(first || name.begin > lastOffset, "calls out of order");
    first = false;
    lastOffset = name.begin;
    Require(std::string_view(call.input).substr(0, call.site.name.size()) == call.site.name,
            "an input without its name");
    for (const SourceRange& arg : call.site.arguments)
      Require(InsideText(arg, size) && arg.begin >= name.begin, "an argument outside its call");
    if (call.skipped != nullptr) {
      Require(!call.reason.empty(), "a skipped call without a reason");
    } else {
      Require(call.reading.ok && !call.reading.text.empty(), "a read call without a record");
      for (const Finding& f : call.findings)
        Require(!f.message.empty() && InsideText(f.range, size), "a finding without a message or place");
    }
  }
  for (const Finding& note : file.notes) Require(InsideText(note.range, size), "a note outside the text");
  // The same text as a module and as a file of the engine's constants: a
  // table of values, or why none; never a crash.
  const ModuleAnswer module = ReadModuleTable(text, "module.lua", {});
  Require(module.table != nullptr || !module.why.empty(), "a module with neither a table nor a why");
  GlobalValues constants;
  std::string error;
  if (!ReadGlobalConstants(text, "constants.lua", {}, &constants, &error))
    Require(!error.empty(), "constants refused without a why");
  return 0;
}
