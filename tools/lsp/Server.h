// The language server: JSON-RPC messages in, the protocol's answers and
// notifications out. It parses and writes the protocol's JSON, keeps the
// open documents, converts positions, and calls the features for all else.
#ifndef SKRIBARGS_LSP_SERVER_H
#define SKRIBARGS_LSP_SERVER_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Transport.h"

// One line for the log (standard error, never the protocol's output).
using LogLine = std::function<void(std::string_view line)>;

struct ServerOptions {
  std::vector<std::string> calls;  // --call NAME=READER, after each document's .skribargs names
};

// The exit status after `shutdown` then `exit`.
constexpr int kServerDone = 0;
// After `exit` without `shutdown`, at the end of input before `shutdown`,
// or when output cannot be written.
constexpr int kServerAborted = 1;

// Serves one client until `exit` or the end of input.
int RunServer(MessageReader& in, const WriteBytes& out, const LogLine& log, const ServerOptions& options);

// The same, one message at a time, for a caller with its own loop; `out`
// and `log` must outlive the server.
struct Server;
struct ServerDeleter {
  void operator()(Server* s) const;
};
using ServerPtr = std::unique_ptr<Server, ServerDeleter>;
ServerPtr MakeServer(const WriteBytes& out, const LogLine& log, const ServerOptions& options);
void HandleMessage(Server& s, const std::string& body);
// The frames read together, in order; a request that a $/cancelRequest among
// them names is answered RequestCancelled (-32800) instead of being computed.
// Each frame's body is taken.
void HandleFrames(Server& s, std::vector<Frame>& frames);
// Publishes the diagnostics of each document changed since they were last
// sent: when no more input is waiting.
void PublishPending(Server& s);

// The same over standard input and output, logging to standard error.
int RunLanguageServer(const ServerOptions& options);

#endif
