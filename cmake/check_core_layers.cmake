# Script mode: DIR. Fails when a file of the core includes a toolkit header,
# or when an operation includes the dispatcher that sits above it.
file(GLOB sources "${DIR}/*.h" "${DIR}/*.cc")
foreach(f IN LISTS sources)
  file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk|gdk|glib|gio|gobject|webkit|webkit2|libsoup|jsc)[/.-]")
  if(hits)
    message(FATAL_ERROR "${f}: the core must not include the toolkit: ${hits}")
  endif()
  get_filename_component(name "${f}" NAME_WE)
  file(STRINGS "${f}" up REGEX "^[ \t]*#[ \t]*include[ \t]*\"core/buyruq\\.h\"")
  if(up AND NOT name STREQUAL "buyruq")
    message(FATAL_ERROR "${f}: an operation must not include the dispatcher: ${up}")
  endif()
endforeach()
