#pragma once

#include <QProxyStyle>

namespace rv {

// The application's style with the narrow drop-down button of the classic
// form's lists: the text part of an 855-twip list then holds "无校验" and
// "COM25", which the wider buttons of today's styles leave no room for.
class ListStyle final : public QProxyStyle {
    Q_OBJECT

public:
    explicit ListStyle(QObject* parent);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
};

}  // namespace rv
