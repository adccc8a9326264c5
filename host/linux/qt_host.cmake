# The Qt side of the Linux host. Included by the panel's build, which is the
# only user, so the clock and fetch libraries stay free of widgets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Network)
add_library(tamrel_linux_qt_host STATIC ${CMAKE_CURRENT_LIST_DIR}/qt_host.cpp)
target_link_libraries(tamrel_linux_qt_host
  PUBLIC tamrel_sync Qt6::Widgets Qt6::Network
  PRIVATE tamrel_linux_fetch tamrel_linux_clock)
