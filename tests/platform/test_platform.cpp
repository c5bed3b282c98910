// Pure pieces of the platform layer.
#include "platform/address.h"
#include "platform/twips.h"

#include <QTest>

using namespace zembrel::platform;

// Checks address conversion and unit rounding with plain values; no window or fixture is involved.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void desktopUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("mail") << "MailTo:someone@zembrel.example"
                              << "mailto:someone@zembrel.example";
        // The literals double each backslash, so the address really starts with Http: and two
        // backslashes. The expected URL has slashes and a lower-case scheme.
        QTest::newRow("web with backslashes") << "Http:\\\\www.zembrel.example"
                                              << "http://www.zembrel.example";
        QTest::newRow("web path") << "Http:\\\\www.zembrel.example\\a\\b.html"
                                  << "http://www.zembrel.example/a/b.html";
        QTest::newRow("already a URL") << "https://www.zembrel.example/"
                                       << "https://www.zembrel.example/";
        // An empty expected URL means the result must be invalid.
        QTest::newRow("no scheme") << "www.zembrel.example"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void desktopUrl() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        const QUrl result = zembrel::platform::desktopUrl(address);
        // An invalid result is compared as an empty string, whatever text it might hold.
        QCOMPARE(result.isValid() ? result.toString() : QString(), url);
    }

    // One pixel is 15 twips, rounded to the nearest: 775 / 15 = 51.67 gives 52. Going back gives
    // 780, so a round trip need not return the starting value.
    void twips() {
        QCOMPARE(twipsToPixels(0), 0);
        QCOMPARE(twipsToPixels(15), 1);
        QCOMPARE(twipsToPixels(7), 0);
        QCOMPARE(twipsToPixels(8), 1);
        QCOMPARE(twipsToPixels(775), 52);
        QCOMPARE(twipsToPixels(8508), 567);
        QCOMPARE(twipsToPixels(-8), -1);
        QCOMPARE(pixelsToTwips(52), 780);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
