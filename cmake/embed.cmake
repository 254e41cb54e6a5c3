# Turns a file into a C++ source defining `std::string_view SYMBOL()` with its exact bytes,
# so built-in data needs no runtime file. OUT receives the generated source's path.
function(kelvor_embed OUT FILE SYMBOL)
  string(MAKE_C_IDENTIFIER "${SYMBOL}" id)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/embed/${id}.cc")
  add_custom_command(
    OUTPUT "${gen}"
    COMMAND ${CMAKE_COMMAND} -DIN=${FILE} -DOUT=${gen} -DSYMBOL=${SYMBOL}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${FILE}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    VERBATIM)
  set(${OUT} "${gen}" PARENT_SCOPE)
endfunction()
