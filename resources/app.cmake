# Pictures of the app windows: qt_add_resources(zembrel_resources app_pictures PREFIX /app FILES ...)
