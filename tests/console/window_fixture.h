#pragma once

#include "console/main_window.h"
#include "fake_serial_link.h"
#include "recording_message_boxes.h"

#include <QComboBox>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rv::testing {

// The main window over the scripted link, with message boxes recorded.
class WindowTest : public ::testing::Test {
protected:
    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // What a click on an entry of the drop-down does: select it, then report
    // the activation.
    void pick(const char* comboName, const QString& entry)
    {
        auto* combo = control<QComboBox>(comboName);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    std::vector<std::string> operations() const { return link.operations(); }

    FakeSerialLink link;
    RecordingMessageBoxes boxes;
    FrmMain window{link, boxes};
};

inline QString operator""_q(const char* text, std::size_t size)
{
    return QString::fromUtf8(text, static_cast<qsizetype>(size));
}

}  // namespace rv::testing
