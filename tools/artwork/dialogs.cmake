# The dialogs pictures' painter: target_sources(make_artwork PRIVATE dialogs_art.cpp)
