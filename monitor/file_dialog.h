#pragma once

#include <QFileDialog>
#include <QString>

#include <memory>

namespace rv {

// Qt's own file dialog (the same on every desktop) with every text in
// Chinese: Qt's translation gives its labels, buttons and menus, but a
// file's type ("Folder", "png File") comes untranslated from Qt's icon
// provider and its date in the system's locale, so the dialog shows both
// through a model of its own. The dialog is made, not shown.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title, const QString& path,
                                            const QString& filters, QFileDialog::AcceptMode mode);

// The path chosen to save to, empty when the dialog was cancelled; filter
// is the chosen filter's text when given.
QString ChooseSavePath(QWidget* parent, const QString& title, const QString& path, const QString& filters,
                       QFileDialog::Options options = {}, QString* filter = nullptr);

// The existing file chosen to open, empty when the dialog was cancelled.
QString ChooseOpenPath(QWidget* parent, const QString& title, const QString& path, const QString& filters);

// Where to save the chart: a picture (.png, .svg) or the span shown as CSV
// (.csv), the suffix the chosen filter's; empty when cancelled.
QString ChooseChartPath(QWidget* parent);

}  // namespace rv
