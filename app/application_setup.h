#pragma once

class QApplication;

namespace rv {

// Names, window icon, font and Qt's Chinese texts of the console
// application, shared by the tool and by the program that renders its
// screenshot.
void setUpApplication(QApplication& app);

}  // namespace rv
