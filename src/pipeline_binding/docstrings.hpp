// The docstrings of the pipeline module, its function and its classes.
#pragma once

namespace morvex::binding::docstrings {

// This becomes the module's __doc__ through kModuleDefinition.
inline constexpr const char* kPipelineModule =
    "The tokenizer, the engine and the export in one native call, their diagnostic lines and\n"
    "their XML sent where the caller says: nowhere, to a file descriptor, or kept.";

// The first line, followed by "--" and a blank line, is the text signature that inspect reads.
// Everything after "*" is keyword-only.
inline constexpr const char* kRun =
    "run(text, rules, *, trace=None, matches=False, tokens=False, xml=True, analysis=False)\n"
    "--\n\n"
    "Tokenizes `text`, runs the engine on the tokens with `rules` and exports the tree.\n\n"
    "text: a str, or bytes read from a file. Bytes must be UTF-8 holding only characters\n"
    "    that XML can carry (not U+0000 to U+0008, U+000E to U+001F, U+FFFE, U+FFFF);\n"
    "    a leading byte order mark is skipped. Otherwise TextError is raised, its `offset`\n"
    "    the byte offset of the first bad sequence (bad UTF-8 is reported before any\n"
    "    character XML cannot carry). A str is taken as it is, like morvex.tokenize takes\n"
    "    it; one holding a lone surrogate raises TextError whose `offset` is the\n"
    "    surrogate's index in the str. A list or a tuple of str is taken as the tokens\n"
    "    themselves, as morvex.engine takes them: neither checked nor tokenized.\n"
    "rules: a dict of str to str, as morvex.engine takes its ruleset.\n"
    "trace: None, and no diagnostic line is formatted at all; or a file descriptor, which\n"
    "    receives, byte for byte, the lines that morvex.engine and then Tree.to_xml print\n"
    "    on file descriptor 1 (Tree.to_xml's only when `xml` is not False). A failed write\n"
    "    raises OSError (errno, strerror, and \"trace\" as its filename; \"xml\" for a\n"
    "    failed write of the XML); the lines written before it stay written. A signal\n"
    "    that cuts a write short runs its handler, as os.write does: what the handler\n"
    "    raises (KeyboardInterrupt) ends the call.\n"
    "matches: whether result.matches lists the windows that matched, as tuples\n"
    "    (step, first, last, key): the step counted from 1, the positions of the first and\n"
    "    the last label the window covers in the level the step scanned, the pattern key.\n"
    "tokens: whether result.tokens is the list morvex.tokenize gives; otherwise None, and\n"
    "    no str is made per token.\n"
    "xml: True, and result.xml is the export as UTF-8 bytes; a file descriptor (an int\n"
    "    that is not a bool), which receives those bytes as the export makes them, in\n"
    "    batches of 64 KiB, while the lines go to `trace` (after every line when it is\n"
    "    `trace` itself), result.xml being None; or False, and there is no export.\n"
    "analysis: whether result.analysis is a TextAnalysis of the run, which keeps its\n"
    "    tokens, matches and rules native and makes Python objects only when asked;\n"
    "    otherwise None.\n\n"
    "Without a trace, the rules of the last call are kept converted and indexed with the\n"
    "key and value objects they came from, and serve the next call whose dict holds the\n"
    "same objects in the same order.\n\n"
    "An internal failure of the native code raises the module's FatalException (a\n"
    "BaseException), its message the whole report: the thread and where the check failed.\n"
    "Nothing is written to standard error, nor to file descriptor 1 unless it is the one\n"
    "given. The interpreter lock is given up while the text is checked and tokenized and\n"
    "while the engine and the export run, which touch no Python object: calls in several\n"
    "threads run in parallel.";

inline constexpr const char* kTextError =
    "A text refused by run: bytes that are not UTF-8 or hold a character XML cannot carry,\n"
    "or a str holding a lone surrogate. `offset` is the byte offset of the bad sequence in\n"
    "the bytes (the index in the str); `reason` says what is wrong there, and the message\n"
    "says both.";

inline constexpr const char* kResult =
    "What run returns: xml (bytes or None), matches (a list of (step, first, last, key) or\n"
    "None), tokens (a list of str or None), token_count, levels (the tree's levels); and by\n"
    "name only, analysis (a TextAnalysis or None).";

// This becomes the TextAnalysis class's __doc__ through its Py_tp_doc slot.
inline constexpr const char* kAnalysis =
    "One run of the engine kept native, as run(..., analysis=True) returns it: its tokens,\n"
    "the windows that matched and the rules. Each method makes what it returns anew.";

// "$self" marks the receiver in the text signature, so inspect leaves it out of the shown
// parameters.
inline constexpr const char* kAnalysisTokens = "tokens($self)\n--\n\nThe tokens, as a list of str.";

// The shared str follows from ValueStrs in TextAnalysis_labels, which makes one str per label rule
// and hands it to every token with that label.
inline constexpr const char* kAnalysisLabels =
    "labels($self)\n--\n\nPer token, the value of the label rule whose key is the token, or None.\n"
    "Tokens with the same label share one str.";

// The two adjacent literals join as "in text order within". The "/" marks `group_class` as
// positional-only, matching METH_O. "Without calling the class" is new_group's use of the
// allocation slot.
inline constexpr const char* kAnalysisGroups =
    "groups($self, group_class, /)\n--\n\nThe windows that matched, step by step and in text order "
    "within\n"
    "a step, each an instance of `group_class` (a subclass of tuple such as a named tuple)\n"
    "holding (step, first, last, key, name), made without calling the class.";

inline constexpr const char* kAnalysisConll =
    "conll($self)\n--\n\nThe CoNLL chunking columns of the text (token, label, IOB2 tag from\n"
    "step 1), UTF-8 bytes ending with a blank line; empty bytes without tokens.";

// The "/" matches METH_O: `source` can only be passed by position, and None leaves the name unset.
inline constexpr const char* kAnalysisJsonl =
    "jsonl($self, source, /)\n--\n\nOne JSON object per group, one per line, as UTF-8 bytes; "
    "`source`\n"
    "(a str or None) is the value of each object's \"source\".";

}  // namespace morvex::binding::docstrings
