#pragma once

class QApplication;

namespace rv {

// The console application's name and version, which --version prints; set
// before any application object exists.
void nameApplication();

// Names, window icon, font and Qt's Chinese texts of the console
// application, shared by the tool and by the program that renders its
// screenshot.
void setUpApplication(QApplication& app);

}  // namespace rv
