# Script mode: DIR. Fails when a file of the core includes a toolkit header.
file(GLOB sources "${DIR}/*.h" "${DIR}/*.cc")
foreach(f IN LISTS sources)
  file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk|gdk|glib|gio|gobject|webkit|webkit2|libsoup|jsc)[/.-]")
  if(hits)
    message(FATAL_ERROR "${f}: the core must not include the toolkit: ${hits}")
  endif()
endforeach()
