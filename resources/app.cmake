# Pictures of the app windows (tools/artwork/app_art.cpp draws them): the
# program icon and the splash picture, as ":/app/...".
qt_add_resources(zembrel_resources app_pictures PREFIX / FILES
    app/zembrel.png
    app/splash.jpg
)
