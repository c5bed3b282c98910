# Pictures of the main window (toolbar icons), made by tools/artwork/make-artwork.
qt_add_resources(zembrel_resources main_window_pictures PREFIX / FILES
    main_window/about.png
    main_window/add.png
    main_window/delete.png
    main_window/email.png
    main_window/exit.png
    main_window/help.png
    main_window/homepage.png
    main_window/next.png
    main_window/previous.png
    main_window/return.png
    main_window/save.png
)
