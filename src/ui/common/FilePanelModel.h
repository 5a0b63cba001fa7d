#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The state behind our own file and folder panel, used where the desktop draws no dialogs of
// its own: the folder shown, going up, making a folder, and the file a save would write.
class FilePanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The folder shown; a folder that does not exist shows its nearest existing parent.
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // Why the last new folder was not made; "" after a success or a change of folder.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    using QObject::QObject;

    QUrl folder() const { return QUrl::fromLocalFile(m_folder); }
    void setFolder(const QUrl &folder);
    QString folderPath() const { return m_folder; }
    bool canGoUp() const;
    QString problem() const { return m_problem; }

    // Whether the desktop would draw a file or folder dialog of its own now (through a GTK, KDE
    // or portal platform theme); then that is shown in place of ours. Asked at each opening:
    // the portal theme learns whether a portal answers only after the app has started.
    Q_INVOKABLE bool desktopDialogs() const;
    Q_INVOKABLE void goUp();
    // Makes the folder `name` inside the one shown and shows it; false (and `problem`) when
    // the name is no single folder name or the folder cannot be made.
    Q_INVOKABLE bool createFolder(const QString &name);
    // The file `name` inside `folder`, with "." and `suffix` added to a name that has no
    // suffix; empty when `name` is no single file name.
    Q_INVOKABLE QUrl fileNamed(const QUrl &folder, const QString &name, const QString &suffix = {}) const;
    Q_INVOKABLE bool exists(const QUrl &file) const;
    // The question asked before a save replaces `file`.
    Q_INVOKABLE QString replaceQuestion(const QUrl &file) const;

signals:
    void folderChanged();
    void problemChanged();

private:
    void setProblem(const QString &problem);

    QString m_folder;
    QString m_problem;
};
