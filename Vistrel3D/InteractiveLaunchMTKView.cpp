#include "InteractiveLaunchMTKView.h"

#include <epoxy/gl.h>  // before any Qt GL header

#include <QMimeData>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <algorithm>
#include <memory>

#include "VistrelViewModel.h"
#include "engine/VistrelStudioEngine.h"
#include "engine/gl/VistrelFrameEncoder.h"

namespace {

// Runs on Qt's render thread with the scene graph's GL context current. The engine draws into a
// 4x multisampled target of ours and resolves into the item's texture-backed framebuffer.
class LaunchViewportRenderer : public QQuickFramebufferObject::Renderer {
  public:
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        QOpenGLFramebufferObjectFormat format;
        // No depth or stencil buffer is needed here, because this framebuffer only receives the
        // resolved colour.
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setInternalTextureFormat(GL_RGBA8);
        return new QOpenGLFramebufferObject(size, format);
    }

    // Qt blocks the main thread during this call, so this is the place to read the item. render()
    // runs without that block and works from the copied pointer.
    void synchronize(QQuickFramebufferObject* item) override {
        m_engine = static_cast<InteractiveLaunchMTKView*>(item)->vtEngine();
    }

    void render() override {
        QOpenGLFramebufferObject* target = framebufferObject();
        if (!m_engine || !target) return;
        if (!m_encoder) m_encoder = m_engine->makeFrameEncoder();
        if (!m_encoder) return;
        m_engine->renderLiveFrame(*m_encoder, target->handle(), target->width(), target->height());
        QQuickOpenGLUtils::resetOpenGLState();
        // The item asks for the next frame itself (see its frame pacing).
    }

  private:
    VistrelStudioEngine* m_engine = nullptr;
    std::unique_ptr<VistrelFrameEncoder> m_encoder;
};

}  // namespace

InteractiveLaunchMTKView::InteractiveLaunchMTKView(QQuickItem* parent)
    : QQuickFramebufferObject(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setFlag(ItemAcceptsDrops, true);
    // GL's framebuffer rows run bottom-up; the item shows them upright.
    setMirrorVertically(true);
    m_paceTimer.setSingleShot(true);
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, &InteractiveLaunchMTKView::requestFrame);
}

void InteractiveLaunchMTKView::setEngineSource(VistrelViewModel* source) {
    if (m_engineSource == source) return;
    if (m_engineSource) disconnect(m_engineSource, nullptr, this, nullptr);
    m_engineSource = source;
    if (source) {
        connect(source, &VistrelViewModel::sceneChanged, this,
                &InteractiveLaunchMTKView::requestFrame);
    }
    emit engineSourceChanged();
    requestFrame();
}

void InteractiveLaunchMTKView::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        disconnect(m_frameConnection);
        // Emitted on the main thread as each frame begins, before the scene graph is synced.
        if (value.window) {
            m_frameConnection = connect(value.window, &QQuickWindow::afterAnimating, this,
                                        &InteractiveLaunchMTKView::frameBegun);
        }
    }
    QQuickFramebufferObject::itemChange(change, value);
}

void InteractiveLaunchMTKView::frameBegun() {
    if (!m_engineSource || !m_engineSource->isPlaying() || m_paceTimer.isActive()) return;
    // The next frame is asked for one period after the last request, from the event loop (an
    // update inside this frame would only join it), so rendering one frame overlaps waiting for
    // the next: the rate is the display's with vsync, and 120 without.
    m_paceTimer.start(static_cast<int>(std::max<qint64>(0, remainingNs() + 999'999) / 1'000'000));
}

qint64 InteractiveLaunchMTKView::remainingNs() const {
    return m_sinceRequest.isValid() ? kFramePeriodNs - m_sinceRequest.nsecsElapsed() : 0;
}

void InteractiveLaunchMTKView::requestFrame() {
    if (m_paceTimer.isActive()) return;
    const qint64 remaining = remainingNs();
    if (remaining > 0) {
        // Rounded up to whole milliseconds, so the rate stays at or below 120.
        m_paceTimer.start(static_cast<int>((remaining + 999'999) / 1'000'000));
        return;
    }
    m_sinceRequest.restart();
    update();
}

VistrelStudioEngine* InteractiveLaunchMTKView::vtEngine() const {
    return m_engineSource ? &m_engineSource->engine() : nullptr;
}

QQuickFramebufferObject::Renderer* InteractiveLaunchMTKView::createRenderer() const {
    return new LaunchViewportRenderer;
}

void InteractiveLaunchMTKView::orbitBegin(QPointF location) { m_lastPt = location; }

void InteractiveLaunchMTKView::orbitDrag(QPointF location) {
    if (m_lastPt && m_engineSource)
        m_engineSource->orbitBy(location.x() - m_lastPt->x(), location.y() - m_lastPt->y());
    m_lastPt = location;
}

void InteractiveLaunchMTKView::orbitEnd() { m_lastPt.reset(); }

std::optional<QUrl> InteractiveLaunchMTKView::droppedFile(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return std::nullopt;
    for (const QUrl& url : urls) {
        // One remote location rejects the whole drop, even when the first is a local file.
        if (!url.isLocalFile()) return std::nullopt;
    }
    return urls.constFirst();
}

void InteractiveLaunchMTKView::mousePressEvent(QMouseEvent* event) {
    orbitBegin(upward(event->position()));
    // Accepting the press makes this item the mouse grabber; without it the moves and the release
    // would not arrive.
    event->accept();
}

void InteractiveLaunchMTKView::mouseMoveEvent(QMouseEvent* event) {
    orbitDrag(upward(event->position()));
    event->accept();
}

void InteractiveLaunchMTKView::mouseReleaseEvent(QMouseEvent* event) {
    orbitEnd();
    event->accept();
}

void InteractiveLaunchMTKView::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag is welcomed while it hovers; its contents are checked in dropEvent().
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InteractiveLaunchMTKView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InteractiveLaunchMTKView::dropEvent(QDropEvent* event) {
    const auto file =
        event->mimeData()->hasUrls() ? droppedFile(event->mimeData()->urls()) : std::nullopt;
    if (!file) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit fileDropped(*file);
}
