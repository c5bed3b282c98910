// The application's font: Chinese drawn in the system's Simplified Chinese
// face, named up front; everything else as the platform's font draws it.
#include "platform/chinese_face.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

namespace {

// The faces that draw `text` in `font`, sorted.
QStringList facesDrawing(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces.append(run.rawFont().familyName());
    faces.sort();
    faces.removeDuplicates();
    return faces;
}

} // namespace

class TestFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { original_ = QApplication::font(); }

    void chineseFaceHasChinese() {
        const QString face = zembrel::platform::ChineseUiFace();
        QVERIFY2(!face.isEmpty(), "no Chinese face installed");
        QVERIFY(QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese));
        QCOMPARE(facesDrawing(QStringLiteral("程序设计"), QFont(face)), QStringList{face});
    }

    void applicationFontDrawsChineseInTheFace() {
        zembrel::platform::installFontSubstitutions();
        zembrel::platform::installFontSubstitutions(); // names the face once
        const QFont font = QApplication::font();
        const QString face = zembrel::platform::ChineseUiFace();
        const QString latinFace = facesDrawing(QStringLiteral("Abc"), original_).value(0);
        QCOMPARE(font.families(), QStringList({latinFace, face}));
        QCOMPARE(font.pointSizeF(), original_.pointSizeF());
        QCOMPARE(font.weight(), original_.weight());
        // Latin stays in the platform's face; Chinese, full-width punctuation
        // included, comes from the named face.
        QCOMPARE(facesDrawing(QStringLiteral("Abc"), font), QStringList{latinFace});
        QCOMPARE(facesDrawing(QStringLiteral("程序设计：中文，（汉字）。"), font),
                 QStringList{face});
        QStringList both = {latinFace, face};
        both.sort();
        QCOMPARE(facesDrawing(QStringLiteral("Abc 程序设计"), font), both);
    }

    // A font made from a window's face name draws in the faces the name
    // stands for, as a font of that name did.
    void faceFontDrawsTheStandIns_data() {
        QTest::addColumn<QString>("face");
        for (const char* face : {"宋体", "楷体_GB2312", "隶书"})
            QTest::newRow(face) << QString::fromUtf8(face);
    }
    void faceFontDrawsTheStandIns() {
        QFETCH(QString, face);
        zembrel::platform::installFontSubstitutions();
        const QFont font = zembrel::platform::FaceFont(face, 10.8);
        QCOMPARE(font.families(), QFont::substitutes(face));
        QCOMPARE(font.pointSizeF(), 10.8);
        QFont named(face);
        named.setPointSizeF(10.8);
        const QString text = QStringLiteral("Zembrel1.0 程序设计：林晓舟 1999年10月10日");
        QCOMPARE(facesDrawing(text, font), facesDrawing(text, named));
    }

    void faceFontOfAnInstalledFace() {
        QVERIFY(zembrel::platform::FaceInstalled(QStringLiteral("DejaVu Sans")));
        QVERIFY(zembrel::platform::FaceInstalled(QStringLiteral("dejavu sans")));
        QVERIFY(!zembrel::platform::FaceInstalled(QStringLiteral("Zembrel No Such Face")));
        QCOMPARE(zembrel::platform::FaceFont(QStringLiteral("DejaVu Sans"), 9).families(),
                 QStringList{QStringLiteral("DejaVu Sans")});
        // An installed face keeps its place before its stand-ins.
        QFont::insertSubstitution(QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Noto Sans CJK SC"));
        const QStringList standIns = QFont::substitutes(QStringLiteral("DejaVu Sans"));
        const QStringList families =
            zembrel::platform::FaceFont(QStringLiteral("DejaVu Sans"), 9).families();
        QFont::removeSubstitutions(QStringLiteral("DejaVu Sans"));
        QCOMPARE(standIns.size(), 1);
        QCOMPARE(families, QStringList{QStringLiteral("DejaVu Sans")} + standIns);
    }

private:
    QFont original_;
};

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
