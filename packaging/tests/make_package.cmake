# The package fixture: CPack makes the zip into OUT as `cpack --preset win32` makes it into dist/,
# and it is unpacked into UNPACK, fresh each time.
#   cmake -DCPACK=... -DCONFIG=CPackConfig.cmake -DOUT=... -DZIP=NAME.zip -DUNPACK=... -P make_package.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${UNPACK}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${OUT}/_CPack_Packages")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${OUT}/${ZIP}" WORKING_DIRECTORY "${UNPACK}"
                COMMAND_ERROR_IS_FATAL ANY)
