target_sources(make_artwork PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/main_window_art.cpp)
