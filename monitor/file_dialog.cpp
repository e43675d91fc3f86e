/*
 * Builds Qt file dialogs whose type and date columns read in Chinese, and runs them to get a path.
 * MakeFileDialog sets up an unshown dialog with ChineseFileColumns over its file model;
 * ChooseSavePath and ChooseOpenPath each make one, run it modally and destroy it on return.
 * ChooseChartPath goes through ChooseSavePath and then fits the name's suffix to the chosen
 * filter. In all three choosers an empty string means nothing was chosen.
 */
#include "monitor/file_dialog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

namespace rv {

namespace {

// QFileSystemModel's columns.
enum Column { kName, kSize, kType, kModified };

// The file system model's type and date columns in Chinese.
class ChineseFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the display text of the type and date columns is replaced; other roles and columns,
    // icons and sizes among them, pass through unchanged.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kType && index.column() != kModified))
            return QIdentityProxyModel::data(index, role);
        // fileInfo() takes an index of the file system model, not of this proxy, so the index is
        // mapped first.
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        if (index.column() == kModified)
            return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // isDir() follows links, so a link to a folder reads as a folder, and only other links
        // reach the next test.
        if (info.isDir())
            return QStringLiteral("文件夹");
        if (info.isSymLink())
            return QStringLiteral("链接");
        // The suffix is what follows the last dot: "a.tar.gz" shows "gz 文件", and "README" plain
        // "文件".
        return info.suffix().isEmpty() ? QStringLiteral("文件") : QStringLiteral("%1 文件").arg(info.suffix());
    }
};

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title, const QString& path,
                                            const QString& filters, QFileDialog::AcceptMode mode)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, path, filters);
    // The proxy model and the tree view looked up below belong to Qt's widget dialog; a native
    // dialog would use neither.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setProxyModel(new ChineseFileColumns(dialog.get()));  // the dialog owns it
    // The date in full, never cut short.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        details->header()->setSectionResizeMode(kModified, QHeaderView::ResizeToContents);
    return dialog;
}

QString ChooseSavePath(QWidget* parent, const QString& title, const QString& path, const QString& filters,
                       QFileDialog::Options options, QString* filter)
{
    const std::unique_ptr<QFileDialog> dialog =
        MakeFileDialog(parent, title, path, filters, QFileDialog::AcceptSave);
    // setOptions() replaces the whole set, so the caller's options are joined to those already
    // there; otherwise DontUseNativeDialog would be lost.
    dialog->setOptions(dialog->options() | options);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    // Written only once a file is accepted: after a cancel the caller's string is as it was.
    if (filter)
        *filter = dialog->selectedNameFilter();
    return dialog->selectedFiles().constFirst();
}

QString ChooseOpenPath(QWidget* parent, const QString& title, const QString& path, const QString& filters)
{
    const std::unique_ptr<QFileDialog> dialog =
        MakeFileDialog(parent, title, path, filters, QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

QString ChooseChartPath(QWidget* parent)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // These texts are both the dialog's filter list and what the chosen filter is compared with
    // below, so each is kept in one variable.
    const QString png = QStringLiteral("PNG 图片 (*.png)");
    const QString svg = QStringLiteral("SVG 图片 (*.svg)");
    const QString csv = QStringLiteral("CSV 表格：当前显示的时间段 (*.csv)");
    QString filter;
    QString path = ChooseSavePath(parent, QStringLiteral("保存图片"), QStringLiteral("rv7316e-trend-%1.png").arg(stamp),
                                  QStringList{png, svg, csv}.join(QStringLiteral(";;")), {}, &filter);
    if (path.isEmpty())
        return {};
    // The file's kind is the filter's: a name left as suggested takes its suffix.
    const QString suffix = filter == svg ? QStringLiteral("svg") : filter == csv ? QStringLiteral("csv") : QStringLiteral("png");
    const QFileInfo info(path);
    if (info.suffix().compare(suffix, Qt::CaseInsensitive) != 0) {
        const bool known = QStringList{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("csv")}.contains(
            info.suffix().toLower());
        // A suffix of another chart kind is replaced, any other is kept as part of the name: with
        // the SVG filter "a.b.png" becomes "a.b.svg", but "field.v2" becomes "field.v2.svg".
        path = (known ? info.path() + u'/' + info.completeBaseName() : path) + u'.' + suffix;
    }
    return path;
}

}  // namespace rv
