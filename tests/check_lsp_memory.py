#!/usr/bin/env python3
"""skribargs-explain --lsp's peak memory, measured on the process itself.

Each case feeds the server one framed session (initialize, the documents
opened, requests, shutdown) and, once the shutdown is answered, reads its
peak resident size (VmHWM, which counts from the server's own start, not
the forked test's), then sends exit. The server must answer
every request, end with 0, and stay within the case's bound: a 16 MiB
document of engine calls under 100 MB (the text, its line index and a fixed
base; --check on the same text takes about 60 MB, Lua's compile most of
it), and 3,000 small documents within four times their text plus 32 MiB.
"""
import json
import os
import subprocess
import sys
import threading

MIB = 1 << 20


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def request(id_, method, params):
    return frame({"jsonrpc": "2.0", "id": id_, "method": method, "params": params})


def notification(method, params):
    return frame({"jsonrpc": "2.0", "method": method, "params": params})


def session(documents, whole):
    """Initialize, then for each document: open it and hover in its middle (on line 100 of a small one);
    when `whole`, also ask for its inlay hints and code actions over every
    line."""
    out = [request(1, "initialize", {"capabilities": {}}), notification("initialized", {})]
    everything = {"start": {"line": 0, "character": 0}, "end": {"line": 1 << 30, "character": 0}}
    next_id = 2
    for uri, text in documents:
        doc = {"uri": uri}
        out.append(notification("textDocument/didOpen",
                                {"textDocument": {"uri": uri, "languageId": "lua", "version": 1, "text": text}}))
        middle = {"line": text.count("\n") // 2 if whole else 100, "character": 2}
        out.append(request(next_id, "textDocument/hover", {"textDocument": doc, "position": middle}))
        next_id += 1
        if whole:
            out.append(request(next_id, "textDocument/inlayHint", {"textDocument": doc, "range": everything}))
            out.append(request(next_id + 1, "textDocument/codeAction",
                               {"textDocument": doc, "range": everything, "context": {"diagnostics": []}}))
            next_id += 2
    out.append(request(next_id, "shutdown", None))  # `exit` follows once the peak is read
    return b"".join(out), next_id


def read_message(stream):
    """The next message the server writes, or None at the end of output."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        if line in (b"\r\n", b"\n") and length is not None:
            return json.loads(stream.read(length))
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])


def high_water_mark(pid):
    """The process's peak resident size in bytes (VmHWM: its own, from its exec on)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    sys.exit("FAIL: no VmHWM in /proc/%d/status" % pid)


def run_measured(command, data, last_id):
    """Runs the command on the session: its status, messages, errors and
    peak resident size, read once the last request is answered and before
    `exit` is sent."""
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = []
    errors = threading.Thread(target=lambda: err.append(child.stderr.read()))
    errors.start()
    writer = threading.Thread(target=lambda: child.stdin.write(data))
    writer.start()
    messages = []
    while not messages or messages[-1].get("id") != last_id:
        message = read_message(child.stdout)
        if message is None:
            break
        messages.append(message)
    writer.join()
    peak = high_water_mark(child.pid)
    child.stdin.write(notification("exit", None))
    child.stdin.close()
    child.stdout.read()
    errors.join()
    return child.wait(), messages, err[0], peak


def peak_of(tool, documents, whole):
    """The server's peak resident size in bytes, after checking its answers."""
    data, last_id = session(documents, whole)
    returncode, messages, stderr, peak = run_measured([tool, "--lsp"], data, last_id)
    if returncode != 0:
        sys.exit("FAIL: the server ended with %d: %s" % (returncode, stderr.decode(errors="replace")))
    answered = {m["id"] for m in messages if "id" in m and "result" in m}
    missing = set(range(1, last_id + 1)) - answered
    if missing:
        sys.exit("FAIL: no answer to %d requests, the first %d" % (len(missing), min(missing)))
    published = [m for m in messages if m.get("method") == "textDocument/publishDiagnostics"]
    if len(published) != len(documents):
        sys.exit("FAIL: diagnostics for %d of %d documents" % (len(published), len(documents)))
    return peak


def main():
    tool = sys.argv[1]
    calls = "party_items(1)\n" * (16 * MIB // 15)
    peak = peak_of(tool, [("file:///memory/calls.lua", calls)], True)
    print("a %d-byte document of %d calls: %.1f MB peak" % (len(calls), calls.count("\n"), peak / 1e6))
    if peak >= 100e6:
        sys.exit("FAIL: over 100 MB")

    small = "party_items(1)\n" * 480
    documents = [("file:///memory/%d.lua" % i, small) for i in range(3000)]
    text = len(small) * len(documents)
    peak = peak_of(tool, documents, False)
    print("3000 documents of %d bytes in all: %.1f MB peak" % (text, peak / 1e6))
    if peak >= 4 * text + 32 * MIB:
        sys.exit("FAIL: over four times the text and 32 MiB")


if __name__ == "__main__":
    main()
