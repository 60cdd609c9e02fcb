# Writes OUT: a C++ unit holding the text of IN as kvsimDefaultFixture.
file(READ "${IN}" text)
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\nextern \"C\" const char kvsimDefaultFixture[] = R\"KVSIMJSON(${text})KVSIMJSON\";\n")
