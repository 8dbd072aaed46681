// The libmpg123/SDL2 device where the sound output cannot be opened: this test
// runs with SDL_AUDIODRIVER naming a driver that does not exist (see
// CMakeLists.txt). The open fails with SDL's own text, as any device error
// does, and nothing plays silently in its place.

#include "filesystem.h"
#include "mpgsdldevice.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QtTest>

class TestNoSound : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QByteArray Driver = qgetenv("SDL_AUDIODRIVER");
        QVERIFY2(!Driver.isEmpty() && Driver != "dummy",
                 "run through ctest, which names a driver that does not exist");
    }

    void openRaisesTheOutputsError() {
        QTemporaryDir Dir;
        const QString Path = TestUtil::CopyFixture(Dir, "tagged.mp3");
        TMpgSdlDevice Device;
        QString Text;
        try {
            Device.Open(Path);
        } catch (const EMediaError& E) {
            Text = E.Text();
        }
        QVERIFY2(!Text.isEmpty(), "the open succeeded without a sound output");
        QVERIFY(Text != kUnknownError);
        QCOMPARE(Device.Mode(), TMediaMode::NotOpen);
        QCOMPARE(TMpgSdlDevice::AudioDriverName(), QString());
        // The failed open let go of the file.
        QVERIFY(Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite).IsOpen());
        // A second try fails the same way (nothing was switched behind the user's back).
        QVERIFY_THROWS_EXCEPTION(EMediaError, Device.Open(Path));
    }
};

QTEST_GUILESS_MAIN(TestNoSound)
#include "tst_nosound.moc"
