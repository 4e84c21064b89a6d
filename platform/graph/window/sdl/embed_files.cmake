# Writes OUTPUT, C++ source with each of INPUTS (a ;-list of files) as an array of its
# bytes, kEmbedded0, kEmbedded1, ..., then the table NAME of EmbeddedPng rows for them in
# that order (the including file defines EmbeddedPng { bytes, size }).
set(text "// Made by embed_files.cmake from the files named below; not to be edited.\n")
set(rows "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "// ${input}\nconstexpr unsigned char kEmbedded${index}[] = {${bytes}};\n")
  string(APPEND rows "    {kEmbedded${index}, sizeof kEmbedded${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "constexpr EmbeddedPng ${NAME}[] = {\n${rows}};\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
