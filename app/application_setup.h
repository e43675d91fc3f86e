#pragma once

class QApplication;

namespace rv {

// The console application's name and version, which --version prints; set
// before any application object exists.
void nameApplication();

// Before the application object exists: how the window reaches an X server.
// A poll repaints a few small widgets twice; X11 shared-memory images cost a
// round trip to the server for each of those flushes, sending the pixels on
// the connection does not. A QT_XCB_NO_MITSHM of the operator's own is kept.
void setUpDisplayConnection();

// Names, window icon, font and Qt's Chinese texts of the console
// application, shared by the tool and by the program that renders its
// screenshot.
void setUpApplication(QApplication& app);

// Prefers a CJK face for the Simplified Chinese texts, at the 9 point size
// the forms are laid out for.
void useChineseFont(QApplication& app);

}  // namespace rv
