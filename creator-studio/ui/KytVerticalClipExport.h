#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QThreadPool>

// Runs the vertical highlight clip export (3 s at 30 fps, the animated placeholder scene, into
// the default clips folder) on a worker thread and reports back on the main thread. Several
// exports may run at once. Main thread only; destroying it waits for running exports, whose
// results then go nowhere.
class KytVerticalClipExport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int runningCount READ runningCount NOTIFY runningCountChanged)

  public:
    explicit KytVerticalClipExport(QObject* parent = nullptr);

    Q_INVOKABLE void start(const QString& gameTitle, const QString& highlightHeadline,
                           const QString& statBadge);
    int runningCount() const { return runningCount_; }

  signals:
    // succeeded with the written file and its frame count, or not with the error's text.
    void finished(bool succeeded, const QString& outputPath, int frameCount, const QString& error);
    void runningCountChanged();

  private:
    int runningCount_ = 0;
    QThreadPool pool_;
};
