#pragma once

#include <QFileDialog>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

// The studio's open panels: Qt's own file dialog (so it can be styled and extended on every
// desktop), dark like the window. Pictures open from the Pictures folder and kits go to the Videos
// folder (the user's XDG folders, the home folder where one is missing); each panel starts where
// its last choice was made, for as long as the studio runs. Main thread only.
class VistrelFilePanels {
  public:
    // A modal panel; the chosen location, or nothing when cancelled.
    std::optional<std::filesystem::path> openPicture(const QString& title,
                                                     const QStringList& nameFilters);
    std::optional<std::filesystem::path> chooseFolder(const QString& title);

    // Where each panel opens next.
    QString pictureFolder() const;
    QString kitFolder() const;

    // A configured panel, not yet shown (the tests drive it): a picture panel has a preview of
    // the picture under the cursor; in a folder panel, a typed name that does not exist yet is
    // created when the panel is confirmed.
    static QFileDialog* makePicturePanel(const QString& title, const QStringList& nameFilters,
                                         const QString& folder);
    static QFileDialog* makeFolderPanel(const QString& title, const QString& folder);

    // The user's folder of that kind if it exists, else the home folder.
    static QString userFolder(QStandardPaths::StandardLocation kind);

  private:
    QString m_lastPictureFolder;
    QString m_lastKitFolder;
};
