/*
 * Holds the studio's choices and passes them to the render engine, loads rigs and artwork, and
 * runs launch kit exports in the background. A setter that affects the picture stores its value,
 * emits its own signal and calls sync(), which hands the merged settings to the engine and then
 * emits sceneChanged so that the viewport draws again. Members are touched on the main thread:
 * engine reports and export results are posted there through qApp, and a QPointer drops those that
 * arrive after the object is gone. The engine is held by reference and must outlive the view
 * model.
 */
#include "VistrelViewModel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>

#include "VistrelFilePanels.h"
#include "engine/scene/LaunchGeometry.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"

namespace {

// The menu's name for a format, with its size.
QString exportFormatTitleOf(vistrel::LaunchKitFormat format) {
    // The size comes from the format's own entry, so a changed resolution shows up here by itself;
    // just the wording is chosen by the switch.
    const auto& info = vistrel::launchKitFormat(format);
    const char* kind = "";
    switch (format) {
        case vistrel::LaunchKitFormat::trailer:
            kind = "16:9 Trailer";
            break;
        case vistrel::LaunchKitFormat::reel:
            kind = "9:16 Reel";
            break;
        case vistrel::LaunchKitFormat::square:
            kind = "1:1 Square";
            break;
        case vistrel::LaunchKitFormat::portrait:
            kind = "4:5 Portrait";
            break;
        case vistrel::LaunchKitFormat::trailer4K:
            kind = "16:9 4K Trailer";
            break;
        case vistrel::LaunchKitFormat::still:
            kind = "Hero PNG";
            break;
    }
    return QString::asprintf("%s %d×%d", kind, info.width, info.height);
}

// The menu's name for a transparent format.
QString exportFormatTitleOf(vistrel::VistrelTransparentFormat format) {
    // These titles spell out their sizes and codecs, so they must be edited by hand when the
    // transparent outputs change.
    switch (format) {
        case vistrel::VistrelTransparentFormat::stillAlpha:
            return QStringLiteral("Hero PNG with alpha 2880×1800");
        case vistrel::VistrelTransparentFormat::proresAlpha:
            return QStringLiteral("Trailer + Reel, ProRes 4444 alpha (MOV)");
        case vistrel::VistrelTransparentFormat::webmAlpha:
            return QStringLiteral("Trailer + Reel, VP9 alpha (WebM)");
    }
    return {};
}

// exportFormatIds() offers the transparent formats in this order. A new one has to be added here
// and to the title switch above.
constexpr vistrel::VistrelTransparentFormat kTransparentFormats[] = {
    vistrel::VistrelTransparentFormat::stillAlpha, vistrel::VistrelTransparentFormat::proresAlpha,
    vistrel::VistrelTransparentFormat::webmAlpha};

// The desktop's panels, remembering their folders for the life of the view model.
VistrelViewModel::Panel desktopPanels() {
    // The shared pointer keeps one set of panels alive inside the returned callable, so copies of
    // the callable share the same remembered folders.
    auto panels = std::make_shared<VistrelFilePanels>();
    return [panels](const VistrelViewModel::PanelRequest& request) {
        return request.chooseFolder ? panels->chooseFolder(request.title)
                                    : panels->openPicture(request.title, request.nameFilters);
    };
}

// Asks the desktop's file manager over D-Bus to show the files selected, and opens the folder of
// the first file when the call fails, for example because no such service is running.
void revealInFileManager(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return;
    QStringList uris;
    for (const auto& file : files)
        uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: a slow or missing file manager never holds up the window.
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), qApp);
    // Worked out now and captured by value, since the reply arrives after this function has
    // returned and the list of files may be gone.
    const QUrl folder =
        QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string()));
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, qApp,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError()) QDesktopServices::openUrl(folder);
                         // The watcher's parent is qApp, so without this it would stay in memory
                         // until the application ends.
                         done->deleteLater();
                     });
}

// The length is passed along because a string_view need not end in a null character.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An id that names no rig gives an empty result, which each caller checks before using it.
std::optional<LaunchDeviceRig> rigFromId(const QString& id) {
    return LaunchDeviceRig::fromRawValue(id.toStdString());
}

}  // namespace

// An empty panel or reveal callable is replaced by the desktop's own, so a caller can pass
// substitutes that open no dialog and no file manager.
VistrelViewModel::VistrelViewModel(VistrelStudioEngine& engine, Panel panel, Reveal reveal,
                                   QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_panel(panel ? std::move(panel) : desktopPanels()),
      m_reveal(reveal ? std::move(reveal) : Reveal(revealInFileManager)),
      m_selectedRig(qstr(LaunchDeviceRig(LaunchDeviceRig::dualEcosystem).rawValue())),
      m_choreography(qstr(CameraChoreography(CameraChoreography::keynoteSwoop).rawValue())),
      m_backdrop(LaunchBackdropTheme(LaunchBackdropTheme::obsidianCyan).rawValue()) {
    m_screenName = qstr(m_engine.screenSourceName());

    // The engine reports from the render thread; the executor hops onto the main thread, and the
    // guard drops reports that arrive after the view model is gone.
    QPointer<VistrelViewModel> self(this);
    // Tasks are queued on qApp, so the application object has to exist before the engine reports
    // anything.
    m_engine.setMainExecutor([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    m_engine.setOnFPSUpdate([self](double fps) {
        if (self) self->setLiveFPS(fps);
    });
    // Gives the engine the starting choices at once, so the first frame already matches what the
    // controls show.
    sync();
}

// The engine outlives this object, so its callback is removed here; a report already queued is
// caught by the guard in the callback.
VistrelViewModel::~VistrelViewModel() { m_engine.setOnFPSUpdate({}); }

// Records and announces the id without loading anything; selectRig() is the call that also changes
// the engine's model.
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

// The exact comparison ends the round trip when a bound control writes back the value it has just
// been told, which would otherwise signal and sync again.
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

// Only a label, so there is no sync(); the artwork itself is loaded by loadScreen().
void VistrelViewModel::setScreenName(const QString& name) {
    if (m_screenName == name) return;
    m_screenName = name;
    emit screenNameChanged();
}

void VistrelViewModel::setShowsGuides(bool shows) {
    if (m_showsGuides == shows) return;
    m_showsGuides = shows;
    emit showsGuidesChanged();
    sync();
}

// Computes how far the camera must stand for the current rig, camera move and orbit to fit a 9:16
// frame, whose aspect is 1080 / 1920 = 0.5625. The rig's mesh is rebuilt on each call to measure
// it, so this costs more than a plain getter; sync() calls it only while the guides are shown.
double VistrelViewModel::reelDistanceFactor() const {
    const auto rig = rigFromId(m_selectedRig);
    const LaunchSceneSettings scene = sceneSettings();
    // The rig's extent does not depend on the artwork's size.
    const vistrel::LaunchBounds bounds =
        rig ? vistrel::vertexBounds(vistrel::buildRigMesh(*rig, 256, 160).vertices)
            : vistrel::LaunchBounds{};
    return vistrel::framingFactor(scene.choreography, scene.orbitYawOffset, scene.orbitPitchOffset,
                                  bounds, 1080.0f / 1920.0f);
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

void VistrelViewModel::setStatusBanner(const QString& banner, bool isFailure,
                                       const QString& exportedFolder) {
    // The same text again still counts as a new message (a reloaded rig sets it again).
    m_statusBanner = banner;
    // All three fields are set before the one signal, so a listener never sees a new text with an
    // old folder. A failed export passes an empty folder, after which showExportInFolder() does
    // nothing.
    m_statusBannerIsFailure = isFailure;
    m_exportedFolder = exportedFolder;
    emit statusBannerChanged();
}

void VistrelViewModel::setExportFramesDone(int frames) {
    if (m_exportFramesDone == frames) return;
    m_exportFramesDone = frames;
    emit exportFramesDoneChanged();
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

// An unknown id gives an empty title rather than an error.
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

// The default plan gets the short fixed sentence, and any other plan lists its formats. A plan
// with just the alpha still, 2 cycles and 12.34 seconds reads "Exported Hero PNG with alpha
// 2880×1800 (2 cycles) in 12.3s".
QString VistrelViewModel::exportBanner(const vistrel::LaunchKitPlan& plan, double totalElapsedSec) {
    const auto formats = vistrel::formatsInWritingOrder(plan);
    const auto transparent = vistrel::transparentFormatsInWritingOrder(plan);
    if (formats == vistrel::formatsInWritingOrder({}) && transparent.empty() && plan.cycles == 1)
        return exportBanner(totalElapsedSec);
    QStringList titles;
    for (auto format : formats) titles << exportFormatTitleOf(format);
    for (auto format : transparent) titles << exportFormatTitleOf(format);
    QString text = QStringLiteral("Exported ") + titles.join(QStringLiteral(" + "));
    if (plan.cycles > 1) text += QString::asprintf(" (%d cycles)", plan.cycles);
    return text + QString::asprintf(" in %.1fs", totalElapsedSec);
}

// Counts the frames of the current plan, as the total for exportFramesDone, which goes up by one
// with each progress report. A still counts as 1 and a clip as its frames over all cycles. A
// transparent clip format counts twice because it writes both a trailer and a reel: if a clip had
// 300 frames, one clip, one still and one ProRes alpha would give 300 + 1 + 600 = 901.
int VistrelViewModel::exportFramesTotal() const {
    int frames = 0;
    for (auto format : vistrel::formatsInWritingOrder(m_exportPlan)) {
        frames += vistrel::launchKitFormat(format).isStill
                      ? 1
                      : static_cast<int>(vistrel::clipFrameCount(vistrel::kLaunchClipDurationSec *
                                                                 m_exportPlan.cycles));
    }
    for (auto format : vistrel::transparentFormatsInWritingOrder(m_exportPlan)) {
        frames += format == vistrel::VistrelTransparentFormat::stillAlpha
                      ? 1
                      : 2 * static_cast<int>(vistrel::clipFrameCount(
                                vistrel::kLaunchClipDurationSec * m_exportPlan.cycles));
    }
    return frames;
}

// The ids chosen in the plan, opaque formats first; exportFormatIds() gives those that can be
// chosen.
QStringList VistrelViewModel::exportFormats() const {
    QStringList ids;
    for (auto format : vistrel::formatsInWritingOrder(m_exportPlan))
        ids << QString::fromUtf8(vistrel::launchKitFormat(format).id);
    for (auto format : vistrel::transparentFormatsInWritingOrder(m_exportPlan))
        ids << qstr(vistrel::transparentFormatName(format));
    return ids;
}

QStringList VistrelViewModel::exportFormatIds() const {
    QStringList ids;
    for (const auto& info : vistrel::launchKitFormats()) ids << QString::fromUtf8(info.id);
    for (auto format : kTransparentFormats) ids << qstr(vistrel::transparentFormatName(format));
    return ids;
}

void VistrelViewModel::setExportCycles(int cycles) {
    // A number that is not among the offered choices is ignored without a signal, like one that is
    // already set.
    if (!exportCycleChoices().contains(cycles) || cycles == m_exportPlan.cycles) return;
    m_exportPlan.cycles = cycles;
    emit exportPlanChanged();
}

// Adds or removes one format by id. The id is tried as an opaque format first and then as a
// transparent one, and an id that is neither changes nothing.
void VistrelViewModel::setExportFormatChosen(const QString& formatId, bool chosen) {
    const std::string id = formatId.toStdString();
    // Counted over both lists, so an opaque format can be removed down to none as long as a
    // transparent one remains, and the other way round.
    const std::size_t total = vistrel::formatsInWritingOrder(m_exportPlan).size() +
                              vistrel::transparentFormatsInWritingOrder(m_exportPlan).size();
    // Both lists of the plan, kept in writing order.
    const auto choose = [&](auto& list, auto format, auto inWritingOrder) {
        auto formats = inWritingOrder(m_exportPlan);
        const auto at = std::find(formats.begin(), formats.end(), format);
        // The format is already in the state asked for, so there is nothing to change or announce.
        if (chosen == (at != formats.end())) return;
        if (chosen) {
            formats.push_back(format);
        } else {
            // The last format left in the plan cannot be removed, so an export always has
            // something to write.
            if (total == 1) return;
            formats.erase(at);
        }
        // Two steps on purpose: list is a member of m_exportPlan, and inWritingOrder reads the
        // plan, so the edited list must be stored first and can then be replaced by its ordered
        // form. A newly added format, appended at the end, moves to its place this way.
        list = formats;
        list = inWritingOrder(m_exportPlan);
        emit exportPlanChanged();
    };
    if (const auto format = vistrel::parseLaunchKitFormat(id))
        choose(m_exportPlan.formats, *format,
               [](const vistrel::LaunchKitPlan& p) { return vistrel::formatsInWritingOrder(p); });
    else if (const auto alpha = vistrel::transparentFormatNamed(id))
        choose(m_exportPlan.transparentFormats, *alpha, [](const vistrel::LaunchKitPlan& p) {
            return vistrel::transparentFormatsInWritingOrder(p);
        });
}

QString VistrelViewModel::exportFormatTitle(const QString& formatId) const {
    const std::string id = formatId.toStdString();
    if (const auto format = vistrel::parseLaunchKitFormat(id)) return exportFormatTitleOf(*format);
    if (const auto format = vistrel::transparentFormatNamed(id))
        return exportFormatTitleOf(*format);
    return QString();
}

// Starts from the engine's current settings and lays the view model's choices over them. It
// changes nothing itself, so both sync() and reelDistanceFactor() can call it.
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

// The single route by which choices reach the engine. The signal comes last because the viewport
// answers it by asking for a frame, which must already find the new settings; while playback is
// paused, that is what makes a change visible.
void VistrelViewModel::sync() {
    m_engine.setSettings(sceneSettings());
    // With the guides on, the live camera stands 10% beyond the distance that fits the reel,
    // leaving a margin around its frame: a factor of 1.5 gives 1.65. With them off the scale is 1.
    m_liveDistanceScale = m_showsGuides ? reelDistanceFactor() * 1.1 : 1.0;
    m_engine.setLiveDistanceScale(static_cast<float>(m_liveDistanceScale));
    emit sceneChanged();
}

// The deltas are in the view's units with y growing upwards. Dragging 100 to the right changes the
// yaw by -0.9, and dragging 100 up adds 0.7 to the pitch. The pitch is held within -0.4 to 0.8, so
// from 0.5 that drag stops at 0.8, while the yaw is free to go round and round.
void VistrelViewModel::orbitBy(double dx, double dy) {
    m_orbitYaw += static_cast<float>(dx) * -0.009f;
    m_orbitPitch = std::clamp(m_orbitPitch + static_cast<float>(dy) * 0.007f, -0.4f, 0.8f);
    sync();
}

void VistrelViewModel::selectRig(const QString& rigId) {
    const auto rig = rigFromId(rigId);
    if (!rig) return;
    // Must come before sync(), because the distance for the guides is measured from m_selectedRig.
    // Choosing the current rig again is not cut short: it is reloaded and the banner is announced
    // once more.
    setSelectedRig(rigId);
    m_engine.loadRig(*rig);
    sync();  // the live view's distance for the guides follows the rig
    setStatusBanner(QStringLiteral("Loaded ") + qstr(rig->title()));
}

void VistrelViewModel::pickScreenArtworkPanel() {
    const PanelRequest request{
        QStringLiteral("Select App Screenshot or Product Artwork"),
        {QStringLiteral("Images and videos (*.png *.jpg *.jpeg *.heic *.heif *.avif *.webp *.gif "
                        "*.bmp *.mp4 *.m4v *.mov *.mkv *.webm)"),
         QStringLiteral("PNG image (*.png)"), QStringLiteral("JPEG image (*.jpg *.jpeg)"),
         QStringLiteral("HEIC image (*.heic *.heif)"),
         QStringLiteral("Video (*.mp4 *.m4v *.mov *.mkv *.webm)")},
        false};
    // A cancelled panel gives no value, and the current artwork stays.
    if (auto chosen = m_panel(request)) loadScreen(*chosen);
}

bool VistrelViewModel::loadScreen(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    return loadScreen(std::filesystem::path(url.toLocalFile().toStdString()));
}

bool VistrelViewModel::loadScreen(const std::filesystem::path& path) {
    // Loading comes first, so a file the engine refuses leaves the name and the banner as they
    // were; the caller learns of it from the false result.
    if (!m_engine.loadScreenImage(path)) return false;
    // The settings have not changed, only the artwork, so the viewport is asked for a new frame
    // without a full sync().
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

// Turns a caught exception into one line for the banner. An error with the text "kit.mp4: Encoder
// stopped" and the folder /tmp/kit becomes "Export failed: encoder stopped in /tmp/kit".
QString VistrelViewModel::exportFailureBanner(const std::exception_ptr& error,
                                              const std::filesystem::path& folder) {
    QString cause;
    try {
        // Rethrowing lets the handlers below sort the error by type. The specific ones must stay
        // ahead of std::exception, their base class, which would otherwise catch them too. A null
        // pointer throws nothing and ends as "unknown error".
        if (error) std::rethrow_exception(error);
    } catch (const std::system_error& e) {  // filesystem errors too
        // The code's message holds the bare cause, whereas what() of a filesystem error also
        // contains paths.
        cause = QString::fromStdString(e.code().message());
    } catch (const std::bad_alloc&) {
        cause = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        // The export's messages name the file, then the cause after the last ": ".
        cause = QString::fromUtf8(e.what());
        const qsizetype colon = cause.lastIndexOf(QStringLiteral(": "));
        if (colon >= 0) cause = cause.mid(colon + 2);
    } catch (...) {
    }
    cause = cause.simplified();  // one line
    if (cause.isEmpty()) cause = QStringLiteral("unknown error");
    // "No space left on device" reads as part of the sentence; "GPU ..." keeps its capitals.
    if (cause.size() > 1 && cause[0].isUpper() && cause[1].isLower()) cause[0] = cause[0].toLower();
    return QStringLiteral("Export failed: ") + cause + QStringLiteral(" in ") +
           QString::fromStdString(folder.string());
}

void VistrelViewModel::showExportInFolder() {
    if (m_exportedFolder.isEmpty()) return;
    const std::filesystem::path folder = m_exportedFolder.toStdString();
    std::vector<std::filesystem::path> files;
    // Lists the files of the plan that was exported, not of the current one, which the user may
    // have changed since.
    for (auto format : vistrel::formatsInWritingOrder(m_exportedPlan))
        files.push_back(folder / vistrel::launchKitFormat(format).fileName);
    for (auto format : vistrel::transparentFormatsInWritingOrder(m_exportedPlan))
        for (const auto& name : vistrel::transparentFileNames(format))
            files.push_back(folder / name);
    m_reveal(files);
}

// Starts an export in the background and returns at once; the outcome arrives later through the
// banner and exportFinished. The flag and the counter are reset first, so the window shows a fresh
// export right away.
void VistrelViewModel::exportLaunchKit(const std::filesystem::path& folder) {
    setIsExporting(true);
    setExportFramesDone(0);
    QPointer<VistrelViewModel> self(this);
    // The task captures copies and this pointer instead of the view model itself, so it can keep
    // working if the view model goes away. The plan is copied for a similar reason: later changes
    // to the choices must not reach a running export.
    VistrelStudioEngine* engine = &m_engine;
    const vistrel::LaunchKitPlan plan = m_exportPlan;
    m_exports.emplace_back([self, engine, folder, plan] {
        std::optional<double> elapsed;
        std::exception_ptr failure;
        vistrel::VistrelExportOptions options;
        std::atomic<int> framesDone = 0;  // whichever of the export's threads reports
        // framesDone lives in the task and is captured by reference, which holds because the
        // export has returned before the task ends. The queued call takes the number by value, as
        // it may run later than that.
        options.onProgress = [self, &framesDone](const vistrel::VistrelExportProgress&) {
            QMetaObject::invokeMethod(
                qApp,
                [self, frames = ++framesDone] {
                    // Progress still queued once the export has been marked as finished is dropped
                    // here.
                    if (self && self->isExporting()) self->setExportFramesDone(frames);
                },
                Qt::QueuedConnection);
        };
        // Nothing may escape the task, since an exception leaving a thread ends the whole process.
        // It is kept and turned into the banner text instead.
        try {
            elapsed = vistrel::exportLaunchKit(*engine, folder, plan, options).totalElapsedSec;
        } catch (...) {
            failure = std::current_exception();
        }
        QString banner =
            elapsed ? exportBanner(plan, *elapsed) : exportFailureBanner(failure, folder);
        QMetaObject::invokeMethod(
            qApp,
            [self, succeeded = elapsed.has_value(), banner, folder, plan] {
                // The pointer is followed only here on the main thread, where the view model is
                // also destroyed, so it cannot vanish between the check and the calls below.
                if (!self) return;
                self->setIsExporting(false);
                // Stored before the banner is announced, so the plan already matches the new
                // folder if a listener calls showExportInFolder(). A failed export leaves the
                // previous plan in place.
                if (succeeded) self->m_exportedPlan = plan;
                self->setStatusBanner(
                    banner, !succeeded,
                    succeeded ? QString::fromStdString(folder.string()) : QString());
                // Emitted last, so a handler finds the exporting flag cleared and the banner and
                // folder up to date.
                emit self->exportFinished(succeeded);
            },
            Qt::QueuedConnection);
    });
}
