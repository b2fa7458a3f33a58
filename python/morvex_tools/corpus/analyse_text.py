"""One text through the pipeline module: checked, tokenized, the engine and the export in one
native call, the engine's diagnostic lines written straight to the run's trace (or never
formatted without one), and the groups it found written as chunks or kept for the trace page
when the run asks for them. `analyse` is the one place where a run calls it. Nothing goes
through file descriptor 1, so threads that analyse texts at once (those of a Dask worker)
and code that prints beside them keep their output apart."""

from __future__ import annotations

from morvex_tools import _pipeline
from morvex_tools.corpus.document import document_pieces
from morvex_tools.errors import InternalFailure, ReaderGone, Refused
from morvex_tools.files.targets import Target

# Not imported from typing, which takes longer to import than the rest of a run's start.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from morvex_tools.trace.page_target import TracePage

# The module's fatal exception, which it makes when it first raises one and does
# not put in its namespace, by the name it gives the class (the morvex module has
# a class of its own by that name).
FATAL_EXCEPTION = ("native_runtime", "FatalException")


def analyse(
    data: bytes,
    name: str,
    rules: dict[str, str],
    document: Target,
    trace: Target | None,
    source: str,
    wrapped: bool,
    chunks: Target | None = None,
    chunks_format: str = "conll",
    page: TracePage | None = None,
) -> int:
    """Writes the XML document of the text whose bytes are `data` into `document`,
    checked first as UTF-8 that XML can carry (`name` is how messages call it,
    `source` how the corpus document does); `wrapped` puts it inside a corpus
    document's `<text>`. The diagnostic lines go to `trace`, or are not formatted
    at all; the groups the engine found go to `chunks` in `chunks_format`, if
    given, and the run to `page`, held for the trace page. Returns the number of tokens."""
    trace_fd = None
    if trace is not None:
        trace.flush()
        trace_fd = trace.fileno()
    # A document of its own goes straight from the export to its file.
    xml: bool | int = True
    if not wrapped:
        document.flush()
        xml = document.fileno()
    try:
        with_page = page is not None
        result = _pipeline.run(
            data,
            rules,
            trace=trace_fd,
            xml=xml,
            matches=with_page,
            tokens=with_page,
            analysis=chunks is not None,
        )
    except _pipeline.TextError as error:
        raise Refused(f"{name}: {error}", source) from None
    except MemoryError as error:
        raise InternalFailure(f"out of memory while analysing {name} ({error})") from None
    except OSError as error:
        target = trace if error.filename == "trace" else document
        assert target is not None
        if isinstance(error, BrokenPipeError):
            raise ReaderGone(target.path) from None
        raise target.write_error(error.strerror) from None
    except BaseException as error:
        if (type(error).__module__, type(error).__qualname__) != FATAL_EXCEPTION:
            raise
        # The module writes nothing of its own: its report, where the check that
        # failed stands, is the exception's message.
        report = " ".join(str(error).splitlines())
        message = f"internal failure while analysing {name}: {report}"
        raise InternalFailure(message, source) from None
    if page is not None:
        page.hold(result, name)
    if chunks is not None:
        assert result.analysis is not None
        native = result.analysis
        chunks.write(native.conll() if chunks_format == "conll" else native.jsonl(source))
    if result.xml is None:
        document.write(b"\n")
    else:
        for piece in document_pieces(source, result.xml):
            document.write(piece)
    return result.token_count
