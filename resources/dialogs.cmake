# Pictures of the dialogs windows: qt_add_resources(zembrel_resources dialogs_pictures PREFIX /dialogs FILES ...)
