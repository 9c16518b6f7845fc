"""Every Python and C# code block of docs/ffi.md is a verbatim part of the
example of its language (indentation aside), which the FFI example tests run: what the document
shows is what the tests run.

    ffi_doc_test.py SOURCE_DIR
"""
import re
import sys

source = sys.argv[1]
examples = {
    "python": f"{source}/examples/python/brevio_example.py",
    "csharp": f"{source}/examples/csharp/BrevioExample.cs",
}
with open(f"{source}/docs/ffi.md", encoding="utf-8") as f:
    document = f.read()


def flat(text):
    """The text with each line's indentation taken away: a block of the document
    may be shown less indented than in its example."""
    return "\n".join(line.strip() for line in text.splitlines())


failures = 0
counts = {}
for language, block in re.findall(r"^```(\w+)\n(.*?)^```$", document, re.S | re.M):
    if language not in examples:
        continue
    with open(examples[language], encoding="utf-8") as f:
        example = f.read()
    counts[language] = counts.get(language, 0) + 1
    if flat(block) not in flat(example):
        failures += 1
        print(f"docs/ffi.md: a {language} block is not part of {examples[language]}:\n{block}")
for language in examples:
    if counts.get(language, 0) == 0:
        failures += 1
        print(f"docs/ffi.md shows no {language} block")
if failures:
    sys.exit(1)
print(f"docs/ffi.md: {counts} blocks, each part of its example")
