#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "engine/VistrelStudioEngine.h"
#include "export/VistrelLaunchKitExport.h"

// The user's choices in the main window and the window's commands, turned into engine calls: each
// setter that changes a scene choice hands the engine the whole scene settings at once. Main
// thread only. Rig, camera move and backdrop are exposed by their raw values (text for rigs and
// camera moves, the integer for backdrops) so QML can compare and list them directly; a raw value
// outside the catalogue is kept but leaves the engine's choice as it was.
class VistrelViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The studio creates the one view model.")

    Q_PROPERTY(QString selectedRig READ selectedRig WRITE setSelectedRig NOTIFY selectedRigChanged)
    Q_PROPERTY(
        QString choreography READ choreography WRITE setChoreography NOTIFY choreographyChanged)
    Q_PROPERTY(int backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(float gloss READ gloss WRITE setGloss NOTIFY glossChanged)
    Q_PROPERTY(float screenBrightness READ screenBrightness WRITE setScreenBrightness NOTIFY
                   screenBrightnessChanged)
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName NOTIFY screenNameChanged)
    Q_PROPERTY(double liveFPS READ liveFPS WRITE setLiveFPS NOTIFY liveFPSChanged)
    Q_PROPERTY(bool isExporting READ isExporting WRITE setIsExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QString statusBanner READ statusBanner NOTIFY statusBannerChanged)
    Q_PROPERTY(bool hasStatusBanner READ hasStatusBanner NOTIFY statusBannerChanged)
    // Whether the banner reports a failure (the window shows it as one).
    Q_PROPERTY(bool statusBannerIsFailure READ statusBannerIsFailure NOTIFY statusBannerChanged)
    // The running export's frames handed to the encoder so far, of the kit's total.
    Q_PROPERTY(int exportFramesDone READ exportFramesDone NOTIFY exportFramesDoneChanged)
    Q_PROPERTY(int exportFramesTotal READ exportFramesTotal NOTIFY exportPlanChanged)
    // The folder of the kit the banner reports as exported; empty when it reports anything else.
    Q_PROPERTY(QString exportedFolder READ exportedFolder NOTIFY statusBannerChanged)

    // What the export button writes, chosen in the "Export formats" menu: format ids (see
    // exportFormatIds) and camera cycles per clip. By default the one-click kit.
    Q_PROPERTY(QStringList exportFormats READ exportFormats NOTIFY exportPlanChanged)
    Q_PROPERTY(int exportCycles READ exportCycles WRITE setExportCycles NOTIFY exportPlanChanged)
    Q_PROPERTY(QStringList exportFormatIds READ exportFormatIds CONSTANT)
    Q_PROPERTY(QList<int> exportCycleChoices READ exportCycleChoices CONSTANT)

    // Whether the viewport outlines the trailer's and the reel's frames.
    Q_PROPERTY(bool showsGuides READ showsGuides WRITE setShowsGuides NOTIFY showsGuidesChanged)
    // How much farther the reel's camera stands than the live view's, for the current rig, move
    // and orbit: what the reel's outline in the viewport is scaled by.
    Q_PROPERTY(double reelDistanceFactor READ reelDistanceFactor NOTIFY sceneChanged)
    // How far back the live view stands: 1, or while the guides show, far enough for the reel's
    // frame to fit in it (the reel's distance factor and a tenth more).
    Q_PROPERTY(double liveDistanceScale READ liveDistanceScale NOTIFY sceneChanged)

    // The catalogue, for the window's lists.
    Q_PROPERTY(QStringList rigIds READ rigIds CONSTANT)
    Q_PROPERTY(QStringList choreographyIds READ choreographyIds CONSTANT)
    Q_PROPERTY(QStringList backdropTitles READ backdropTitles CONSTANT)

  public:
    // Shows a modal open panel and returns the chosen location, or nothing when cancelled.
    struct PanelRequest {
        QString title;
        QStringList nameFilters;  // empty for a folder panel
        bool chooseFolder = false;
    };
    using Panel = std::function<std::optional<std::filesystem::path>(const PanelRequest&)>;
    // Shows files in the desktop's file manager.
    using Reveal = std::function<void(const std::vector<std::filesystem::path>& files)>;

    // `engine` must outlive the view model; the view model's choices replace its settings at
    // once. `panel` defaults to the desktop's file dialogs, `reveal` to the file manager's
    // ShowItems call on the session bus (opening the folder where no file manager answers it).
    explicit VistrelViewModel(VistrelStudioEngine& engine, Panel panel = {}, Reveal reveal = {},
                              QObject* parent = nullptr);
    ~VistrelViewModel() override;

    VistrelStudioEngine& engine() const { return m_engine; }

    QString selectedRig() const { return m_selectedRig; }
    void setSelectedRig(const QString& rig);
    QString choreography() const { return m_choreography; }
    void setChoreography(const QString& choreography);
    int backdrop() const { return m_backdrop; }
    void setBackdrop(int backdrop);
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    float gloss() const { return m_gloss; }
    void setGloss(float gloss);
    float screenBrightness() const { return m_screenBrightness; }
    void setScreenBrightness(float brightness);
    QString screenName() const { return m_screenName; }
    void setScreenName(const QString& name);
    double liveFPS() const { return m_liveFPS; }
    void setLiveFPS(double fps);
    bool isExporting() const { return m_isExporting; }
    void setIsExporting(bool exporting);
    QString statusBanner() const { return m_statusBanner.value_or(QString()); }
    bool hasStatusBanner() const { return m_statusBanner.has_value(); }
    bool statusBannerIsFailure() const { return m_statusBannerIsFailure; }
    int exportFramesDone() const { return m_exportFramesDone; }
    // The one-click kit's: both clips' frames and the still.
    static constexpr int kKitFrames = 2 * 75 + 1;
    // Every clip frame of the chosen kit and one for the still.
    int exportFramesTotal() const;
    QString exportedFolder() const { return m_exportedFolder; }
    bool showsGuides() const { return m_showsGuides; }
    void setShowsGuides(bool shows);
    double reelDistanceFactor() const;
    double liveDistanceScale() const { return m_liveDistanceScale; }
    float orbitYawOffset() const { return m_orbitYaw; }
    float orbitPitchOffset() const { return m_orbitPitch; }

    QStringList exportFormats() const;
    int exportCycles() const { return m_exportPlan.cycles; }
    // 1, 2 or 4; anything else is ignored.
    void setExportCycles(int cycles);
    QStringList exportFormatIds() const;
    QList<int> exportCycleChoices() const { return {1, 2, 4}; }
    // Adds or removes a format; the last one chosen stays (a kit is never empty).
    Q_INVOKABLE void setExportFormatChosen(const QString& formatId, bool chosen);
    Q_INVOKABLE QString exportFormatTitle(const QString& formatId) const;
    const vistrel::LaunchKitPlan& exportPlan() const { return m_exportPlan; }

    QStringList rigIds() const;
    QStringList choreographyIds() const;
    QStringList backdropTitles() const;

    // Display helpers for the window (pure formatting, no state).
    Q_INVOKABLE QString rigTitle(const QString& rigId) const;
    Q_INVOKABLE QString rigSubtitle(const QString& rigId) const;
    Q_INVOKABLE static QString fpsText(double fps);
    Q_INVOKABLE static QString formatValue(double value);

    // Hands the engine the scene settings of the view model's choices, all in one value; every
    // setter of a scene choice calls it.
    void sync();
    // An orbit drag by (dx, dy) pixels, y growing upwards: the yaw turns 0.009 rad a pixel
    // against the drag, the pitch 0.007 rad a pixel with it, held to -0.4...0.8 rad. The offsets
    // stay after the drag.
    Q_INVOKABLE void orbitBy(double dx, double dy);
    Q_INVOKABLE void selectRig(const QString& rigId);
    Q_INVOKABLE void pickScreenArtworkPanel();
    Q_INVOKABLE bool loadScreen(const QUrl& url);
    bool loadScreen(const std::filesystem::path& path);
    Q_INVOKABLE void exportLaunchKitPanel();
    // Shows the exported kit's files in the file manager; nothing when no export is reported.
    Q_INVOKABLE void showExportInFolder();
    // Starts the background export into `folder`; the panel's second half, and the tests' entry.
    void exportLaunchKit(const std::filesystem::path& folder);

    static QString exportBanner(double totalElapsedSec);
    // The banner for a kit of the plan: the one-click kit's text for the default plan.
    static QString exportBanner(const vistrel::LaunchKitPlan& plan, double totalElapsedSec);
    // The one-line banner of a failed export into `folder`: "Export failed: " and the cause in
    // the system's words (the text after the last ": " of the studio's own messages), then
    // " in " and the folder.
    static QString exportFailureBanner(const std::exception_ptr& error,
                                       const std::filesystem::path& folder);

    // The scene settings the view model's choices make of the engine's current ones.
    LaunchSceneSettings sceneSettings() const;

  signals:
    void selectedRigChanged();
    void choreographyChanged();
    void backdropChanged();
    void isPlayingChanged();
    void glossChanged();
    void screenBrightnessChanged();
    void screenNameChanged();
    void liveFPSChanged();
    void isExportingChanged();
    void exportPlanChanged();
    void statusBannerChanged();
    void showsGuidesChanged();
    void exportFramesDoneChanged();
    // Anything the viewport draws has changed: settings, rig or artwork.
    void sceneChanged();
    // Emitted on the main thread when a background export has been handled.
    void exportFinished(bool succeeded);

  private:
    void setStatusBanner(const QString& banner, bool isFailure = false,
                         const QString& exportedFolder = {});
    void setExportFramesDone(int frames);

    VistrelStudioEngine& m_engine;
    Panel m_panel;
    Reveal m_reveal;
    QString m_selectedRig;
    QString m_choreography;
    int m_backdrop = 0;
    bool m_isPlaying = true;
    float m_gloss = 0.75f;
    float m_screenBrightness = 1.12f;
    float m_orbitYaw = 0;
    float m_orbitPitch = 0;
    QString m_screenName = QStringLiteral("proof_v11_tindralux_ui.png");
    double m_liveFPS = 120.0;
    bool m_isExporting = false;
    bool m_showsGuides = false;
    double m_liveDistanceScale = 1;
    std::optional<QString> m_statusBanner;
    vistrel::LaunchKitPlan m_exportPlan;
    vistrel::LaunchKitPlan m_exportedPlan;  // of the kit in m_exportedFolder
    bool m_statusBannerIsFailure = false;
    QString m_exportedFolder;
    int m_exportFramesDone = 0;
    // Export threads, joined on destruction so none outlives the engine it renders with.
    std::list<std::jthread> m_exports;
};
