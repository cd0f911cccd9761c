# Tests against a real X11 desktop: the test binary runs inside a private Xvfb with openbox
# (app/testing/with_x11_session.sh), optionally on a private session bus.
#
#   kestro_x11_test(<test name> <test target> FILTER <gtest filter> [ONLY_HERE <gtest filter>]
#                   [SIZE WxH] [DBUS] [KEYRING])
#
# KEYRING also starts a throwaway gnome-keyring on that private session bus
# (platform/linux/with_keyring.sh), so the Secret Service the program stores its secrets in is
# the real one.
#
# The same binary's ordinary run (offscreen) leaves out the cases that need the desktop: those of
# ONLY_HERE, or of FILTER when it is not given (a case that also runs offscreen is in FILTER
# only). app/testing/x11_session.h says how a case finds out where it runs.
function(kestro_x11_test name target)
  cmake_parse_arguments(ARG "DBUS;KEYRING" "FILTER;ONLY_HERE;SIZE" "" ${ARGN})
  set(size 1280x800)
  if(ARG_SIZE)
    set(size ${ARG_SIZE})
  endif()
  set(command ${CMAKE_SOURCE_DIR}/app/testing/with_x11_session.sh --size ${size} --
              $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
  if(ARG_KEYRING)
    set(command ${CMAKE_SOURCE_DIR}/platform/linux/with_keyring.sh ${command})
  endif()
  if(ARG_DBUS OR ARG_KEYRING)
    find_program(DBUS_RUN_SESSION dbus-run-session)
    if(DBUS_RUN_SESSION)
      set(command ${DBUS_RUN_SESSION} -- ${command})
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(NOT ARG_ONLY_HERE)
    set(ARG_ONLY_HERE ${ARG_FILTER})
  endif()
  string(REGEX REPLACE "_test$" "" module ${target})
  kestro_cases_run_elsewhere(${module} "${ARG_ONLY_HERE}")
endfunction()

# Tests of what a sandboxed command can reach of a desktop user's session: the test binary runs
# with an X server that asks for its cookie (with_x11_session.sh --auth, without a window
# manager), a runtime folder outside /tmp holding the session bus (app/testing/with_user_session.sh)
# and a throwaway gnome-keyring on that bus (platform/linux/with_keyring.sh). Each script always
# stops what it started; app/testing/user_session.h says how a case finds out where it runs.
#
# UNPRIVILEGED adds <test name>_unprivileged: the same session and cases as an ordinary user where
# the tests run as root (kestro_unprivileged_test).
#
#   kestro_user_session_test(<test name> <test target> FILTER <gtest filter> [UNPRIVILEGED])
function(kestro_user_session_test name target)
  cmake_parse_arguments(ARG "UNPRIVILEGED" "FILTER" "" ${ARGN})
  set(command ${CMAKE_SOURCE_DIR}/app/testing/with_x11_session.sh --no-wm --auth --
              ${CMAKE_SOURCE_DIR}/app/testing/with_user_session.sh --
              ${CMAKE_SOURCE_DIR}/platform/linux/with_keyring.sh
              $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(ARG_UNPRIVILEGED)
    add_test(NAME ${name}_unprivileged COMMAND ${CMAKE_SOURCE_DIR}/app/testing/as_unprivileged_user.sh -- ${command})
    set_tests_properties(${name}_unprivileged PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  endif()
  string(REGEX REPLACE "_test$" "" module ${target})
  kestro_cases_run_elsewhere(${module} "${ARG_FILTER}")
endfunction()

# Cases that must hold for an ordinary user as for root (the sandbox's): where the tests run as
# root, as CI does, they run once more as an ordinary user of their own
# (app/testing/as_unprivileged_user.sh); they also stay in the module's ordinary run.
#
#   kestro_unprivileged_test(<test name> <test target> FILTER <gtest filter>)
function(kestro_unprivileged_test name target)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/app/testing/as_unprivileged_user.sh -- $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 SKIP_RETURN_CODE 77)
endfunction()

# Tests against a real Wayland desktop: the test binary runs inside a private headless compositor
# with XWayland, on a session bus of its own, as an ordinary user where the tests run as root
# (app/testing/with_wayland_session.sh). One entry per compositor: <test name>_sway (wlroots, with
# swaybar's tray) and <test name>_mutter (GNOME's, without a tray), or only those of COMPOSITORS.
# app/testing/wayland_session.h says how a case finds out where it runs.
#
#   kestro_wayland_test(<test name> <test target> FILTER <gtest filter> [ONLY_HERE <gtest filter>]
#                       [SIZE WxH] [COMPOSITORS sway mutter] [PIPEWIRE])
#
# PIPEWIRE starts PipeWire in the desktop (screen casts, and the portal's screenshots on sway). The
# portal's screenshots on sway go through one fixed file (xdg-desktop-portal-wlr's /tmp/out.png):
# such entries take turns (the lock wayland_portal_screenshot).
function(kestro_wayland_test name target)
  cmake_parse_arguments(ARG "PIPEWIRE" "FILTER;ONLY_HERE;SIZE" "COMPOSITORS" ${ARGN})
  set(size 1280x800)
  if(ARG_SIZE)
    set(size ${ARG_SIZE})
  endif()
  if(NOT ARG_COMPOSITORS)
    set(ARG_COMPOSITORS sway mutter)
  endif()
  set(options)
  if(ARG_PIPEWIRE)
    set(options --pipewire)
  endif()
  foreach(compositor ${ARG_COMPOSITORS})
    add_test(NAME ${name}_${compositor}
      COMMAND ${CMAKE_SOURCE_DIR}/app/testing/with_wayland_session.sh --compositor ${compositor} --size ${size} ${options} --
              $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
    set_tests_properties(${name}_${compositor} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    if(ARG_PIPEWIRE AND compositor STREQUAL "sway")
      set_tests_properties(${name}_${compositor} PROPERTIES RESOURCE_LOCK wayland_portal_screenshot)
    endif()
    # The native windows these tests start run on Qt's Wayland plugin, built without frame
    # pointers: whole stacks let cmake/sanitizers/lsan.supp name the plugin.
    kestro_whole_allocation_stacks(${name}_${compositor})
  endforeach()
  if(NOT ARG_ONLY_HERE)
    set(ARG_ONLY_HERE ${ARG_FILTER})
  endif()
  string(REGEX REPLACE "_test$" "" module ${target})
  kestro_cases_run_elsewhere(${module} "${ARG_ONLY_HERE}")
endfunction()
