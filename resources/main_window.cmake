# Pictures of the main_window windows: qt_add_resources(zembrel_resources main_window_pictures PREFIX /main_window FILES ...)
