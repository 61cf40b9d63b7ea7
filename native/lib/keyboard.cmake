find_package(PkgConfig REQUIRED)
pkg_check_modules(XKB_X11 REQUIRED IMPORTED_TARGET x11 xkbfile)

set(_kb ${CMAKE_CURRENT_LIST_DIR})
add_library(zoziz_keyboard STATIC ${_kb}/keyboard_commands.cpp ${_kb}/keyboard_layouts.cpp ${_kb}/keyboard_x11.cpp)
target_link_libraries(zoziz_keyboard PUBLIC zoziz_channel PRIVATE PkgConfig::XKB_X11)

zoziz_add_test(keyboard_test ${_kb}/keyboard_test.cpp)
if(TARGET keyboard_test)
  target_link_libraries(keyboard_test PRIVATE zoziz_keyboard PkgConfig::XKB_X11)
endif()
