# The command dispatcher and the strict argument parser: no Qt, so they test on their own.
add_library(zoziz_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strict_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_check.cpp)
target_link_libraries(zoziz_dispatch PUBLIC zoziz_channel)

# The modules' command tables, gathered for the dispatcher.
add_library(zoziz_module_table STATIC ${CMAKE_CURRENT_LIST_DIR}/module_table.cpp)
target_link_libraries(zoziz_module_table PUBLIC zoziz_dispatch
  zoziz_printing zoziz_serial zoziz_scales zoziz_massak zoziz_net zoziz_vault zoziz_keyboard zoziz_updater)

# Build settings of the shell, generated into a header.
set(ZOZIZ_PRODUCT_NAME "Orvanta Касса" CACHE STRING "Product name: window and document title")
configure_file(${CMAKE_CURRENT_LIST_DIR}/app_config.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/app_config.h @ONLY)
target_include_directories(zoziz_dispatch PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

if(ZOZIZ_BUILD_TESTS)
  zoziz_add_test(zoziz_dispatch_test
    ${CMAKE_CURRENT_LIST_DIR}/tests/dispatcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/runtime_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/private_folder_test.cpp)
  target_link_libraries(zoziz_dispatch_test PRIVATE zoziz_dispatch zoziz_module_table)
endif()
if(ZOZIZ_BUILD_BENCH)
  zoziz_add_bench(zoziz_dispatch_bench ${CMAKE_CURRENT_LIST_DIR}/bench/decode_bench.cpp)
  target_link_libraries(zoziz_dispatch_bench PRIVATE zoziz_dispatch)
endif()

# The process start: assembles the shell (native/shell) and runs it.
add_library(zoziz_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(zoziz_startup PUBLIC zoziz_dispatch zoziz_module_table zoziz_shell_core)

# Stuck devices against quick commands, through the real command tables; in a network namespace
# of its own like the scale tests (the simulated scale takes port 5001).
if(ZOZIZ_BUILD_TESTS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/native/scales/tests/in_own_netns.sh)
  zoziz_add_test(zoziz_starvation_test ${CMAKE_CURRENT_LIST_DIR}/tests/starvation_test.cpp)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
  target_link_libraries(zoziz_starvation_test PRIVATE zoziz_dispatch zoziz_printing zoziz_serial zoziz_scales
                        zoziz_scale_simulator)
  target_include_directories(zoziz_starvation_test PRIVATE ${PROJECT_SOURCE_DIR}/native/printing/tests
                             ${PROJECT_SOURCE_DIR}/native/net/tests)
endif()
if(ZOZIZ_BUILD_BENCH)
  zoziz_add_bench(zoziz_starvation_bench ${CMAKE_CURRENT_LIST_DIR}/bench/starvation_bench.cpp)
  target_link_libraries(zoziz_starvation_bench PRIVATE zoziz_dispatch zoziz_printing zoziz_serial)
  target_include_directories(zoziz_starvation_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/native/printing/tests ${PROJECT_SOURCE_DIR}/native/net/tests)
endif()
