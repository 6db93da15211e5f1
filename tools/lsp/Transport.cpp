#include "Transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr size_t kChunk = 65536;
constexpr std::string_view kContentLength = "content-length:";

// Reads more input into the buffer; false at the end of input.
bool Fill(MessageReader& r) {
  if (r.ended) return false;
  if (r.pos > 0 && r.pos * 2 >= r.buffer.size()) {  // drop what was taken, now and then
    r.buffer.erase(0, r.pos);
    r.pos = 0;
  }
  char chunk[kChunk];
  const size_t n = r.read(chunk, sizeof chunk);
  r.buffer.append(chunk, n);
  if (n == 0) r.ended = true;
  return n > 0;
}

struct Line {
  bool found = false;     // false at the end of input
  bool tooLong = false;   // longer than kMaxHeaderLine: its bytes are dropped
  size_t begin = 0;       // in the buffer, when !tooLong
  std::string_view text;  // without its line break, when !tooLong
};

// The next line, up to "\n" (a "\r" before it is dropped).
Line NextLine(MessageReader& r) {
  Line line;
  size_t scanned = 0;  // bytes from r.pos on that hold no line feed
  for (;;) {
    const size_t nl = r.buffer.find('\n', r.pos + scanned);
    if (nl != std::string::npos) {
      line.found = true;
      line.tooLong = line.tooLong || nl - r.pos > kMaxHeaderLine;
      line.begin = r.pos;
      const size_t end = nl > r.pos && r.buffer[nl - 1] == '\r' ? nl - 1 : nl;
      if (!line.tooLong) line.text = std::string_view(r.buffer).substr(r.pos, end - r.pos);
      r.pos = nl + 1;
      return line;
    }
    if (r.buffer.size() - r.pos > kMaxHeaderLine) {  // too long: read on, holding nothing
      line.tooLong = true;
      r.pos = r.buffer.size();
    }
    scanned = r.buffer.size() - r.pos;
    if (!Fill(r)) {
      line.found = line.tooLong || r.pos < r.buffer.size();
      line.begin = r.pos;
      if (!line.tooLong) line.text = std::string_view(r.buffer).substr(r.pos);
      r.pos = r.buffer.size();
      return line;
    }
  }
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

size_t FindNoCase(std::string_view s, std::string_view what) {
  for (size_t i = 0; i + what.size() <= s.size(); ++i)
    if (StartsWithNoCase(s.substr(i), what)) return i;
  return std::string_view::npos;
}

// "Name: value" with a name of letters, digits and '-'.
bool IsHeader(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; });
}

bool ParseLength(std::string_view value, size_t* length) {
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  value = value.substr(first, value.find_last_not_of(" \t") + 1 - first);
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *length);
  return ec == std::errc() && end == value.data() + value.size();
}

std::string Shown(std::string_view s) { return std::string(s.substr(0, 60)) + (s.size() > 60 ? "..." : ""); }

// Skips lines up to the next one that holds a Content-Length header, which
// is left to be read.
Frame Resync(MessageReader& r, std::string error) {
  for (;;) {
    const Line line = NextLine(r);
    if (!line.found) break;
    const size_t at = line.tooLong ? std::string_view::npos : FindNoCase(line.text, kContentLength);
    if (at != std::string_view::npos) {
      r.pos = line.begin + at;
      break;
    }
  }
  return {FrameStatus::kBadFrame, {}, std::move(error)};
}

// Reads and drops `length` bytes.
void Skip(MessageReader& r, size_t length) {
  while (length > 0) {
    if (r.pos == r.buffer.size() && !Fill(r)) return;
    const size_t n = std::min(length, r.buffer.size() - r.pos);
    r.pos += n;
    length -= n;
  }
}

// A body that is mostly still to come goes straight into its own string,
// read to its exact length, so a large message is held once and the buffer
// stays a chunk or two long; a smaller one is read in chunks, which bring
// the messages behind it along (a burst of changes is then seen as one).
Frame ReadBody(MessageReader& r, size_t length) {
  if (length > kMaxMessageBytes) {
    Skip(r, length);
    return {FrameStatus::kTooLarge,
            {},
            "a message of " + std::to_string(length) + " bytes; the limit is " + std::to_string(kMaxMessageBytes)};
  }
  if (length - std::min(length, r.buffer.size() - r.pos) <= kChunk) {
    while (r.buffer.size() - r.pos < length)
      if (!Fill(r)) {
        r.pos = r.buffer.size();
        return {FrameStatus::kBadFrame, {}, "the input ended inside a message"};
      }
    Frame f{FrameStatus::kMessage, r.buffer.substr(r.pos, length), {}};
    r.pos += length;
    return f;
  }
  Frame f{FrameStatus::kMessage, {}, {}};
  const size_t buffered = std::min(length, r.buffer.size() - r.pos);
  f.body.resize(length);
  r.buffer.copy(f.body.data(), buffered, r.pos);
  r.pos += buffered;
  for (size_t got = buffered; got < length;) {
    const size_t n = r.ended ? 0 : r.read(f.body.data() + got, length - got);
    if (n == 0) {
      r.ended = true;
      return {FrameStatus::kBadFrame, {}, "the input ended inside a message"};
    }
    got += n;
  }
  return f;
}

}  // namespace

Frame ReadFrame(MessageReader& r) {
  bool sawHeader = false;
  bool haveLength = false;
  size_t length = 0;
  for (;;) {
    const Line line = NextLine(r);
    if (!line.found) {
      if (sawHeader) return {FrameStatus::kBadFrame, {}, "the input ended inside a message's headers"};
      return {};
    }
    if (line.tooLong) return Resync(r, "a header line longer than " + std::to_string(kMaxHeaderLine) + " bytes");
    if (line.text.empty()) {
      if (!sawHeader) continue;  // blank lines between messages
      if (!haveLength) return Resync(r, "a message without a Content-Length header");
      return ReadBody(r, length);
    }
    if (StartsWithNoCase(line.text, kContentLength)) {
      if (!ParseLength(line.text.substr(kContentLength.size()), &length))
        return Resync(r, "a Content-Length that is no byte count: '" + Shown(line.text) + "'");
      haveLength = true;
    } else if (const size_t at = FindNoCase(line.text, kContentLength); at != std::string_view::npos) {
      r.pos = line.begin + at;  // the next message starts there
      return {FrameStatus::kBadFrame, {}, "bytes outside any message: '" + Shown(line.text.substr(0, at)) + "'"};
    } else if (!IsHeader(line.text)) {
      return Resync(r, "bytes outside any message: '" + Shown(line.text) + "'");
    }
    sawHeader = true;
  }
}

bool HasBufferedInput(const MessageReader& r) { return r.pos < r.buffer.size(); }

std::string FrameMessage(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

ReadBytes StandardInputBytes(std::string* error) {
  return [error](char* buffer, size_t size) -> size_t {
    for (;;) {
#ifdef _WIN32
      const int n = _read(0, buffer, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
#else
      const ssize_t n = ::read(0, buffer, size);
#endif
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) {
        *error = std::generic_category().message(errno);
        return 0;
      }
    }
  };
}

WriteBytes StandardOutputBytes() {
  return [](std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
  };
}
