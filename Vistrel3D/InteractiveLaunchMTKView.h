#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointF>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QUrl>
#include <optional>

#include "VistrelViewModel.h"

// The live 3D viewport: drives the engine's frame loop in the scene graph's OpenGL context,
// hands mouse drags to the view model's orbit and reports dropped files.
// Main thread only, except the renderer, which runs on Qt's render thread.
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

  signals:
    void engineSourceChanged();
    void fileDropped(const QUrl& url);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QPointF upward(QPointF itemPoint) const { return {itemPoint.x(), height() - itemPoint.y()}; }

    QPointer<VistrelViewModel> m_engineSource;
    std::optional<QPointF> m_lastPt;
};
