"""Checks that the manual page is the one complete reference of the
program's options, warnings and messages.

    check_manual.py SOURCE_DIR MANUAL

Every long option that --help names (app/usage.cpp), every warning that
--check gives (the fixed words of each format in
convert/check/listing_checker.cpp) and every message the program prints
(the fixed words of each string in a complain, complainAbout or invalid
call in app/) must appear in MANUAL, a groff man page, once its markup is
taken out; and every option that the README's usage names must be one
that --help names. Exits 0 when all hold, 1 naming what is missing
otherwise.
"""

import pathlib
import re
import sys

source, manual = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])


def plain(page):
    """The words of a man page: requests' arguments kept, escapes resolved."""
    words = []
    for line in page.splitlines():
        if line.startswith(".\\\""):
            continue
        if line.startswith("."):
            line = line.split(None, 1)[1] if " " in line else ""
            line = line.replace('"', "")
        words.append(line)
    text = " ".join(words)
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\&|\\c", "", text)
    for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\(em", "-"),
                              ("\\ ", " "), ("\\~", " ")):
        text = text.replace(escape, character)
    return re.sub(r"\s+", " ", text)


def literals(code):
    """The C++ string literals of some code, unescaped."""
    return [bytes(m, "utf-8").decode("unicode_escape") for m in re.findall(r'"((?:[^"\\]|\\.)*)"', code)]


def calls(code, names):
    """The text of each call of one of `names` in C++ code, its parentheses matched."""
    for match in re.finditer(r"\b(?:%s)\(" % "|".join(names), code):
        depth, at, quoted = 1, match.end(), False
        while at < len(code) and depth:
            c = code[at]
            if quoted:
                if c == "\\":
                    at += 1
                elif c == '"':
                    quoted = False
            elif c == '"':
                quoted = True
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            at += 1
        yield code[match.end():at - 1]


def fixed_words(text):
    """The words of a message's piece that do not change: up to a printf
    conversion, without the quotes and punctuation around values."""
    text = text.split("%")[0]
    return text.strip(" '\"():;,.").strip()


page = plain(manual.read_text(encoding="utf-8"))
missing = []

usage = " ".join(literals((source / "app/usage.cpp").read_text(encoding="utf-8")))
for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", usage))):
    if option not in page:
        missing.append("option " + option)

readme = (source / "README.md").read_text(encoding="utf-8")
usage_section = re.search(r"\n## Usage\n(.*?)(?:\n## |$)", readme, re.S)
help_options = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", usage))
for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", usage_section.group(1) if usage_section else ""))):
    if option not in help_options:
        missing.append("README usage names %s, which --help does not" % option)
if usage_section is None:
    missing.append("README has no Usage section")

checker = (source / "convert/check/listing_checker.cpp").read_text(encoding="utf-8")
for call in calls(checker, ["warn"]):
    for text in literals(call)[:1]:
        words = fixed_words(text.split(' ("')[0])
        if words and words not in page:
            missing.append("warning: " + words)

for path in sorted((source / "app").glob("*.cpp")):
    code = path.read_text(encoding="utf-8")
    for call in calls(code, ["complain", "complainAbout", "invalid"]):
        for text in literals(call):
            words = fixed_words(text)
            if len(words) >= 12 and words not in page:
                missing.append("message (%s): %s" % (path.name, words))

if missing:
    sys.exit("missing:\n  " + "\n  ".join(missing))
