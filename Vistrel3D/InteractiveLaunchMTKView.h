#pragma once

#include <QtQml/qqmlregistration.h>

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QTimer>
#include <QUrl>
#include <optional>

#include "VistrelViewModel.h"

// The live 3D viewport: drives the engine's frame loop in the scene graph's OpenGL context,
// hands mouse drags to the view model's orbit and reports dropped files.
// Main thread only, except the renderer, which runs on Qt's render thread.
//
// Frame pacing: while the camera plays, each frame asks for the next one, never sooner than
// kFramePeriodNs after the previous request, so a display with vsync sets the rate and without
// vsync (software GL, a virtual X server) it stays at 120. While paused, a frame is drawn only
// when the scene changes (or the window needs one).
class InteractiveLaunchMTKView : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VistrelViewModel* engineSource READ engineSource WRITE setEngineSource NOTIFY
                   engineSourceChanged)

  public:
    explicit InteractiveLaunchMTKView(QQuickItem* parent = nullptr);

    VistrelViewModel* engineSource() const { return m_engineSource; }
    void setEngineSource(VistrelViewModel* source);

    // The engine to draw with; null once the view model is gone.
    VistrelStudioEngine* vtEngine() const;

    Renderer* createRenderer() const override;

    // Orbit control, in the view's own coordinates with y growing upwards.
    void orbitBegin(QPointF location);
    void orbitDrag(QPointF location);
    void orbitEnd();
    std::optional<QPointF> lastPt() const { return m_lastPt; }

    // The drop rule: the first of the dropped locations when all are local files.
    static std::optional<QUrl> droppedFile(const QList<QUrl>& urls);

    static constexpr qint64 kFramePeriodNs = 1'000'000'000 / 120;

  signals:
    void engineSourceChanged();
    void fileDropped(const QUrl& url);

  protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QPointF upward(QPointF itemPoint) const { return {itemPoint.x(), height() - itemPoint.y()}; }

    // Asks for a frame now, or when the frame period since the previous request has passed.
    void requestFrame();
    void frameBegun();
    qint64 remainingNs() const;

    QPointer<VistrelViewModel> m_engineSource;
    std::optional<QPointF> m_lastPt;
    QElapsedTimer m_sinceRequest;
    QTimer m_paceTimer;
    QMetaObject::Connection m_frameConnection;
};
