// libFuzzer target: any bytes as what an editor sends skribargs-explain
// --lsp. The bytes are served to the transport in chunks of varied sizes,
// so a frame may arrive split anywhere; every frame they hold is read and
// given to the server, with those already waiting behind it as the
// server's own loop gives them, and the diagnostics published as that loop
// publishes them. No input may crash or hang the server, and what it writes
// must hold together: each write is one well-framed message whose body is a
// JSON-RPC 2.0 object, either a notification (a method and its params) or a
// response (an id, and a result or an error with a code and a message); a
// frame gets at most one response.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Require.h"
#include "Server.h"
#include "Transport.h"

namespace {

using Json = nlohmann::json;

// Chunk sizes that split headers, their line ends and bodies at many places.
constexpr std::array<size_t, 6> kChunkSizes = {1, 7, 64, 3, 512, 4096};

struct Input {
  std::string_view bytes;
  size_t served = 0;
  size_t reads = 0;
};

size_t Serve(Input& in, char* buffer, size_t size) {
  const size_t n = std::min({size, kChunkSizes[in.reads++ % kChunkSizes.size()], in.bytes.size() - in.served});
  std::memcpy(buffer, in.bytes.data() + in.served, n);
  in.served += n;
  return n;
}

// The body of one framed message: "Content-Length: N\r\n\r\n" and N bytes.
std::string_view BodyOf(std::string_view message) {
  constexpr std::string_view kHeader = "Content-Length: ";
  Require(message.substr(0, kHeader.size()) == kHeader, "a message without its Content-Length header");
  const size_t blank = message.find("\r\n\r\n");
  Require(blank != std::string_view::npos, "a message without a blank line after its header");
  size_t length = 0;
  for (const char c : message.substr(kHeader.size(), blank - kHeader.size())) {
    Require(c >= '0' && c <= '9' && length < (size_t{1} << 40), "a Content-Length that is no byte count");
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  const std::string_view body = message.substr(blank + 4);
  Require(body.size() == length, "a Content-Length that is not the body's size");
  return body;
}

bool IsResponse(const Json& m) {
  const auto id = m.find("id");
  if (id == m.end() || m.contains("method")) return false;
  Require(id->is_number_integer() || id->is_string() || id->is_null(), "a response whose id is no id");
  const auto error = m.find("error");
  Require(m.contains("result") != (error != m.end()), "a response with neither or both of result and error");
  if (error != m.end())
    Require(error->is_object() && error->value("code", Json()).is_number_integer() &&
                error->value("message", Json()).is_string(),
            "an error without a code and a message");
  return true;
}

// Checks one message the server wrote; true for a response.
bool CheckWritten(std::string_view message) {
  const Json m = Json::parse(BodyOf(message), nullptr, false);
  Require(!m.is_discarded(), "a message body that is no JSON");
  Require(m.is_object() && m.value("jsonrpc", Json()) == "2.0", "a message that is no JSON-RPC 2.0 object");
  if (IsResponse(m)) return true;
  Require(m.value("method", Json()).is_string() && m.contains("params") && !m.contains("id"),
          "a message that is neither a response nor a notification");
  return false;
}

// The next frame and those already waiting behind it; empty at the end.
std::vector<Frame> ReadBatch(MessageReader& reader) {
  std::vector<Frame> frames;
  do {
    Frame f = ReadFrame(reader);
    if (f.status == FrameStatus::kEnd) break;
    Require(f.status == FrameStatus::kMessage || !f.error.empty(), "a bad frame without a reason");
    frames.push_back(std::move(f));
  } while (HasBufferedInput(reader));
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  MessageReader reader;
  reader.read = [&input](char* buffer, size_t n) { return Serve(input, buffer, n); };
  size_t responses = 0;
  const WriteBytes out = [&responses](std::string_view bytes) {
    if (CheckWritten(bytes)) ++responses;
    return true;
  };
  const LogLine log = [](std::string_view line) { Require(!line.empty(), "an empty log line"); };
  const ServerPtr server = MakeServer(out, log, {});
  size_t frames = 0;
  for (;;) {
    std::vector<Frame> batch = ReadBatch(reader);
    if (batch.empty()) break;
    frames += batch.size();
    Require(frames <= size, "more frames than bytes");
    responses = 0;
    const size_t count = batch.size();
    HandleFrames(*server, batch);
    Require(responses <= count, "more responses than frames");
    if (!HasBufferedInput(reader)) PublishPending(*server);
  }
  Require(input.served == size, "input left unread at its end");
  PublishPending(*server);
  return 0;
}
