# Script mode: IN, OUT, SYMBOL (qualified name such as ns::name).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(ns "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(WRITE "${OUT}" "#include <string_view>\nnamespace ${ns} {\nnamespace {\nconstexpr char data[] = {${bytes} '\\0'};\n}\nstd::string_view ${name}() { return {data, ${size}}; }\n}\n")
