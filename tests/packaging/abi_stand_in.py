"""Writes a stand-in for the library's exports from a copy of brevio.h: every
function the header declares, with the header's own parameter list, returning
0. Compiled into libbrevio.so.1, it has the interface that header describes.

    abi_stand_in.py HEADER OUTPUT_CPP
"""
import re
import sys

header, output = sys.argv[1], sys.argv[2]
with open(header, encoding="utf-8") as f:
    text = f.read()
declarations = re.findall(r"int32_t BREVIO_CALL\s*(\w+)\s*\(([^;]*?)\);", text, re.S)
if not declarations:
    sys.exit(f"{header} declares no export")
with open(output, "w", encoding="utf-8") as f:
    f.write("#include <brevio.h>\n")
    for name, parameters in declarations:
        f.write(f"int32_t BREVIO_CALL {name}({parameters}) {{ return 0; }}\n")
print(f"{len(declarations)} exports")
