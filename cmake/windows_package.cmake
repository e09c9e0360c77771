# What a Windows user gets, made by `cpack` in the windows preset's build folder: a .zip that
# runs where it is unpacked and an NSIS installer (Start-menu entry, "Open with" for workbooks,
# uninstaller). Both hold the two programs with every DLL, Qt plugin and translation they load
# beside them, a qt.conf that points Qt there, and the README.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The SDK's deploy-win.sh follows each program's DLL imports through the SDK and copies the Qt
# plugins, the Chinese translations and qt.conf next to it.
set(deploy ${WINSDK_ROOT}/deploy-win.sh)
if(NOT EXISTS ${deploy})
    message(FATAL_ERROR "no deploy-win.sh in the SDK (${WINSDK_ROOT}): is this the SDK's toolchain?")
endif()
install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(program datacheck datacheck-cli)
        execute_process(COMMAND bash \"${deploy}\" \"\${folder}/\${program}.exe\" \"\${folder}\"
            OUTPUT_QUIET RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"deploy-win.sh failed for \${program}.exe\")
        endif()
    endforeach()
")

set(CPACK_GENERATOR ZIP NSIS)
# Written into CPack's configuration as they are: the NSIS lines hold quotes.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY datacheck)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME datacheck)
# A 64-bit installer for 64-bit programs: it sees the 64-bit Program Files and registry, and runs
# where no 32-bit Windows layer is (wine64 alone).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# zlib: the installer is about 40% larger than with LZMA (26 MB against 18 MB), but made in a
# third of the time (CI makes and installs it on every run).
set(CPACK_NSIS_COMPRESSOR zlib)
set(CPACK_NSIS_DISPLAY_NAME "datacheck ${PROJECT_VERSION}")
# The Start-menu entry: the window, whose programs lie at the top of the installed folder.
set(CPACK_PACKAGE_EXECUTABLES datacheck datacheck)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "!include \"${PROJECT_SOURCE_DIR}/packaging/windows/install.nsh\"")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "!include \"${PROJECT_SOURCE_DIR}/packaging/windows/uninstall.nsh\"")
