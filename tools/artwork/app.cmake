# The app pictures' painter: target_sources(make_artwork PRIVATE app_art.cpp)
