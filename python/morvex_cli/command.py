"""The `morvex` command: French text files in, their chunk traces as XML out."""

from __future__ import annotations

import argparse
import contextlib
import json
import os
import shutil
import stat
import sys
import tempfile
from collections.abc import Sequence
from typing import IO, NoReturn

import morvex
from morvex_cli.diagnostics import diagnostics_into

PROG = "morvex"
STDIN_NAME = "-"

DESCRIPTION = """\
Tokenize French texts, run the rule engine over their tokens and write the
trace tree of each text as XML.

With one input the output is the XML document of that text, exactly as
Tree.to_xml() returns it, and a final line feed. With several inputs each
text is analysed on its own (no chunk ever spans two texts) and the
documents are gathered in one well-formed document:

  <corpus>
      <text source="FILE">
          <test>...</test>
      </text>
      ...
  </corpus>

The engine and the export print diagnostic lines; they are discarded unless
--trace names a file to keep them in. Inputs must be UTF-8 (a leading byte
order mark is ignored). A failed run writes nothing: standard output is held
back until the end, and files are written beside their target and renamed
over it (a device or a pipe is written as the run goes)."""

EPILOG = """\
exit status: 0 on success, 2 for a bad command line or unusable input
(missing file, rules that are not a JSON object of strings, text that is
not UTF-8), 1 for an internal failure of the engine."""


class UsageError(Exception):
    """An input the command cannot use; its message is shown to the user."""


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description=DESCRIPTION,
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="UTF-8 text to analyse; '-' or no FILE reads standard input",
    )
    parser.add_argument(
        "--rules",
        required=True,
        metavar="FILE",
        help="JSON object of rules: label rules (word -> label) and pattern rules "
        "(labels joined by '+' -> name)",
    )
    parser.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        help="write the XML to FILE instead of standard output ('-')",
    )
    parser.add_argument(
        "--trace",
        metavar="FILE",
        help="keep the engine's and the export's diagnostic lines in FILE",
    )
    return parser


def json_type_name(value: object) -> str:
    names = {dict: "object", list: "array", str: "string", bool: "boolean", type(None): "null"}
    return names.get(type(value), "number")


def decode_utf8(data: bytes, name: str) -> str:
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UsageError(
            f"{name}: not valid UTF-8 at byte offset {error.start} ({error.reason})"
        ) from None
    return text[1:] if text.startswith("\ufeff") else text


def read_bytes(path: str, what: str) -> bytes:
    try:
        with open(path, "rb") as stream:
            return stream.read()
    except OSError as error:
        raise UsageError(f"cannot read {what}{path}: {error.strerror}") from None


def check_readable(path: str) -> None:
    try:
        with open(path, "rb"):
            pass
    except OSError as error:
        raise UsageError(f"cannot read {path}: {error.strerror}") from None


def load_rules(path: str) -> dict[str, str]:
    name = f"rules file {path}"
    text = decode_utf8(read_bytes(path, "rules file "), name)
    try:
        rules = json.loads(text)
    except json.JSONDecodeError as error:
        raise UsageError(
            f"{name} is not valid JSON: {error.msg} (line {error.lineno}, column {error.colno})"
        ) from None
    if not isinstance(rules, dict):
        raise UsageError(
            f"{name} must hold a JSON object mapping strings to strings, "
            f"not {json_type_name(rules)}"
        )
    for key, value in rules.items():
        if not isinstance(value, str):
            raise UsageError(
                f"{name}: the value of rule {json.dumps(key)} must be a string, "
                f"not {json_type_name(value)}"
            )
        for part in (key, value):
            try:
                part.encode("utf-8")
            except UnicodeEncodeError:
                raise UsageError(
                    f"{name}: rule {json.dumps(key)} holds an unpaired surrogate escape"
                ) from None
    return rules


def read_text(path: str) -> str:
    if path == STDIN_NAME:
        return decode_utf8(sys.stdin.buffer.read(), "standard input")
    return decode_utf8(read_bytes(path, ""), path)


class Destination:
    """Where one product of a run goes. A regular file, or a path that names
    nothing yet, is written to a temporary file in its folder and renamed over
    it by commit(), so a failed run leaves it untouched. Standard output (path
    None) is held back until commit(). Anything else, such as a device or a
    pipe, cannot be replaced and is written as the run goes."""

    def __init__(self, path: str | None) -> None:
        self.path = path
        self._target = ""
        self._temp_path: str | None = None
        try:
            if path is None:
                self.stream: IO[bytes] = tempfile.TemporaryFile()
            elif is_replaceable(path):
                # Through a symbolic link, the file it points to is replaced.
                self._target = os.path.realpath(path)
                fd, self._temp_path = tempfile.mkstemp(
                    dir=os.path.dirname(self._target),
                    prefix=f".{os.path.basename(self._target)}.",
                    suffix=".part",
                )
                self.stream = os.fdopen(fd, "wb")
            else:
                self.stream = open(path, "wb")  # closed by commit() or discard()
        except OSError as error:
            raise UsageError(f"cannot write {path}: {error.strerror}") from None

    def commit(self) -> None:
        if self._temp_path is not None:
            self.stream.flush()
            os.fchmod(self.stream.fileno(), mode_for(self._target))
            self.stream.close()
            os.replace(self._temp_path, self._target)
            self._temp_path = None
        elif self.path is None:
            self.stream.seek(0)
            sys.stdout.flush()
            shutil.copyfileobj(self.stream, sys.stdout.buffer)
            sys.stdout.buffer.flush()
        self.stream.close()

    def discard(self) -> None:
        self.stream.close()
        if self._temp_path is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self._temp_path)
            self._temp_path = None


def is_replaceable(path: str) -> bool:
    """True for a path that names a regular file or nothing yet."""
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except FileNotFoundError:
        return True


def mode_for(path: str) -> int:
    """The permissions a replaced file keeps, or those a new file gets."""
    try:
        return stat.S_IMODE(os.stat(path).st_mode)
    except FileNotFoundError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


class Progress:
    """One self-overwriting status line on standard error, shown only for
    several inputs and only when standard error is a terminal."""

    def __init__(self, total: int) -> None:
        self.total = total
        self.shown = total > 1 and sys.stderr.isatty()

    def step(self, number: int, name: str) -> None:
        if self.shown:
            sys.stderr.write(f"\r{PROG}: [{number}/{self.total}] {name}\x1b[K")
            sys.stderr.flush()

    def close(self) -> None:
        if self.shown:
            sys.stderr.write("\n")
            sys.stderr.flush()
            self.shown = False


def escape_attribute(value: str) -> str:
    for char, entity in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;")):
        value = value.replace(char, entity)
    return value.replace("'", "&apos;")


def indent(document: str, depth: int) -> str:
    prefix = "\t" * depth
    return "\n".join(prefix + line for line in document.split("\n"))


def analyse(text: str, rules: dict[str, str], trace_fd: int) -> str:
    tokens = morvex.tokenize(text)
    with diagnostics_into(trace_fd):
        return morvex.engine(tokens, rules).to_xml()


def run(args: argparse.Namespace) -> None:
    rules = load_rules(args.rules)
    files: list[str] = args.files or [STDIN_NAME]
    # A missing input is reported before any text is analysed.
    for path in files:
        if path != STDIN_NAME:
            check_readable(path)

    with contextlib.ExitStack() as stack:
        output = Destination(None if args.output in (None, "-") else args.output)
        stack.callback(output.discard)
        if args.trace is None:
            trace = None
            trace_fd = stack.enter_context(open(os.devnull, "wb")).fileno()
        else:
            trace = Destination(args.trace)
            stack.callback(trace.discard)
            trace_fd = trace.stream.fileno()
        progress = Progress(len(files))
        stack.callback(progress.close)

        write = output.stream.write
        several = len(files) > 1
        if several:
            write(b"<corpus>\n")
        for number, path in enumerate(files, start=1):
            progress.step(number, path)
            document = analyse(read_text(path), rules, trace_fd)
            if several:
                document = (
                    f'\t<text source="{escape_attribute(path)}">\n{indent(document, 2)}\n\t</text>'
                )
            write(document.encode("utf-8") + b"\n")
        if several:
            write(b"</corpus>\n")

        progress.close()
        if trace is not None:
            trace.commit()
        output.commit()


def fail(message: str, status: int) -> NoReturn:
    sys.stderr.write(f"{PROG}: error: {message}\n")
    sys.exit(status)


def main(argv: Sequence[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        run(args)
    except UsageError as error:
        fail(str(error), 2)
    except BrokenPipeError:
        # The reader went away (`morvex ... | head`): quietly stop, and keep
        # the interpreter's final flush from failing again on the dead pipe.
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        return 1
    except KeyboardInterrupt:
        return 130
    except BaseException as error:
        # The native code's fatal exception is not reachable by name; it is
        # the one that lives in the `native_runtime` namespace.
        if type(error).__module__ != "native_runtime":
            raise
        fail(f"internal failure: {error}", 1)
    return 0
