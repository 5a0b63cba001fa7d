#!/usr/bin/env python3
"""Finds co_await expressions that GCC 12 miscompiles, and checks that it finds them.

GCC 12 destroys a temporary that lives across the suspension of a co_await twice when the
awaited expression holds a conditional operator or builds an object with a destructor, which
corrupts the heap. So every co_await here awaits a named task or value:

  - the operand is a name (`task`, `std::move(task)`, `reply.get()`), or one call of a
    name whose arguments are names, `std::move` of a name, `&` of a name or plain numbers;
  - the statement that holds the co_await has no conditional operator;
  - the co_await is not an argument of a call, whose other arguments would be temporaries.

  co_await_operands.py SOURCE_DIR   checks src/, tools/ and tests/ under SOURCE_DIR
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


def balanced_end(text, start):
    """The offset after the group that opens at text[start] ("(" or "[")."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    i = start
    while i < len(text):
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return i + 1
        i += 1
    return len(text)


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


def operand_problem(operand):
    """Why an awaited operand is not a named task or value; None when it is."""
    operand = operand.strip()
    if "?" in operand:
        return "a conditional operator"
    if re.fullmatch(rf"\*?\s*{PATH}", operand) or re.fullmatch(rf"std::move\(\s*{PATH}\s*\)", operand):
        return None
    match = re.fullmatch(rf"({PATH})\s*\((.*)\)", operand, re.S)
    if not match:
        return "an expression that builds a temporary"
    if not all(SIMPLE_ARGUMENT.fullmatch(argument) for argument in split_arguments(match.group(2))):
        return "an argument that builds a temporary"
    return None


def statement_bounds(text, at):
    start = max(text.rfind(";", 0, at), text.rfind("{", 0, at), text.rfind("}", 0, at)) + 1
    end = text.find(";", at)
    return start, (len(text) if end < 0 else end)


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


def problems(text):
    """(line, reason) for every co_await in `text` that does not await a named task or value."""
    clean = blank_comments_and_literals(text)
    found = []
    for match in re.finditer(r"\bco_await\b", clean):
        at = match.start()
        line = clean.count("\n", 0, at) + 1
        end = operand_end(clean, match.end())
        reason = operand_problem(clean[match.end():end])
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
    failures = 0
    for folder in ("src", "tools", "tests"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            for line, reason in problems(path.read_text(encoding="utf-8")):
                print(f"{path.relative_to(root)}:{line}: co_await of {reason}; await a named task or value")
                failures += 1
    return failures


if __name__ == "__main__":
    sys.exit(1 if main_for(pathlib.Path(sys.argv[1])) else 0)
