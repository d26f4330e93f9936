# Where the deliverables are installed. Linux hosts look for plug-ins in fixed folders (the CLAP headers name
# ~/.clap and /usr/lib/clap; VST 2 hosts search ~/.vst and /usr/lib/vst), so the plug-in folders do not follow
# the prefix's library folder (no lib64, no multiarch subfolder), and the default prefix is /usr: a CLAP in
# /usr/local/lib/clap is found by no host.
#
#   cmake --install build                      system: /usr/lib/clap, /usr/lib/vst, /usr/bin (DESTDIR honoured)
#   cmake --install build --component user     the current user: ~/.clap, ~/.vst, ~/.local/bin
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix (plug-ins go to <prefix>/lib/clap and <prefix>/lib/vst)" FORCE)
endif()
include(GNUInstallDirs)

install(TARGETS Morvexv2_CLAP LIBRARY DESTINATION lib/clap)
install(TARGETS Morvexv2_VST LIBRARY DESTINATION lib/vst)
install(TARGETS Morvexv2_Standalone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The user's folders are those of whoever runs the install, so they are read then, not when configuring.
install(CODE [[
    if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "HOME is not set: cannot install for the current user")
    endif()
    file(INSTALL "$<TARGET_FILE:Morvexv2_CLAP>" DESTINATION "$ENV{DESTDIR}$ENV{HOME}/.clap" USE_SOURCE_PERMISSIONS)
    file(INSTALL "$<TARGET_FILE:Morvexv2_VST>" DESTINATION "$ENV{DESTDIR}$ENV{HOME}/.vst" USE_SOURCE_PERMISSIONS)
    file(INSTALL "$<TARGET_FILE:Morvexv2_Standalone>" DESTINATION "$ENV{DESTDIR}$ENV{HOME}/.local/bin"
         USE_SOURCE_PERMISSIONS)
]] COMPONENT user EXCLUDE_FROM_ALL)
