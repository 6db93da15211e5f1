// libFuzzer target: any bytes as a script file for skribargs-explain
// --check. No input may crash or hang the checker, and what it reports must
// hold together: a file either compiles and is scanned or gets one error
// with a line inside the text; calls come in the order of the text, each at
// a line and column inside it, named as one of the engine's calls, with an
// input that starts with that name; a call is either skipped with a reason
// or read, and then every finding carries a message.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FileCheck file = CheckSource(text);
  const int lines = LineCount(text);
  if (!file.ok) {
    Require(!file.error.empty(), "an error without a message");
    Require(file.errorLine >= 0 && file.errorLine <= lines, "an error line outside the text");
    Require(file.calls.empty(), "calls reported for a file that failed");
    return 0;
  }
  int lastLine = 0, lastColumn = 0;
  for (const CheckedCall& call : file.calls) {
    Require(IsEngineCall(call.name), "a call that is not an engine call");
    Require(call.line >= 1 && call.line <= lines && call.column >= 1, "a call outside the text");
    Require(call.line > lastLine || (call.line == lastLine && call.column > lastColumn), "calls out of order");
    lastLine = call.line;
    lastColumn = call.column;
    Require(std::string_view(call.input).substr(0, call.name.size()) == call.name, "an input without its name");
    if (call.skipped != nullptr) {
      Require(!call.reason.empty(), "a skipped call without a reason");
    } else {
      Require(call.reading.ok && !call.reading.text.empty(), "a read call without a record");
      for (const SkribFinding& f : call.reading.findings) Require(!f.message.empty(), "a finding without a message");
    }
  }
  return 0;
}
