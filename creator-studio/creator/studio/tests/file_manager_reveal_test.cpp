// Showing a saved recording: the FileManager1 call on a private session bus, and the folder
// opened instead when no file manager answers or there is no bus at all.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <string>

#include "studio/FileManagerReveal.h"

namespace {

// What a file manager receives.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    // Addresses from repeated calls pile up here, so a file announced twice would fail the
    // comparison with a one-entry list.
    QStringList shown;
  public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Where QDesktopServices would have sent a file URL.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Qt finds this slot by the name given to setUrlHandler, so renaming it means changing those
    // strings too.
    void open(const QUrl& url) { opened.append(url); }
};

// The fake manager lives in this same process, so its D-Bus calls arrive only while the event loop
// runs; qWait keeps it running.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QTest::qWait(10);
    return done();
}

pid_t busPid = -1;

}  // namespace

TEST(FileManagerReveal, AFileManagerOnTheBusGetsTheFileSelected) {
    FakeFileManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager,
                                   QDBusConnection::ExportScriptableSlots));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    revealInFileManager("/home/creator/Videos/QuorvexClips/Neon_Raid_CreatorRec_1.mp4");
    ASSERT_TRUE(spinUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown,
              QStringList{"file:///home/creator/Videos/QuorvexClips/Neon_Raid_CreatorRec_1.mp4"});
    // A missing call cannot be waited for, so this leaves 100 ms for a stray folder opening to
    // show up.
    QTest::qWait(100);
    EXPECT_TRUE(catcher.opened.isEmpty());

    // Both tests share one process and one bus, so the name must be given up for the next test to
    // find no file manager.
    bus.unregisterObject("/org/freedesktop/FileManager1");
    bus.unregisterService("org.freedesktop.FileManager1");
    QDesktopServices::unsetUrlHandler("file");
}

TEST(FileManagerReveal, WithoutAFileManagerTheFolderOpens) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    revealInFileManager("/home/creator/Videos/QuorvexClips/Neon_Raid_CreatorRec_2.mp4");
    ASSERT_TRUE(spinUntil([&] { return !catcher.opened.isEmpty(); }));
    // The folder is expected, without the file name. On an empty list value(0) gives an empty URL
    // instead of reading out of range.
    EXPECT_EQ(catcher.opened.value(0), QUrl("file:///home/creator/Videos/QuorvexClips"));
    QDesktopServices::unsetUrlHandler("file");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a bus nor an application, so it works where dbus-daemon is
    // not installed.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // A private session bus of the test's own, gone with it.
    int address[2];
    if (pipe(address) != 0) return 1;
    // The child's standard output becomes the pipe, where the daemon prints its address. Because
    // of --nofork the daemon keeps this child's process id, the one that is signalled at the end.
    busPid = fork();
    if (busPid == 0) {
        dup2(address[1], 1);
        close(address[0]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=1", static_cast<char*>(nullptr));
        // Reached only when the daemon could not be executed; _exit skips the exit handlers and
        // buffered output copied from the parent.
        _exit(127);
    }
    // With the parent's write end left open, a daemon that died early would never cause an end of
    // file, and the read loop would hang.
    close(address[1]);
    std::string line;
    char c = 0;
    while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
    close(address[0]);
    if (line.empty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    // Both variables must be set before the application is created and the session bus is first
    // used, as they are read then.
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        // The inner scope destroys the application before its bus is stopped.
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    kill(busPid, SIGTERM);
    waitpid(busPid, nullptr, 0);
    return result;
}

#include "file_manager_reveal_test.moc"
