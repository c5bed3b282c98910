# Pictures of the About and Help windows, painted by tools/artwork/dialogs_art.cpp.
qt_add_resources(zembrel_resources dialogs_pictures PREFIX / FILES
    dialogs/about_still.png
    dialogs/about_waterfall.bmp
    dialogs/help_tile.jpg
    dialogs/smile.png
    dialogs/question.png
    dialogs/cursor_stamp.png
    dialogs/cursor_finger.png
    dialogs/cursor_smile.png
    dialogs/cursor_computer.png
    dialogs/cursor_door.png
    dialogs/cursor_pointer_hand.png
    dialogs/cursor_icon.png
)
