/*
 * Each start() counts itself in runningCount and queues one encode on the object's own pool. The
 * worker touches only copies of the texts; its outcome is posted to the application's thread,
 * where the count drops before finished is emitted.
 */
#include "KytVerticalClipExport.h"

#include <QCoreApplication>
#include <QPointer>

#include "juice/KytViralAutoClipper9x16V1030.h"

KytVerticalClipExport::KytVerticalClipExport(QObject* parent) : QObject(parent) {}

void KytVerticalClipExport::start(const QString& gameTitle, const QString& highlightHeadline,
                                  const QString& statBadge) {
    ++runningCount_;
    emit runningCountChanged();
    QPointer<KytVerticalClipExport> guard(this);
    // The texts are converted here, on the calling thread, so the worker never reads the caller's
    // references.
    pool_.start([guard, title = gameTitle.toStdString(), headline = highlightHeadline.toStdString(),
                 badge = statBadge.toStdString()] {
        bool succeeded = false;
        QString path, error;
        int frames = 0;
        try {
            const auto receipt = KytViralAutoClipper9x16V1030::exportVerticalViralClip(
                title, headline, badge, nullptr, std::nullopt, 3.0, 30);
            succeeded = true;
            path = QString::fromStdString(receipt.outputPath);
            frames = static_cast<int>(receipt.frameCount);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        // The guard is tested only inside this queued call, on the main thread, so the object
        // cannot be deleted between the test and its use.
        QMetaObject::invokeMethod(
            app,
            [guard, succeeded, path, frames, error] {
                if (!guard) return;
                --guard->runningCount_;
                emit guard->runningCountChanged();
                emit guard->finished(succeeded, path, frames, error);
            },
            Qt::QueuedConnection);
    });
}
