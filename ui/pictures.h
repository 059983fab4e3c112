#pragma once
// The product's pictures. Backgrounds and the About picture are JPEG files decoded through
// libjpeg; the small pictures (image lists, lights, buttons, icon) are PNG. All are built into
// the program as resources, so a missing picture is a build error, not a run-time one.

#include <QIcon>
#include <QPixmap>

namespace kivra::ui::pictures {

// 450 x 250 background of the main window's client area.
QPixmap Background();
// 329 x 203 picture shown behind the wide panels.
QPixmap WideBackground();
// 208 x 142 picture of the About box.
QPixmap AboutPicture();
// The program's icon (window and notification area).
QPixmap ProgramIcon();
// The program's icon at 16 x 16 and 32 x 32, for windows and the notification area.
QIcon ProgramIcons();

// The tool switch image list, 52 x 23: 0 off, 1 on.
QPixmap SwitchImage(int index);
// The options arrow image list, 15 x 17: 0 closed, 1 open.
QPixmap ArrowImage(int index);
// 14 x 14 tool lights.
QPixmap RedLight();
QPixmap GreenLight();

// The status bar's answer buttons, 21 x 17.
QPixmap YesButton();
QPixmap NoButton();

// Pictures of the panels' command buttons, 21 x 21.
enum class Command { Go, Cancel, Add, Edit, Delete, Update, Close, Save, Print };
QPixmap CommandButton(Command command);

} // namespace kivra::ui::pictures
