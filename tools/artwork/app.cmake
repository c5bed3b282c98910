# The app pictures' painter: the program icon and the splash picture.
target_sources(make_artwork PRIVATE app_art.cpp)
