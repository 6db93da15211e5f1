// Messages framed as the language server protocol frames them: header
// lines ("Content-Length: N", and optionally "Content-Type: ..."), each
// ended by "\r\n", a blank line, then N bytes of JSON. Reading is bounded:
// a header line or a body over its limit is read past and dropped, never
// held, and bytes that belong to no message are skipped up to the next
// Content-Length header.
#ifndef SKRIBARGS_LSP_TRANSPORT_H
#define SKRIBARGS_LSP_TRANSPORT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ScriptFiles.h"

// Reads up to `size` bytes into `buffer`, waiting for at least one; 0 at the
// end of input or on an error.
using ReadBytes = std::function<size_t(char* buffer, size_t size)>;
// Writes all the bytes; false when they cannot be written.
using WriteBytes = std::function<bool(std::string_view bytes)>;

constexpr size_t kMaxHeaderLine = 4096;
// The largest document, plus room for JSON's escapes and the message around it.
constexpr size_t kMaxMessageBytes = kMaxFileBytes + (kMaxFileBytes / 4);

struct MessageReader {
  ReadBytes read;
  std::string buffer;
  size_t pos = 0;  // the first byte of `buffer` not yet taken
  bool ended = false;
};

// kTooLarge: a frame over kMaxMessageBytes, read past unparsed.
enum class FrameStatus { kMessage, kBadFrame, kTooLarge, kEnd };

struct Frame {
  FrameStatus status = FrameStatus::kEnd;
  std::string body;   // kMessage: the JSON text
  std::string error;  // kBadFrame, kTooLarge: what was wrong
};

// The next message, a frame that was wrong (what was read of it is dropped),
// or the end of input.
Frame ReadFrame(MessageReader& r);

// Whether bytes are already waiting: more messages are on their way.
bool HasBufferedInput(const MessageReader& r);

// The body with its header.
std::string FrameMessage(std::string_view body);

// The process's standard input and output, unbuffered on input so a
// message is handled as soon as it is complete. A read that fails ends the
// input, and `error` says why.
ReadBytes StandardInputBytes(std::string* error);
WriteBytes StandardOutputBytes();

#endif
