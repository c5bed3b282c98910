# The dialogs pictures' painter.
target_sources(make_artwork PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dialogs_art.cpp)
