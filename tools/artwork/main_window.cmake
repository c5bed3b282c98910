# The main_window pictures' painter: target_sources(make_artwork PRIVATE main_window_art.cpp)
