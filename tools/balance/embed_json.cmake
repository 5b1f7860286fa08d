# Writes each of INPUTS' texts into OUTPUT as the C++ string balance::<the NAMES entry at its place>
# (both lists separated by commas).
string(REPLACE "," ";" inputs "${INPUTS}")
string(REPLACE "," ";" names "${NAMES}")
set(body "// Generated from the candy game tables beside the sources at build time; edit those instead.\nnamespace balance {\n")
foreach(input name IN ZIP_LISTS inputs names)
  file(READ ${input} text)
  string(APPEND body "extern const char* const ${name};\n"
                     "const char* const ${name} = R\"candyworks(${text})candyworks\";\n")
endforeach()
string(APPEND body "}  // namespace balance\n")
file(WRITE ${OUTPUT} "${body}")
