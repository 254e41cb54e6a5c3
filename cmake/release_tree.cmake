# Script mode: SOURCE, BUILD, JOBS and TARGETS (names separated by commas).
# Makes, or brings up to date, a release build of those targets, for the
# checks whose figures or faults the sanitizers hide.
string(REPLACE "," ";" targets "${TARGETS}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=Release
                        -DKELVOR_SANITIZE=OFF -DKELVOR_WERROR=ON
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j ${JOBS} --target ${targets}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
