// The selection's colours: the contrast ratio as WCAG defines it, the
// highlight moved until the selected text can be read, and the application's
// palette mended at start and after the desktop changes it.
#include "platform/application.h"

#include <QPalette>
#include <QTest>

// Checks the selection colours in two steps: first the static functions that compute a contrast
// ratio and mend a palette, fed from data rows, then the palette of the running application. The
// expected ratios come first because the later tests use the same ratio function as their measure.
// The last test needs a TMelvarinApplication as the application object, which is why main builds
// one itself before running the slots.
class TSelectionColoursTest : public QObject {
    Q_OBJECT
  private slots:
    void contrastRatio_data();
    void contrastRatio();
    void readableSelection_data();
    void readableSelection();
    void applicationPaletteIsMended();
};

void TSelectionColoursTest::contrastRatio_data() {
    QTest::addColumn<QColor>("A");
    QTest::addColumn<QColor>("B");
    QTest::addColumn<double>("Ratio");
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 = 21, the
    // largest there is.
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("black on white, either order") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
    // Values of the WCAG's own examples and of Qt's palette.
    QTest::newRow("gray 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // The same pair stands in readableSelection_data as one that must be changed, so 3.69 lies
    // below kSelectionContrast.
    QTest::newRow("Qt's highlight under white")
        << QColor(48, 140, 198) << QColor(Qt::white) << 3.69;
    QTest::newRow("white on light gray") << QColor(Qt::white) << QColor(240, 240, 240) << 1.14;
}

void TSelectionColoursTest::contrastRatio() {
    QFETCH(QColor, A);
    QFETCH(QColor, B);
    QFETCH(double, Ratio);
    // The expected values are written with two decimals, hence the tolerance of 0.01 instead of an
    // exact comparison.
    QVERIFY2(qAbs(TMelvarinApplication::ContrastRatio(A, B) - Ratio) < 0.01,
             qPrintable(QString::number(TMelvarinApplication::ContrastRatio(A, B))));
}

void TSelectionColoursTest::readableSelection_data() {
    QTest::addColumn<QColor>("Highlight");
    QTest::addColumn<QColor>("Text");
    QTest::addColumn<bool>("Changed");
    QTest::newRow("Qt's light blue under white: darkened")
        << QColor(48, 140, 198) << QColor(Qt::white) << true;
    QTest::newRow("a bright theme's cyan under white: darkened")
        << QColor(61, 174, 233) << QColor(Qt::white) << true;
    QTest::newRow("light gray under white: darkened")
        << QColor(200, 200, 200) << QColor(Qt::white) << true;
    QTest::newRow("dark blue under black: lightened")
        << QColor(30, 40, 110) << QColor(Qt::black) << true;
    QTest::newRow("navy under white: kept") << QColor(0, 0, 128) << QColor(Qt::white) << false;
    QTest::newRow("pale yellow under black: kept")
        << QColor(255, 250, 200) << QColor(Qt::black) << false;
}

void TSelectionColoursTest::readableSelection() {
    QFETCH(QColor, Highlight);
    QFETCH(QColor, Text);
    QFETCH(bool, Changed);
    QPalette Given;
    // Only the active and inactive groups are given these colours and compared afterwards; the
    // disabled group takes no part in the test.
    for (QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive}) {
        Given.setColor(Group, QPalette::Highlight, Highlight);
        Given.setColor(Group, QPalette::HighlightedText, Text);
    }
    const QPalette Mended = TMelvarinApplication::WithReadableSelection(Given);
    for (QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive}) {
        const QColor Back = Mended.color(Group, QPalette::Highlight);
        QCOMPARE(Mended.color(Group, QPalette::HighlightedText), Text);
        QVERIFY(TMelvarinApplication::ContrastRatio(Back, Text) >=
                TMelvarinApplication::kSelectionContrast);
        QCOMPARE(Back != Highlight, Changed);
        // A gray has no hue to compare: (200, 200, 200) has saturation 0, so that row checks only
        // the contrast and the change.
        if (Changed && Highlight.hslSaturationF() > 0.1) {
            // The same colour, only darker or lighter.
            QVERIFY(qAbs(Back.hslHueF() - Highlight.hslHueF()) < 0.01);
        }
    }
}

void TSelectionColoursTest::applicationPaletteIsMended() {
    // Reads the palette afresh at each call, so that the retried check below sees one that was
    // mended in the meantime.
    const auto Readable = [] {
        const QPalette P = QApplication::palette();
        return TMelvarinApplication::ContrastRatio(
                   P.color(QPalette::Active, QPalette::Highlight),
                   P.color(QPalette::Active, QPalette::HighlightedText)) >=
               TMelvarinApplication::kSelectionContrast;
    };
    QVERIFY(Readable());
    // The desktop hands over a palette whose selection cannot be read.
    QPalette Desktop = QApplication::palette();
    // Set without a group, the colour goes to all groups. White on this gray has a ratio of only
    // about 1.25.
    Desktop.setColor(QPalette::Highlight, QColor(230, 230, 230));
    Desktop.setColor(QPalette::HighlightedText, QColor(Qt::white));
    QApplication::setPalette(Desktop);
    // The check is retried while events are processed, so the mending may also come after
    // setPalette() has returned.
    QTRY_VERIFY(Readable());
    // The text stays white, so the contrast must have come from moving the highlight.
    QCOMPARE(QApplication::palette().color(QPalette::HighlightedText), QColor(Qt::white));
}

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TSelectionColoursTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_selectioncolours.moc"
