#!/usr/bin/env python3
"""Runs every command the docs show with its output, and fails when the
output differs.

    docs_examples.py --tool SKRIBARGS_EXPLAIN [--host ENGINE_HOST] PAGE.md|DIR...

The convention (docs/maintaining.md says it for writers):

- Only ```console blocks are run. A line starting with "$ " is a command
  (a line ending in a backslash continues it); the lines after it, up to the
  next "$ " or the block's end, are what it writes on standard output.
- A line ending in "(on standard error)" is expected on standard error
  instead; a last line "(exit status N)" is the command's exit status, 0
  when none is shown.
- "$ cat FILE" of a file that does not exist yet first creates it from the
  lines shown, so the docs show their fixtures and the test builds them.
- Each page runs its blocks in order in one scratch directory of its own,
  which starts as a copy of the project's examples/ directory. Each command
  runs there in a fresh bash, with skribargs-explain and EngineHost first on
  PATH. The scratch directory's path is shown as /tmp/game.

It also fails on a link to a file, or to a page's heading, that is not there.
"""

import argparse
import difflib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

PLACEHOLDER = "/tmp/game"
STDERR_NOTE = "(on standard error)"
STATUS_LINE = re.compile(r"^\(exit status (\d+)\)$")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")


class Example:
    """One command, where the docs show it, and what it should give."""

    def __init__(self, page, line, command, indent):
        self.page = page
        self.line = line
        self.command = command
        self.indent = indent
        self.shown = []  # the lines under the command, as written
        self.shown_at = 0  # the page's 0-based line index of the first of them

    def expected(self):
        out, err, status = [], [], 0
        lines = list(self.shown)
        if lines and STATUS_LINE.match(lines[-1]):
            status = int(STATUS_LINE.match(lines.pop()).group(1))
        for text in lines:
            if text.endswith(STDERR_NOTE):
                err.append(text[: -len(STDERR_NOTE)].rstrip())
            else:
                out.append(text.rstrip())
        return out, err, status


def console_blocks(page):
    """Yields (first line number, lines) of each ```console block."""
    lines = page.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, kind = len(opening.group(1)), opening.group(2)
        start = i + 1
        i = start
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            i += 1
        if i == len(lines):
            raise SystemExit(f"{page}:{start}: a code block that is never closed")
        if kind == "console":
            yield start + 1, indent, [text[indent:] for text in lines[start:i]]
        i += 1


def examples_of(page):
    examples = []
    for first, indent, lines in console_blocks(page):
        current = None
        continued = False
        for offset, text in enumerate(lines):
            if continued:
                current.command += "\n" + text
                current.shown_at = first + offset
            elif text.startswith("$ "):
                current = Example(page, first + offset, text[2:], indent)
                current.shown_at = first + offset
                examples.append(current)
            elif current is None:
                raise SystemExit(f"{page}:{first + offset}: a console block must open with a '$ ' command")
            else:
                current.shown.append(text)
            continued = current is not None and not current.shown and text.endswith("\\")
    return examples


def tool_directory(tool, host, parent):
    """A directory holding the programs under the names the docs use."""
    bin_dir = parent / "bin"
    bin_dir.mkdir()
    (bin_dir / "skribargs-explain").symlink_to(os.path.realpath(tool))
    if host:
        (bin_dir / "EngineHost").symlink_to(os.path.realpath(host))
    return bin_dir


def create_shown_file(example, scratch):
    """'$ cat FILE' of a file not there yet: the docs' lines become the file."""
    match = re.fullmatch(r"cat (\S+)", example.command)
    if not match:
        return
    path = scratch / match.group(1)
    if path.exists():
        return
    out, _, _ = example.expected()
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("".join(line + "\n" for line in out), encoding="utf-8")


def run(example, scratch, env):
    command = example.command.replace(PLACEHOLDER, str(scratch))
    try:
        done = subprocess.run(["bash", "-c", command], cwd=scratch, env=env, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return [], ["(still running after 120 s)"], None

    def shown(data):
        lines = data.decode("utf-8", errors="replace").replace(str(scratch), PLACEHOLDER).split("\n")
        if lines[-1] == "":
            lines.pop()  # the last line's end
        return [line.rstrip() for line in lines]

    return shown(done.stdout), shown(done.stderr), done.returncode


def differences(example, actual):
    out, err, status = actual
    want_out, want_err, want_status = example.expected()
    report = []
    for name, want, got in (("standard output", want_out, out), ("standard error", want_err, err)):
        if want != got:
            report.append(f"  {name}:")
            report.extend("    " + line for line in difflib.unified_diff(want, got, "docs", "ran", lineterm="", n=1))
    if want_status != status:
        report.append(f"  exit status {status}, the docs say {want_status}")
    return report


def check_page(page, args, work):
    scratch = pathlib.Path(tempfile.mkdtemp(dir=work)).resolve()
    shutil.copytree(args.examples, scratch / "examples")
    env = dict(os.environ, PATH=f"{args.bin_dir}{os.pathsep}{os.environ['PATH']}", LC_ALL="C.UTF-8")
    failures = 0
    examples = examples_of(page)
    updates = []
    for example in examples:
        create_shown_file(example, scratch)
        actual = run(example, scratch, env)
        report = differences(example, actual)
        if report:
            failures += 1
            print(f"FAIL {page}:{example.line}: $ {example.command}")
            print("\n".join(report))
            updates.append((example, as_shown(actual)))
    if args.update and updates:
        rewrite(page, updates)
    return len(examples), failures


def as_shown(actual):
    """The lines the docs would show for what a command did."""
    out, err, status = actual
    lines = out + [f"{line}          {STDERR_NOTE}" for line in err]
    return lines + ([f"(exit status {status})"] if status else [])


def rewrite(page, updates):
    """--update: the page's shown outputs replaced by what the commands did.
    Standard error's lines follow standard output's: reorder them by hand
    where they interleave."""
    lines = page.read_text(encoding="utf-8").split("\n")
    for example, shown in reversed(updates):
        pad = " " * example.indent
        lines[example.shown_at : example.shown_at + len(example.shown)] = [pad + line for line in shown]
    page.write_text("\n".join(lines), encoding="utf-8")


LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor(heading):
    """The anchor a Markdown renderer makes of a heading, as GitHub does."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors_of(page):
    text = page.read_text(encoding="utf-8")
    return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.*)$", text, re.MULTILINE)}


def broken_links(page):
    """Links to pages or headings of this project that are not there."""
    broken = []
    in_code = False
    for number, line in enumerate(page.read_text(encoding="utf-8").split("\n"), 1):
        if FENCE.match(line):
            in_code = not in_code
        if in_code:
            continue
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address
            path, _, fragment = target.partition("#")
            linked = (page.parent / path) if path else page
            if not linked.exists():
                broken.append(f"{page}:{number}: no file {path}")
            elif fragment and linked.suffix == ".md" and fragment not in anchors_of(linked):
                broken.append(f"{page}:{number}: no heading #{fragment} in {linked.name}")
    return broken


def pages_of(paths):
    pages = []
    for path in map(pathlib.Path, paths):
        pages.extend(sorted(path.glob("*.md")) if path.is_dir() else [path])
    return pages


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the built skribargs-explain")
    parser.add_argument("--host", help="the built EngineHost")
    parser.add_argument("--update", action="store_true", help="write what the commands did into the pages")
    parser.add_argument("paths", nargs="+", help="Markdown pages, or directories of them")
    args = parser.parse_args()
    args.examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    commands = failures = 0
    pages = pages_of(args.paths)
    with tempfile.TemporaryDirectory() as work:
        args.bin_dir = tool_directory(args.tool, args.host, pathlib.Path(work))
        for page in pages:
            ran, failed = check_page(page, args, work)
            commands += ran
            failures += failed
            for line in broken_links(page):
                print(f"FAIL {line}")
                failures += 1
    print(f"{commands} commands in {len(pages)} pages: {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
