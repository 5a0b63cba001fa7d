#!/usr/bin/env python3
"""Finds co_await expressions that GCC 12 miscompiles, and checks that it finds them.

GCC 12 destroys a temporary that lives across the suspension of a co_await twice when the
awaited expression holds a conditional operator or builds an object with a destructor, which
corrupts the heap. So every co_await here awaits a named task or value:

  - the operand is a name (`task`, `std::move(task)`, `reply.get()`), or one call of a
    name whose arguments are names, `std::move` of a name, `&` of a name or plain numbers;
  - the call leaves out no default argument that builds a value (anything but a plain
    number, true, false or nullptr), which the caller builds as a temporary;
  - the statement that holds the co_await has no conditional operator, also past braces
    and parentheses within it (`Opt{c ? a : b}.value() + co_await t`);
  - the co_await is not an argument of a call, whose other arguments would be temporaries.

  co_await_operands.py SOURCE_DIR   checks the C++ files under src/, tools/ and tests/
"""

import pathlib
import re
import sys

NAME = r"[A-Za-z_]\w*"
PATH = rf"(?:::)?{NAME}(?:\s*(?:::|\.|->)\s*{NAME})*"
SIMPLE_ARGUMENT = re.compile(
    rf"\s*(?:{PATH}|std::move\(\s*{PATH}\s*\)|&\s*{PATH}|[0-9][0-9a-zA-Z'.]*)\s*"
)
KEYWORDS_BEFORE_PARENTHESIS = {"if", "while", "for", "switch", "return", "co_return", "co_await", "co_yield"}
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh")
AWAITABLE_RESULT = re.compile(r"\b(?:Task|LazyTask|QFuture)\s*<")
# Default arguments that build nothing with a destructor.
PLAIN_DEFAULT = re.compile(r"\s*(?:[-+]?[0-9][0-9a-zA-Z'.]*|true|false|nullptr)\s*")


def blank_comments_and_literals(text):
    """The text with comments and the insides of string and character literals blanked,
    keeping every offset and line break; a literal keeps its quotes."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == '"' and re.search(r"\bu8?R$|\b[LUu]?R$", text[max(0, i - 3):i]):
            # A raw string: R"delimiter( ... )delimiter"
            open_paren = text.find("(", i)
            delimiter = text[i + 1:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + '"')
            i = end
        elif c in "\"'":
            # A character literal's quote may also be a digit separator (1'000).
            if c == "'" and i > 0 and text[i - 1].isalnum() and not re.search(r"\b[LUu]8?$|\bu8$", text[:i]):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def balanced(text, at, step):
    """Walks from the bracket at text[at] (an opener going forward, step 1, or a closer going
    back, step -1) to its match: the offset after the closer, or the offset of the opener."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    if step < 0:
        pairs = {closer: opener for opener, closer in pairs.items()}
    stack = []
    i = at
    while 0 <= i < len(text):
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return i + 1 if step > 0 else i
        i += step
    return len(text) if step > 0 else 0


def balanced_end(text, start):
    """The offset after the group that opens at text[start] ("(" or "[")."""
    return balanced(text, start, 1)


def operand_end(text, start):
    """The end of the unary operand that starts at `start`: prefix operators, a name or a
    group, then member accesses, calls and subscripts."""
    i = start
    while i < len(text) and text[i] in " \t\n*&!":
        i += 1
    if i < len(text) and text[i] in "([{":
        i = balanced_end(text, i)
    else:
        match = re.compile(r"(?:::)?\w+(?:\s*::\s*\w+)*").match(text, i)
        if not match:
            return i
        i = match.end()
    while True:
        match = re.compile(r"\s*(?:\.|->)\s*\w+").match(text, i)
        if match:
            i = match.end()
            continue
        match = re.compile(r"\s*[(\[]").match(text, i)
        if match:
            i = balanced_end(text, match.end() - 1)
            continue
        return i


def split_arguments(inside):
    arguments, depth, current = [], 0, []
    for c in inside:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            arguments.append("".join(current))
            current = []
        else:
            current.append(c)
    if "".join(current).strip():
        arguments.append("".join(current))
    return arguments


def top_level_assignment(argument):
    """The offset of the `=` that gives a parameter its default, or -1."""
    depth = 0
    for i, c in enumerate(argument):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "=" and depth == 0 and argument[i - 1:i] not in ("=", "!", "<", ">") and argument[i + 1:i + 2] != "=":
            return i
    return -1


def built_defaults(text):
    """For each awaitable function (one that gives a task or a future) declared in `text`,
    its declarations that have default arguments: (parameters, first default, positions
    whose default builds a value)."""
    found = {}
    for match in re.finditer(r"\b(\w+)\s*\(", text):
        if match.group(1) in KEYWORDS_BEFORE_PARENTHESIS:
            continue
        if not AWAITABLE_RESULT.search(text, statement_start(text, match.start()), match.start()):
            continue
        parameters = split_arguments(text[match.end():balanced_end(text, match.end() - 1) - 1])
        first, built = None, set()
        for index, parameter in enumerate(parameters):
            equals = top_level_assignment(parameter)
            if equals < 0:
                continue
            first = index if first is None else first
            if not PLAIN_DEFAULT.fullmatch(parameter[equals + 1:]):
                built.add(index)
        if built:
            found.setdefault(match.group(1), []).append((len(parameters), first, built))
    return found


def operand_problem(operand, defaults):
    """Why an awaited operand is not a named task or value; None when it is."""
    operand = operand.strip()
    if "?" in operand:
        return "a conditional operator"
    if re.fullmatch(rf"\*?\s*{PATH}", operand) or re.fullmatch(rf"std::move\(\s*{PATH}\s*\)", operand):
        return None
    match = re.fullmatch(rf"({PATH})\s*\((.*)\)", operand, re.S)
    if not match:
        return "an expression that builds a temporary"
    arguments = split_arguments(match.group(2))
    if not all(SIMPLE_ARGUMENT.fullmatch(argument) for argument in arguments):
        return "an argument that builds a temporary"
    name = re.search(r"(\w+)$", match.group(1)).group(1)
    # Of the declarations this call may name (an overload takes as many arguments), one whose
    # left-out defaults build a value.
    for count, first, built in defaults.get(name, ()):
        if first <= len(arguments) <= count and any(index >= len(arguments) for index in built):
            return "a default argument built in the call"
    return None


def statement_start(text, at):
    """Where the statement that holds text[at] begins: after the `;` or the block's brace
    before it, passing over the groups within the statement (`Opt{x}.size()`, `(a ? b : c)`)."""
    i = at - 1
    while i >= 0:
        c = text[i]
        if c in ")]":
            i = balanced_start(text, i) - 1
            continue
        if c == "}":
            after = text[i + 1:at].lstrip()[:1]
            if after and not (after.isalnum() or after in "_{}#"):
                i = balanced_start(text, i) - 1  # a braced value within the statement
                continue
            return i + 1  # the end of a block before the statement
        if c in ";{":
            return i + 1
        i -= 1
    return 0


def statement_end(text, at):
    """Where the statement that holds text[at] ends: its `;`, the brace that ends its block,
    or the block that a control statement's condition opens, passing over groups within."""
    i = at
    while i < len(text):
        c = text[i]
        if c in "([":
            i = balanced_end(text, i)
            continue
        if c == "{":
            if text[:i].rstrip().endswith(")"):
                return i  # the body of `if (co_await x)`
            i = balanced_end(text, i)
            continue
        if c in ";}":
            return i
        i += 1
    return len(text)


def balanced_start(text, end):
    """The offset of the opener that matches the closer at text[end]."""
    return balanced(text, end, -1)


def statement_bounds(text, at):
    return statement_start(text, at), statement_end(text, at)


def inside_call_arguments(text, start, at):
    """Whether the co_await at `at` stands inside the argument list of a call."""
    depth = 0
    for i in range(at - 1, start - 1, -1):
        c = text[i]
        if c in ")]":
            depth += 1
        elif c in "([":
            if depth:
                depth -= 1
                continue
            if c == "[":
                return True
            before = text[start:i].rstrip()
            word = re.search(r"(\w+)$", before)
            if word and word.group(1) not in KEYWORDS_BEFORE_PARENTHESIS:
                return True
            if before.endswith((")", "]", ">")):
                return True
    return False


def problems(text, defaults=None):
    """(line, reason) for every co_await in `text` that does not await a named task or value.
    `defaults`: built_defaults() of the files that declare the awaited functions; without
    it, of `text` itself."""
    clean = blank_comments_and_literals(text)
    if defaults is None:
        defaults = built_defaults(clean)
    found = []
    for match in re.finditer(r"\bco_await\b", clean):
        at = match.start()
        line = clean.count("\n", 0, at) + 1
        end = operand_end(clean, match.end())
        reason = operand_problem(clean[match.end():end], defaults)
        start, statement_end = statement_bounds(clean, at)
        if reason is None and "?" in clean[start:statement_end]:
            reason = "a conditional operator in its statement"
        if reason is None and inside_call_arguments(clean, start, at):
            reason = "the argument of a call"
        if reason:
            found.append((line, reason))
    return found


def main_for(root):
    """Prints every finding under src/, tools/ and tests/ of `root`; gives their number."""
    files = {}
    for folder in ("src", "tools", "tests"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                files[path] = blank_comments_and_literals(path.read_text(encoding="utf-8"))
    # A function is declared in one file and awaited in another.
    defaults = {}
    for text in files.values():
        for name, declarations in built_defaults(text).items():
            defaults.setdefault(name, []).extend(declarations)
    failures = 0
    for path, text in files.items():
        for line, reason in problems(text, defaults):
            print(f"{path.relative_to(root)}:{line}: co_await of {reason}; await a named task or value")
            failures += 1
    return failures


if __name__ == "__main__":
    sys.exit(1 if main_for(pathlib.Path(sys.argv[1])) else 0)
