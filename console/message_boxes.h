#pragma once

#include <QString>

namespace rv {

// The console's only way of reporting to the operator: modal message boxes
// with an OK button. Each call returns when the operator has closed the box.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // A validation message, under the application's title.
    virtual void information(const QString& text) = 0;
    // A failure with an exclamation icon and a title of its own.
    virtual void warning(const QString& title, const QString& text) = 0;
};

}  // namespace rv
