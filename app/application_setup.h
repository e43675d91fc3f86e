#pragma once

class QApplication;

namespace rv {

// Names, window icon and font of the console application, shared by the tool
// and by the program that renders its screenshot.
void setUpApplication(QApplication& app);

// Prefers a CJK face for the Simplified Chinese texts, at the 9 point size
// the forms are laid out for.
void useChineseFont(QApplication& app);

// Installs Qt's own Simplified Chinese texts (standard buttons, file
// dialogs), when the system has them.
void useQtChineseTranslation(QApplication& app);

}  // namespace rv
