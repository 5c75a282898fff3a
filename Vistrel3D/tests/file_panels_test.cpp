// The studio's open panels without showing a window: their folders, their look, the picture
// preview and the folder typed into the kit panel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "VistrelFilePanels.h"

namespace fs = std::filesystem;

namespace {

// Set once in SetUpTestSuite and shared by the tests below, so a folder that one test makes is
// still there for the next. It goes away with the suite.
fs::path home;

class FilePanelsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A home of our own, whose XDG user folders are named in another language.
        home = fs::temp_directory_path() / ("vistrel-panels-" + std::to_string(::getpid()));
        fs::create_directories(home / ".config");
        // Just the pictures folder is made. The videos folder is named in user-dirs.dirs but left
        // out, so the first test can see the fallback before it creates "Filme" itself.
        fs::create_directories(home / "Bilder");
        std::ofstream(home / ".config" / "user-dirs.dirs")
            << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        // QApplication keeps a reference to argc and uses argv for its whole life, so these must
        // be static and outlive this function.
        static int argc = 1;
        static char name[] = "file_panels_test";
        static char* argv[] = {name, nullptr};
        // The environment is changed before the application exists, so that nothing Qt looks up at
        // start can come from the real home.
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        fs::remove_all(home);
    }
    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Answers the next modal panel with `choice` (nothing: cancel).
    static void answerNextPanel(std::optional<fs::path> choice) {
        // Opening a panel blocks in its own event loop, so the answer has to be queued before the
        // call that opens it. The timer then fires inside that loop, when the panel is the active
        // modal widget.
        QTimer::singleShot(0, [choice] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            if (!choice) return panel->reject();
            panel->selectFile(q(*choice));
            // QFileDialog declares accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(panel)->accept();
        });
    }

    static inline QApplication* app_ = nullptr;
};

TEST_F(FilePanelsTest, PicturesFromThePicturesFolderAndKitsIntoTheVideosFolderThenTheLastOne) {
    VistrelFilePanels panels;
    EXPECT_EQ(panels.pictureFolder(), q(home / "Bilder"));
    EXPECT_EQ(panels.kitFolder(), q(home)) << "no Videos folder: the home folder";
    fs::create_directories(home / "Filme");
    EXPECT_EQ(panels.kitFolder(), q(home / "Filme"));

    const fs::path shots = home / "shots";
    fs::create_directories(shots);
    QImage(8, 8, QImage::Format_RGB32).save(q(shots / "a.png"));
    answerNextPanel(shots / "a.png");
    EXPECT_EQ(panels.openPicture("Pick", {"Images (*.png)"}), shots / "a.png");
    EXPECT_EQ(panels.pictureFolder(), q(shots));

    answerNextPanel(std::nullopt);  // cancelling keeps the last folder
    EXPECT_EQ(panels.openPicture("Pick", {"Images (*.png)"}), std::nullopt);
    EXPECT_EQ(panels.pictureFolder(), q(shots));

    // A chosen folder is remembered itself, whereas a chosen picture leaves its parent folder
    // behind.
    answerNextPanel(shots);
    EXPECT_EQ(panels.chooseFolder("Kit"), shots);
    EXPECT_EQ(panels.kitFolder(), q(shots));
}

TEST_F(FilePanelsTest, PanelsAreQtsOwnInTheWindowsDarkColours) {
    for (QFileDialog* made : {VistrelFilePanels::makePicturePanel("Pick", {}, q(home)),
                              VistrelFilePanels::makeFolderPanel("Kit", q(home))}) {
        std::unique_ptr<QFileDialog> panel(made);
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        // Lightness runs from 0 to 255, so the two limits ask for a nearly black window with
        // nearly white text rather than exact colours.
        EXPECT_LT(panel->palette().color(QPalette::Window).lightness(), 40);
        EXPECT_GT(panel->palette().color(QPalette::WindowText).lightness(), 200);
        EXPECT_EQ(panel->directory().absolutePath(), q(home));
    }
}

TEST_F(FilePanelsTest, PicturePanelPreviewsThePictureUnderTheCursor) {
    QImage(400, 200, QImage::Format_RGB32).save(q(home / "wide.png"));
    std::ofstream(home / "notes.txt") << "not a picture";
    std::unique_ptr<QFileDialog> panel(VistrelFilePanels::makePicturePanel("Pick", {}, q(home)));
    auto* preview = panel->findChild<QLabel*>("picturePreview");
    ASSERT_NE(preview, nullptr);
    // The signal is emitted by hand in place of moving the cursor, so the panel need not be shown.
    emit panel->currentChanged(q(home / "wide.png"));
    const QPixmap shown = preview->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), preview->width());
    // Whole pixels can't keep 2:1 exactly: a preview 255 wide and 128 high gives 1.99, which the
    // tolerance lets through.
    EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 2.0, 0.05);
    // Moving on from a picture must also clear it, or the old preview would stand beside the wrong
    // file.
    emit panel->currentChanged(q(home / "notes.txt"));
    EXPECT_TRUE(preview->pixmap().isNull());
    EXPECT_EQ(preview->text(), "No preview");
}

TEST_F(FilePanelsTest, FolderPanelCreatesATypedNewFolder) {
    const fs::path parent = home / "exports";
    fs::create_directories(parent);
    std::unique_ptr<QFileDialog> panel(VistrelFilePanels::makeFolderPanel("Kit", q(parent)));
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("Launch Kit 2");
    // The panel was not started with exec(), so accepting it directly runs its checks and sets the
    // result without an event loop.
    static_cast<QDialog*>(panel.get())->accept();
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_TRUE(fs::is_directory(parent / "Launch Kit 2"));
    ASSERT_EQ(panel->selectedFiles().size(), 1);
    EXPECT_EQ(panel->selectedFiles().front(), q(parent / "Launch Kit 2"));

    // A name inside a folder that does not exist is not made: the panel says so and stays.
    std::unique_ptr<QFileDialog> again(VistrelFilePanels::makeFolderPanel("Kit", q(parent)));
    again->findChild<QLineEdit*>("fileNameEdit")->setText("missing/deeper");
    bool warned = false;
    // The warning blocks inside accept(), so the timer that closes it is queued first. Without it
    // the test would hang there.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = true;
            box->close();
        }
    });
    static_cast<QDialog*>(again.get())->accept();
    EXPECT_TRUE(warned);
    EXPECT_NE(again->result(), QDialog::Accepted);
    // The missing parent must not be made as a side effect either.
    EXPECT_FALSE(fs::exists(parent / "missing"));
}

}  // namespace
