#pragma once

#include "console/message_boxes.h"

#include <QString>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace rv::testing {

// MessageBoxes that records every box instead of showing it. An information
// box is recorded with an empty title (it shows the application's).
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        QString title;
        QString text;
        bool operator==(const Box&) const = default;
        friend void PrintTo(const Box& box, std::ostream* out)
        {
            *out << '(' << box.title.toStdString() << ", " << box.text.toStdString() << ')';
        }
    };

    // Runs while a box is "open", to look at the window meanwhile.
    void onShow(std::function<void()> probe) { m_probe = std::move(probe); }

    const std::vector<Box>& boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }

    void information(const QString& text) override { show({QString(), text}); }
    void warning(const QString& title, const QString& text) override { show({title, text}); }

private:
    void show(Box box)
    {
        m_boxes.push_back(std::move(box));
        if (m_probe)
            m_probe();
    }

    std::vector<Box> m_boxes;
    std::function<void()> m_probe;
};

}  // namespace rv::testing
