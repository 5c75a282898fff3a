#include "VistrelViewModel.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "export/VistrelEngineExport.h"

namespace {

std::optional<std::filesystem::path> runDesktopPanel(
    const VistrelViewModel::PanelRequest& request) {
    QString chosen;
    if (request.chooseFolder) {
        // The widget dialog offers "Create Folder", which a folder for a new kit often needs.
        chosen = QFileDialog::getExistingDirectory(nullptr, request.title, QString(),
                                                   QFileDialog::ShowDirsOnly);
    } else {
        chosen = QFileDialog::getOpenFileName(nullptr, request.title, QString(),
                                              request.nameFilters.join(";;"));
    }
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<LaunchDeviceRig> rigFromId(const QString& id) {
    return LaunchDeviceRig::fromRawValue(id.toStdString());
}

}  // namespace

VistrelViewModel::VistrelViewModel(VistrelStudioEngine& engine, Panel panel, QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_panel(panel ? std::move(panel) : Panel(runDesktopPanel)),
      m_selectedRig(qstr(LaunchDeviceRig(LaunchDeviceRig::dualEcosystem).rawValue())),
      m_choreography(qstr(CameraChoreography(CameraChoreography::keynoteSwoop).rawValue())),
      m_backdrop(LaunchBackdropTheme(LaunchBackdropTheme::obsidianCyan).rawValue()) {
    m_screenName = qstr(m_engine.screenSourceName());

    // The engine reports from the render thread; the executor hops onto the main thread, and the
    // guard drops reports that arrive after the view model is gone.
    QPointer<VistrelViewModel> self(this);
    m_engine.setMainExecutor([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    m_engine.setOnFPSUpdate([self](double fps) {
        if (self) self->setLiveFPS(fps);
    });
    sync();
}

VistrelViewModel::~VistrelViewModel() { m_engine.setOnFPSUpdate({}); }

void VistrelViewModel::setSelectedRig(const QString& rig) {
    if (m_selectedRig == rig) return;
    m_selectedRig = rig;
    emit selectedRigChanged();
}

void VistrelViewModel::setChoreography(const QString& choreography) {
    if (m_choreography == choreography) return;
    m_choreography = choreography;
    emit choreographyChanged();
    sync();
}

void VistrelViewModel::setBackdrop(int backdrop) {
    if (m_backdrop == backdrop) return;
    m_backdrop = backdrop;
    emit backdropChanged();
    sync();
}

void VistrelViewModel::setIsPlaying(bool playing) {
    if (m_isPlaying == playing) return;
    m_isPlaying = playing;
    emit isPlayingChanged();
    sync();
}

void VistrelViewModel::setGloss(float gloss) {
    if (m_gloss == gloss) return;
    m_gloss = gloss;
    emit glossChanged();
    sync();
}

void VistrelViewModel::setScreenBrightness(float brightness) {
    if (m_screenBrightness == brightness) return;
    m_screenBrightness = brightness;
    emit screenBrightnessChanged();
    sync();
}

void VistrelViewModel::setScreenName(const QString& name) {
    if (m_screenName == name) return;
    m_screenName = name;
    emit screenNameChanged();
}

void VistrelViewModel::setLiveFPS(double fps) {
    if (m_liveFPS == fps) return;
    m_liveFPS = fps;
    emit liveFPSChanged();
}

void VistrelViewModel::setIsExporting(bool exporting) {
    if (m_isExporting == exporting) return;
    m_isExporting = exporting;
    emit isExportingChanged();
}

void VistrelViewModel::setStatusBanner(const QString& banner) {
    // The same text again still counts as a new message (a reloaded rig sets it again).
    m_statusBanner = banner;
    emit statusBannerChanged();
}

QStringList VistrelViewModel::rigIds() const {
    QStringList ids;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) ids << qstr(rig.rawValue());
    return ids;
}

QStringList VistrelViewModel::choreographyIds() const {
    QStringList ids;
    for (CameraChoreography move : CameraChoreography::allCases()) ids << qstr(move.rawValue());
    return ids;
}

QStringList VistrelViewModel::backdropTitles() const {
    QStringList titles;
    for (LaunchBackdropTheme theme : LaunchBackdropTheme::allCases()) titles << qstr(theme.title());
    return titles;
}

QString VistrelViewModel::rigTitle(const QString& rigId) const {
    const auto rig = rigFromId(rigId);
    return rig ? qstr(rig->title()) : QString();
}

QString VistrelViewModel::rigSubtitle(const QString& rigId) const {
    const auto rig = rigFromId(rigId);
    return rig ? qstr(rig->subtitle()) : QString();
}

QString VistrelViewModel::fpsText(double fps) {
    // std::llround rounds halves away from zero: 59.5 reads 60, 59.49 reads 59.
    return QString::asprintf("%lld FPS", static_cast<long long>(std::llround(fps)));
}

QString VistrelViewModel::formatValue(double value) { return QString::asprintf("%.2f", value); }

QString VistrelViewModel::exportBanner(double totalElapsedSec) {
    return QString::asprintf("Exported 16:9 + 9:16 MP4s + 2880×1800 PNG in %.1fs", totalElapsedSec);
}

LaunchSceneSettings VistrelViewModel::sceneSettings() const {
    LaunchSceneChoices choices;
    choices.choreography = CameraChoreography::fromRawValue(m_choreography.toStdString());
    choices.backdrop = LaunchBackdropTheme::fromRawValue(m_backdrop);
    choices.isPlaying = m_isPlaying;
    choices.glossIntensity = m_gloss;
    choices.screenBrightness = m_screenBrightness;
    choices.orbitYawOffset = m_orbitYaw;
    choices.orbitPitchOffset = m_orbitPitch;
    return vistrel::withChoices(m_engine.settings(), choices);
}

void VistrelViewModel::sync() {
    m_engine.setSettings(sceneSettings());
    emit sceneChanged();
}

void VistrelViewModel::orbitBy(double dx, double dy) {
    m_orbitYaw += static_cast<float>(dx) * -0.009f;
    m_orbitPitch = std::clamp(m_orbitPitch + static_cast<float>(dy) * 0.007f, -0.4f, 0.8f);
    sync();
}

void VistrelViewModel::selectRig(const QString& rigId) {
    const auto rig = rigFromId(rigId);
    if (!rig) return;
    setSelectedRig(rigId);
    m_engine.loadRig(*rig);
    emit sceneChanged();
    setStatusBanner(QStringLiteral("Loaded ") + qstr(rig->title()));
}

void VistrelViewModel::pickScreenArtworkPanel() {
    const PanelRequest request{
        QStringLiteral("Select App Screenshot or Product Artwork"),
        {QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.avif *.webp *.gif *.bmp)"),
         QStringLiteral("PNG image (*.png)"), QStringLiteral("JPEG image (*.jpg *.jpeg)"),
         QStringLiteral("HEIC image (*.heic *.heif)")},
        false};
    if (auto chosen = m_panel(request)) loadScreen(*chosen);
}

bool VistrelViewModel::loadScreen(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    return loadScreen(std::filesystem::path(url.toLocalFile().toStdString()));
}

bool VistrelViewModel::loadScreen(const std::filesystem::path& path) {
    if (!m_engine.loadScreenImage(path)) return false;
    emit sceneChanged();
    const QString name = QString::fromStdString(path.filename().string());
    setScreenName(name);
    setStatusBanner(QStringLiteral("Mapped ") + name + QStringLiteral(" onto 3D Retina glass"));
    return true;
}

void VistrelViewModel::exportLaunchKitPanel() {
    const PanelRequest request{
        QStringLiteral("Choose Folder for Complete Launch Kit (16:9 + 9:16 + Promo PNG)"),
        {},
        true};
    if (auto folder = m_panel(request)) exportLaunchKit(*folder);
}

void VistrelViewModel::exportLaunchKit(const std::filesystem::path& folder) {
    setIsExporting(true);
    QPointer<VistrelViewModel> self(this);
    VistrelStudioEngine* engine = &m_engine;
    m_exports.emplace_back([self, engine, folder] {
        std::optional<double> elapsed;
        try {
            elapsed = vistrel::exportCompleteLaunchKit(*engine, folder).totalElapsedSec;
        } catch (...) {
            // A failed export keeps the previous banner; the error text is not shown.
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, elapsed] {
                if (!self) return;
                self->setIsExporting(false);
                if (elapsed) self->setStatusBanner(exportBanner(*elapsed));
                emit self->exportFinished(elapsed.has_value());
            },
            Qt::QueuedConnection);
    });
}
