/*
 * Two modal dialogs, one for a picture and one for a folder, are built, shown and turned into a
 * path here. The make functions return a configured dialog on the heap, run() takes it over,
 * blocks until it closes and deletes it, and openPicture and chooseFolder tie the two steps
 * together. Each of those remembers a starting folder only after a confirmed choice, so cancelling
 * leaves the next start where it was. styleDark has to run before addPreview, because turning off
 * the native dialog is what gives the panel the child widgets that addPreview searches.
 */
#include "VistrelFilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPalette>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

namespace {

// The window's colours, for widgets.
QPalette darkPalette() {
    // As 8-bit values the window is about (14, 16, 22) and the base about (11, 13, 18), so lists
    // and text fields sit slightly darker than the panel around them.
    const QColor window = QColor::fromRgbF(0.055f, 0.063f, 0.085f);
    const QColor base = QColor::fromRgbF(0.045f, 0.052f, 0.072f);
    const QColor text(235, 238, 245);
    const QColor dim(130, 136, 150);
    const QColor cyan(0x64, 0xd2, 0xff);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window.lighter(115));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window.lighter(130));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, cyan.darker(160));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Link, cyan);
    // setColor without a group writes all colour groups, so the disabled shades must be set after
    // the calls above or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

void styleDark(QFileDialog& panel) {
    // Qt's own dialog rather than the desktop's, which could not be styled or extended.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    // The factory returns null when the style is missing; the palette below is still applied then.
    // setStyle does not take ownership, so the panel is made the style's parent, and it does not
    // reach child widgets either, hence the loop over them.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(&panel);
        panel.setStyle(fusion);
        for (QWidget* child : panel.findChildren<QWidget*>()) child->setStyle(fusion);
    }
    panel.setPalette(darkPalette());
    panel.setAutoFillBackground(true);
}

// A folder panel that creates the folder typed into its name field when it does not exist yet:
// choosing a folder for a new kit is the common case.
class FolderPanel : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    // Creates the folder before the base class runs, because the base class accepts only a folder
    // that exists. The result of mkdir is not checked here: if it fails, the base class finds no
    // folder and the panel stays open.
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1) {
            // For a typed /a/b/kit, info.dir() is /a/b: kit is created when /a/b exists and left
            // alone when it does not. mkdir adds a single level.
            const QFileInfo info(chosen.front());
            // Only a new folder in one that exists: a mistyped path is not created wholesale.
            if (!info.exists() && info.dir().exists()) info.dir().mkdir(info.fileName());
        }
        QFileDialog::accept();  // says so when the folder still does not exist
    }
};

// Shows the picture the cursor is on beside the list.
void addPreview(QFileDialog& panel) {
    // Qt's dialog shows its sidebar and list side by side in a splitter; the preview goes beside.
    auto* splitter = panel.findChild<QSplitter*>(QStringLiteral("splitter"));
    // The splitter is found by the object name Qt gives it internally; without a match the panel
    // works as usual, just with no preview.
    if (!splitter) return;
    auto* preview = new QLabel(splitter);
    preview->setObjectName(QStringLiteral("picturePreview"));
    preview->setMinimumSize(220, 220);
    preview->setAlignment(Qt::AlignCenter);
    preview->setText(QObject::tr("No preview"));
    preview->setStyleSheet(QStringLiteral(
        "QLabel { border: 1px solid rgba(255,255,255,30); color: rgb(130,136,150); }"));
    splitter->addWidget(preview);
    splitter->setCollapsible(splitter->indexOf(preview), false);
    // The label is the connection's context object, so the handler is disconnected when the label
    // is destroyed and never uses a dangling pointer.
    QObject::connect(&panel, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        QImageReader reader(path);
        reader.setAutoTransform(false);  // pictures are used as stored
        // The size is asked for before decoding so that the reader can scale while it reads. With
        // the label at 220×220 the box is 212×212, and a 4000×3000 picture becomes 212×159; a
        // smaller picture is enlarged to fit.
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0 && size.height() > 0)
            reader.setScaledSize(size.scaled(preview->size() - QSize(8, 8), Qt::KeepAspectRatio));
        // Folders are skipped, and a file Qt cannot decode also gives a null image, so both end in
        // the "No preview" text.
        const QImage image = QFileInfo(path).isFile() ? reader.read() : QImage();
        if (image.isNull()) {
            preview->setPixmap({});
            preview->setText(QObject::tr("No preview"));
        } else {
            preview->setPixmap(QPixmap::fromImage(image));
        }
    });
}

// Takes ownership of the panel, which is deleted on every way out; callers must not use the
// pointer afterwards.
std::optional<std::filesystem::path> run(QFileDialog* panel) {
    std::unique_ptr<QFileDialog> owner(panel);
    if (panel->exec() != QDialog::Accepted || panel->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(panel->selectedFiles().front().toStdString());
}

}  // namespace

// Qt can name a standard folder that is not on disk, or return an empty string, so the result is
// checked before use.
QString VistrelFilePanels::userFolder(QStandardPaths::StandardLocation kind) {
    const QString folder = QStandardPaths::writableLocation(kind);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

QString VistrelFilePanels::pictureFolder() const {
    return m_lastPictureFolder.isEmpty() ? userFolder(QStandardPaths::PicturesLocation)
                                         : m_lastPictureFolder;
}

QString VistrelFilePanels::kitFolder() const {
    return m_lastKitFolder.isEmpty() ? userFolder(QStandardPaths::MoviesLocation) : m_lastKitFolder;
}

// The panel has no parent, so the caller owns it and must delete it; openPicture leaves that to
// run().
QFileDialog* VistrelFilePanels::makePicturePanel(const QString& title,
                                                 const QStringList& nameFilters,
                                                 const QString& folder) {
    auto* panel = new QFileDialog(nullptr, title, folder);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilters(nameFilters);
    styleDark(*panel);
    addPreview(*panel);
    // Room for the list beside the preview.
    panel->setMinimumSize(QSize(920, 540));
    return panel;
}

QFileDialog* VistrelFilePanels::makeFolderPanel(const QString& title, const QString& folder) {
    auto* panel = new FolderPanel(nullptr, title, folder);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    styleDark(*panel);
    // expandedTo takes the larger value for each side: a hint of 600×500 gives 760×500.
    panel->resize(panel->sizeHint().expandedTo(QSize(760, 480)));
    return panel;
}

std::optional<std::filesystem::path> VistrelFilePanels::openPicture(
    const QString& title, const QStringList& nameFilters) {
    auto chosen = run(makePicturePanel(title, nameFilters, pictureFolder()));
    // Keeps the folder that holds the picture, whereas chooseFolder keeps the chosen folder itself
    // and so reopens inside it.
    if (chosen) m_lastPictureFolder = QString::fromStdString(chosen->parent_path().string());
    return chosen;
}

std::optional<std::filesystem::path> VistrelFilePanels::chooseFolder(const QString& title) {
    auto chosen = run(makeFolderPanel(title, kitFolder()));
    if (chosen) m_lastKitFolder = QString::fromStdString(chosen->string());
    return chosen;
}
