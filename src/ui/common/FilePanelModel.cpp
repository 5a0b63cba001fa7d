#include "FilePanelModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformdialoghelper.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <memory>

namespace {

// One name inside a folder: not empty, no separator, not the folder itself or its parent.
bool isSingleName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

void FilePanelModel::setFolder(const QUrl &folder)
{
    QString path = QDir::cleanPath(folder.isLocalFile() ? folder.toLocalFile() : QDir::homePath());
    while (!QFileInfo(path).isDir() && path != QDir::rootPath())
        path = QFileInfo(path).path();
    setProblem({});
    if (path == m_folder)
        return;
    m_folder = path;
    Q_EMIT folderChanged();
}

bool FilePanelModel::canGoUp() const
{
    return !m_folder.isEmpty() && m_folder != QDir::rootPath();
}

// The question Qt Quick's dialogs ask the platform theme before they choose between the
// desktop's dialog and Qt's own; Qt has no public call for it. A theme may offer the desktop's
// dialog and then make none: the portal theme does so when no file-chooser portal answers. Qt
// then shows its own dialog, which replaces a file without asking, so ours is shown instead.
// The desktop's dialogs (GTK's, KDE's, the portals') ask before a save replaces a file.
bool FilePanelModel::desktopDialogs() const
{
    if (QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
        return false;
    QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    if (!theme || !theme->usePlatformNativeDialog(QPlatformTheme::FileDialog))
        return false;
    const std::unique_ptr<QPlatformDialogHelper> dialog(theme->createPlatformDialogHelper(QPlatformTheme::FileDialog));
    return dialog != nullptr;
}

void FilePanelModel::goUp()
{
    if (canGoUp())
        setFolder(QUrl::fromLocalFile(QFileInfo(m_folder).path()));
}

bool FilePanelModel::createFolder(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!isSingleName(trimmed)) {
        setProblem(tr("A folder name can't contain “/” or be “.” or “..”."));
        return false;
    }
    const QString path = QDir(m_folder).filePath(trimmed);
    if (QFileInfo::exists(path)) {
        setProblem(tr("“%1” already exists here.").arg(trimmed));
        return false;
    }
    if (!QDir(m_folder).mkdir(trimmed)) {
        setProblem(tr("Couldn't create the folder “%1” here.").arg(trimmed));
        return false;
    }
    setFolder(QUrl::fromLocalFile(path));
    return true;
}

QUrl FilePanelModel::fileNamed(const QUrl &folder, const QString &name, const QString &suffix) const
{
    QString file = name.trimmed();
    if (!folder.isLocalFile() || !isSingleName(file))
        return {};
    if (!suffix.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += u'.' + suffix;
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(file));
}

bool FilePanelModel::exists(const QUrl &file) const
{
    return file.isLocalFile() && QFileInfo::exists(file.toLocalFile());
}

QString FilePanelModel::replaceQuestion(const QUrl &file) const
{
    return tr("“%1” already exists. Do you want to replace it?").arg(file.fileName());
}

void FilePanelModel::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}
