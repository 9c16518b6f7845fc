# Lets Doxygen read brevio.h's plain comments as documentation: a comment that
# opens a line documents what follows it, a comment after code documents that
# code. The header itself is left as it is.
s|^\([ \t]*\)/\*\([ \t]\)|\1/**\2|
s|^\([ \t]*\)/\*$|\1/**|
s|\([^ \t/][^/]*\)/\*\([ \t]\)|\1/**<\2|
