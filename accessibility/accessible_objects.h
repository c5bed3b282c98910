#pragma once

// What screen readers see of the widgets Qt's own accessible objects describe
// wrongly or answer too slowly: every one-line box (line_box_accessible.h),
// every menu entry (menu_item_accessible.h) and the buttons marked for it
// (button_accessible.h) of the program.
namespace zembrel::accessibility {

// Makes Qt use those objects from now on. Call it, as often as wanted,
// before such a widget is made: an object Qt made before stays.
void InstallAccessibleObjects();

} // namespace zembrel::accessibility
